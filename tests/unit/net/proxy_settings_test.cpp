/*
 * Checks which hosts skip the proxy, which proxy a request gets, and how the settings are read
 * from the environment. An empty proxy string means a direct connection.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "proxy_settings.h"

using namespace net;

// An entry covers the host itself and its subdomains, with or without a leading dot. The match
// must begin at a label boundary: "example.com" covers api.example.com but not badexample.com.
TEST(ProxySettings, BypassListMatchesNamesAndDomains) {
  struct Case {
    const char* bypass;
    const char* host;
    bool bypassed;
  } cases[] = {
      {"", "example.com", false},
      {"*", "anything.example", true},
      {"example.com", "example.com", true},
      {"example.com", "EXAMPLE.COM", true},
      {"example.com", "api.example.com", true},
      {".example.com", "api.example.com", true},
      {".example.com", "example.com", true},
      {"example.com", "badexample.com", false},
      {"example.com", "example.com.evil", false},
      {"localhost, 127.0.0.1,  intranet", "127.0.0.1", true},
      {"localhost,127.0.0.1", "127.0.0.2", false},
      {"[::1]", "::1", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostInBypassList(c.bypass, c.host), c.bypassed) << c.bypass << " / " << c.host;
  }
}

TEST(ProxySettings, ProxyIsChosenByKindAndBypass) {
  CNetProxySettings proxy{"http://plain:3128", "http://tunnel:3129", "internal.example"};
  EXPECT_EQ(ProxyForRequest(proxy, false, "www.example"), "http://plain:3128");
  EXPECT_EQ(ProxyForRequest(proxy, true, "www.example"), "http://tunnel:3129");
  EXPECT_EQ(ProxyForRequest(proxy, true, "a.internal.example"), "");
  EXPECT_EQ(ProxyForRequest(CNetProxySettings{}, true, "www.example"), "");
  // A name without dots counts as intranet even when the bypass list lacks it; "::1" has no dots
  // either, but is an address and does not count.
  EXPECT_TRUE(IsIntranetHost(proxy, "fileserver"));
  EXPECT_TRUE(IsIntranetHost(proxy, "a.internal.example"));
  EXPECT_FALSE(IsIntranetHost(proxy, "www.example"));
  EXPECT_FALSE(IsIntranetHost(proxy, "::1"));
}

TEST(ProxySettings, UserSettingsComeFromTheEnvironment) {
  const char* names[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"};
  std::vector<std::pair<std::string, std::string>> saved;
  for (const char* name : names) {
    // The value is copied into a string before unsetenv, which may invalidate the pointer from
    // getenv.
    if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
    unsetenv(name);
  }
  EXPECT_FALSE(ReadUserProxySettings().IsConfigured());
  setenv("HTTPS_PROXY", "http://upper:1", 1);
  setenv("https_proxy", "http://lower:2", 1);
  setenv("HTTP_PROXY", "http://plain:3", 1);
  setenv("NO_PROXY", "localhost", 1);
  CNetProxySettings read = ReadUserProxySettings();
  EXPECT_EQ(read.httpsProxy, "http://lower:2");  // lower case wins
  EXPECT_EQ(read.httpProxy, "http://plain:3");
  EXPECT_EQ(read.bypass, "localhost");
  EXPECT_TRUE(read.IsConfigured());
  // Clears the test's own values first, so variables that were unset before the test end up unset
  // again.
  for (const char* name : names) unsetenv(name);
  for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
}
