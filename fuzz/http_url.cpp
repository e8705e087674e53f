// Service addresses: setting (cracking, unescaping, canonicalising) a URL.
// Promises: unescaping never adds a "/" or a "%" (a separator or a new
// escape); a URL that is taken names the host, port and scheme it was
// written with, its canonical text cracks to the same target again, and
// setting the canonical text once more changes nothing.
#include <algorithm>

#include "fuzz_check.h"
#include "http/http_url.h"
#include "unicode/utf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text = unicode::Utf8ToUtf16(fuzz::Bytes(data, size));
  std::u16string unescaped = UnescapeUrlText(text);
  auto count = [](const std::u16string& s, char16_t c) { return std::count(s.begin(), s.end(), c); };
  FUZZ_CHECK(count(unescaped, u'/') == count(text, u'/'), "unescaping added or took a path separator");
  FUZZ_CHECK(count(unescaped, u'%') <= count(text, u'%'), "unescaping added an escape");
  std::shared_ptr<UrlComponents> written = CrackUrl(text);
  HttpUrl url;
  bool taken = url.SetUrl(text);
  FUZZ_CHECK(taken == url.HasComponents(), "SetUrl's answer and the components disagree");
  if (!taken) return 0;
  FUZZ_CHECK(written != nullptr, "a URL that does not crack was taken");
  FUZZ_CHECK(url.HostName() == written->hostName, "canonicalising named another host");
  FUZZ_CHECK(url.Port() == written->port, "canonicalising named another port");
  FUZZ_CHECK(unicode::CompareIgnoringCase(url.Scheme(), written->scheme) == 0, "canonicalising named another scheme");
  FUZZ_CHECK(url.Port() != 0, "a taken URL has no port");
  FUZZ_CHECK(url.Text().compare(0, url.Origin().size(), url.Origin()) == 0, "the text does not start at the origin");

  std::shared_ptr<UrlComponents> again = CrackUrl(url.Text());
  FUZZ_CHECK(again && again->hostName == written->hostName && again->port == written->port,
             "the canonical text cracks to another target");
  HttpUrl second;
  FUZZ_CHECK(second.SetUrl(url.Text()), "the canonical text is refused");
  FUZZ_CHECK(second.HostName() == url.HostName() && second.Port() == url.Port(),
             "setting the canonical text again moved the target");
  return 0;
}
