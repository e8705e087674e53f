// Reading the schemes out of WWW-Authenticate and Proxy-Authenticate values.
#pragma once

#include <string>
#include <vector>

#include "net/net_client.h"

namespace net {

// The schemes offered by the given header values, in the order the server
// wrote them. One value may hold several challenges separated by commas;
// the parameters of a challenge (realm="a, b", nonce=...) are skipped.
CNetAuthSchemes ParseAuthSchemes(const std::vector<std::string>& values, std::uint32_t target);

// The NetAuthScheme bit for a scheme name (ignoring case), 0 if unknown.
std::uint32_t AuthSchemeBit(std::string_view name);

}  // namespace net
