// WWW-Authenticate and Proxy-Authenticate values. Promises: every scheme
// offered is a token that the values hold, the known bits are exactly those
// of the offered names, and the first scheme is one of them.
#include <algorithm>

#include "auth_challenge.h"
#include "fuzz_check.h"
#include "http_syntax.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Several header values, one a line.
  std::vector<std::string> values;
  std::string_view input = fuzz::Bytes(data, size);
  while (true) {
    size_t end = input.find('\n');
    values.emplace_back(input.substr(0, end));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  net::CNetAuthSchemes schemes = net::ParseAuthSchemes(values, net::kNetAuthTargetProxy);
  FUZZ_CHECK(schemes.target == net::kNetAuthTargetProxy, "the target was not kept");
  std::uint32_t bits = 0;
  for (const std::string& name : schemes.offered) {
    FUZZ_CHECK(net::IsHttpToken(name), "an offered scheme is not a token");
    FUZZ_CHECK(std::any_of(values.begin(), values.end(),
                           [&](const std::string& value) { return value.find(name) != std::string::npos; }),
               "an offered scheme is not in the values");
    bits |= net::AuthSchemeBit(name);
  }
  FUZZ_CHECK(schemes.supported == bits, "the known schemes are not those offered");
  FUZZ_CHECK(schemes.firstScheme == 0 ? bits == 0 : (schemes.firstScheme & bits) == schemes.firstScheme,
             "the first scheme is not an offered one");
  FUZZ_CHECK((schemes.firstScheme & (schemes.firstScheme - 1)) == 0, "the first scheme is more than one");
  return 0;
}
