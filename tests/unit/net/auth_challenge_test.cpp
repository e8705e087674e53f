/*
 * Feeds challenge header values to ParseAuthSchemes and compares three results: the mask of
 * supported schemes, the first supported one, and the scheme names as the server wrote them. Text
 * inside a quoted string, such as "a, Digest b", must not start another challenge.
 */
#include <gtest/gtest.h>

#include "auth_challenge.h"

using namespace net;

TEST(AuthChallenge, SchemesAreReadFromEveryChallenge) {
  struct Case {
    std::vector<std::string> values;
    std::uint32_t supported;
    // The first scheme that is also supported, not the first offered: Bearer followed by Basic
    // gives kNetAuthBasic, and Bearer alone gives 0.
    std::uint32_t first;
    // Names keep their order and spelling, unsupported ones included, so "basic" stays lower case
    // here.
    std::vector<std::string> offered;
  } cases[] = {
      {{}, 0, 0, {}},
      {{"Bearer realm=\"api\", error=\"invalid_token\""}, 0, 0, {"Bearer"}},
      {{"Basic realm=\"a, Digest b\""}, kNetAuthBasic, kNetAuthBasic, {"Basic"}},
      {{"Digest realm=\"x\", nonce=\"n\", qop=\"auth,auth-int\", Basic realm=\"y\""},
       kNetAuthDigest | kNetAuthBasic,
       kNetAuthDigest,
       {"Digest", "Basic"}},
      {{"Negotiate", "NTLM"}, kNetAuthNegotiate | kNetAuthNtlm, kNetAuthNegotiate, {"Negotiate", "NTLM"}},
      {{"Negotiate YIIBhgYGKwYBBQUCoIIBejCCAXag=="}, kNetAuthNegotiate, kNetAuthNegotiate, {"Negotiate"}},
      {{"basic realm = \"spaced\" , NEWAUTH"}, kNetAuthBasic, kNetAuthBasic, {"basic", "NEWAUTH"}},
      {{"Passport1.4 da-status=failed"}, kNetAuthPassport, kNetAuthPassport, {"Passport1.4"}},
      {{"Bearer", "Basic realm=\"\\\"quoted, Digest\\\"\""}, kNetAuthBasic, kNetAuthBasic, {"Bearer", "Basic"}},
      {{",,  ,"}, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values.empty() ? std::string("(none)") : c.values[0]);
    CNetAuthSchemes schemes = ParseAuthSchemes(c.values, kNetAuthTargetServer);
    EXPECT_EQ(schemes.supported, c.supported);
    EXPECT_EQ(schemes.firstScheme, c.first);
    EXPECT_EQ(schemes.offered, c.offered);
  }
}
