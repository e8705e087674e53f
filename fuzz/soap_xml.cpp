// The SOAP answer of the SharePoint web lookup, read through the host's XML
// services, over the scripted transport (status 200). The text
// FUZZ-MARKER-FILE in an answer stands for the address of a local file that
// holds a marker; the recorded seeds declare it as an external entity.
// Promises: the web address read never holds a local file's content (no
// external entity is loaded), and no host object outlives the lookup.
#include <fstream>

#include "fuzz_host.h"
#include "http/http_url.h"
#include "unicode/utf.h"

namespace {

constexpr char kMarker[] = "FUZZ-XXE-MARKER-7c1f";

const std::string& MarkerUrl() {
  static const std::string url = [] {
    std::string path = fuzz::RunFolder() + "/marker.txt";
    std::ofstream(path) << kMarker;
    return "file://" + path;
  }();
  return url;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string body(fuzz::Bytes(data, size));
  // Only a marker the answer did not carry itself can have come from the file.
  const bool carriesMarker = body.find(kMarker) != std::string::npos;
  for (size_t at = body.find("FUZZ-MARKER-FILE"); at != std::string::npos; at = body.find("FUZZ-MARKER-FILE", at + 1))
    body.replace(at, 16, MarkerUrl());
  fuzz::CFuzzHost& host = fuzz::CFuzzHost::Get();
  host.Begin(200, body);
  {
    HttpUrl page(u"https://sp.example.test/sites/team/Shared%20Documents/a.pdf");
    std::string web = unicode::Utf16ToUtf8(page.WebUrl(nullptr));
    if (!carriesMarker) FUZZ_CHECK(web.find(kMarker) == std::string::npos, "the answer loaded a local file");
  }
  host.End();
  return 0;
}
