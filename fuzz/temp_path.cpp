// The temporary copy's path made from a document title (outside input).
// Promises: the path is one plain entry right inside the private folder
// (no separator, no "." or "..", at most 255 bytes), and the file there is
// the regular file just made, not a link; a second copy of the same title
// gets a name of its own while the first one is there.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fuzz_check.h"
#include "unicode/utf.h"
#include "util/temp_file_path.h"

namespace {

// One private folder for the whole run, made once.
const std::string& Folder() {
  static const std::string folder = fuzz::RunSubfolder("temp");
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& folder = Folder();
  std::string path = unicode::Utf16ToUtf8(MakeTempFilePath(unicode::Utf8ToUtf16(fuzz::Bytes(data, size)), folder));
  FUZZ_CHECK(!path.empty(), "no path in an existing private folder");
  FUZZ_CHECK(path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
                 path[folder.size()] == '/',
             "the path is not inside the private folder");
  std::string name = path.substr(folder.size() + 1);
  FUZZ_CHECK(name.find('/') == std::string::npos, "the name holds a separator");
  FUZZ_CHECK(name != "." && name != "..", "the name is a dot entry");
  FUZZ_CHECK(name.size() <= 255, "the name is longer than a file name may be");
  FUZZ_CHECK(name.find('\0') == std::string::npos, "the name holds a NUL");
  struct stat st;
  FUZZ_CHECK(lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode), "the path is not the file just made");
  std::string second = unicode::Utf16ToUtf8(MakeTempFilePath(unicode::Utf8ToUtf16(fuzz::Bytes(data, size)), folder));
  FUZZ_CHECK(!second.empty() && second != path, "a second copy took over the first one's name");
  FUZZ_CHECK(second.rfind(folder + "/", 0) == 0 && second.find('/', folder.size() + 1) == std::string::npos,
             "the second copy is not right inside the private folder");
  unlink(second.c_str());
  unlink(path.c_str());
  return 0;
}
