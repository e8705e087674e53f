// What the demo programs share: a failure report the user cannot miss and a
// temporary folder that goes away however the program ends its work.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace demo {

// Says on stderr what did not happen, after everything the program printed
// so far; returns 1, the program's exit status.
inline int Failed(const char* program, const std::string& what) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", program, what.c_str());
  return 1;
}

// A new folder in the user's temporary folder ($TMPDIR, else /tmp), removed
// with everything in it when the object goes. Path() is empty when none
// could be made.
class CTempFolder {
 public:
  explicit CTempFolder(const std::string& prefix) {
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / (prefix + "-XXXXXX")).string();
    if (!error && ::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~CTempFolder() {
    std::error_code error;
    if (!path_.empty()) std::filesystem::remove_all(path_, error);
  }
  CTempFolder(const CTempFolder&) = delete;
  CTempFolder& operator=(const CTempFolder&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace demo
