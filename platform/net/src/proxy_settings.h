// Proxy and intranet decisions shared by the transport's parts.
#pragma once

#include <string>
#include <string_view>

#include "net/net_client.h"

namespace net {

// The proxy for a request of the given kind, "" for a direct connection
// (the host is in the bypass list, or no proxy is set for that kind).
std::string ProxyForRequest(const CNetProxySettings& proxy, bool secure, std::string_view host);

// True when the host is on the bypass list: "*", an exact name, or a domain
// suffix ("example.com" and ".example.com" both cover "a.example.com").
bool HostInBypassList(std::string_view bypass, std::string_view host);

// The intranet rule of the medium auto-logon policy: a name without dots, or
// a host on the bypass list.
bool IsIntranetHost(const CNetProxySettings& proxy, std::string_view host);

}  // namespace net
