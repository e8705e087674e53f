/*
 * Pins the error numbers, their names and the mapping from libcurl results to them. The expected
 * values are written as plain numbers, so changing a constant in the table fails here instead of
 * changing both sides at once.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "curl_error_map.h"
#include "net/net_errors.h"

using namespace net;

// The numbers reach users in messages and drive the request engine's
// decisions, so each name must keep its number.
TEST(NetErrors, EachNameKeepsItsNumber) {
  struct Row {
    NetErrorCode code;
    const char* name;
  } rows[] = {
      {12002, "kNetErrorTimeout"},          {12007, "kNetErrorNameNotResolved"},
      {12015, "kNetErrorLoginFailure"},     {12019, "kNetErrorIncorrectHandleState"},
      {12029, "kNetErrorCannotConnect"},    {12030, "kNetErrorConnectionError"},
      {12032, "kNetErrorResendRequest"},    {12044, "kNetErrorClientAuthCertNeeded"},
      {12150, "kNetErrorHeaderNotFound"},   {12152, "kNetErrorInvalidServerResponse"},
      {12175, "kNetErrorSecureFailure"},    {87, "kNetErrorInvalidParameter"},
      {12184, "kNetErrorResponseTooLarge"},
  };
  for (const Row& row : rows) {
    ASSERT_NE(NetErrorName(row.code), nullptr) << row.code;
    EXPECT_STREQ(NetErrorName(row.code), row.name);
    EXPECT_NE(NetErrorMeaning(row.code), nullptr);
  }
  // A number outside the table gives null, so callers that print a name must handle that.
  EXPECT_EQ(NetErrorName(12345), nullptr);
}

TEST(NetErrors, TableHasNoDuplicateNumbers) {
  std::set<NetErrorCode> seen;
// The table macro expands this once for each entry. insert().second is false when the number is
// already in the set, and the failure then prints the name of the later entry.
#define NET_ERROR_CHECK(name, number, meaning) EXPECT_TRUE(seen.insert(number).second) << #name;
  NET_ERROR_TABLE(NET_ERROR_CHECK)
#undef NET_ERROR_CHECK
}

TEST(NetErrors, CurlResultsMapToTheTransportCodes) {
  // Several libcurl results share one code, so the mapping cannot be reversed: a failed connect
  // and a body cut short both give 12029.
  struct Row {
    CURLcode curl;
    NetErrorCode code;
  } rows[] = {
      {CURLE_OK, kNetOk},
      {CURLE_COULDNT_RESOLVE_HOST, 12007},
      {CURLE_COULDNT_RESOLVE_PROXY, 12007},
      {CURLE_COULDNT_CONNECT, 12029},
      {CURLE_PARTIAL_FILE, 12029},  // a body cut short
      {CURLE_OPERATION_TIMEDOUT, 12002},
      {CURLE_PEER_FAILED_VERIFICATION, 12175},
      {CURLE_SSL_CONNECT_ERROR, 12030},  // TLS failures other than the certificate never ask the user
      {CURLE_RECV_ERROR, 12030},
      {CURLE_SEND_ERROR, 12030},
      {CURLE_WEIRD_SERVER_REPLY, 12152},
      {CURLE_GOT_NOTHING, 12152},
      {CURLE_SEND_FAIL_REWIND, 12032},
      {CURLE_TOO_MANY_REDIRECTS, 12156},
      {CURLE_SSL_CLIENTCERT, 12044},
      {CURLE_LOGIN_DENIED, 12015},
      {CURLE_FTP_COULDNT_RETR_FILE, 12004},  // nothing an HTTP transfer gives: unmapped
  };
  for (const Row& row : rows) {
    EXPECT_EQ(NetErrorFromCurl(row.curl), row.code) << curl_easy_strerror(row.curl);
    // Whatever the mapping returns must have a name in the table, including kNetOk and the code
    // for unmapped results.
    EXPECT_NE(NetErrorName(NetErrorFromCurl(row.curl)), nullptr);
  }
}
