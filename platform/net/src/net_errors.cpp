// Names of the error codes, and the one table from libcurl's results to them.
#include "net/net_errors.h"

#include <curl/curl.h>

#include <cstddef>

#include "curl_error_map.h"

namespace net {

namespace {

struct CErrorRow {
  NetErrorCode code;
  const char* name;
  const char* meaning;
};

constexpr CErrorRow kErrorRows[] = {
#define NET_ERROR_ROW(name, number, meaning) {number, #name, meaning},
    NET_ERROR_TABLE(NET_ERROR_ROW)
#undef NET_ERROR_ROW
};

const CErrorRow* FindRow(NetErrorCode code) {
  for (const CErrorRow& row : kErrorRows) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

struct CCurlRow {
  CURLcode curl;
  NetErrorCode code;
};

// libcurl's results that can end an HTTP transfer, and the code each becomes.
// Certificate refusals are told apart before this table is asked (the TLS
// check records them), so a TLS result here is never a certificate problem.
constexpr CCurlRow kCurlRows[] = {
    {CURLE_OK, kNetOk},
    {CURLE_UNSUPPORTED_PROTOCOL, kNetErrorRedirectFailed},  // only a redirect can name another scheme
    {CURLE_URL_MALFORMAT, kNetErrorInvalidUrl},
    {CURLE_COULDNT_RESOLVE_PROXY, kNetErrorNameNotResolved},
    {CURLE_COULDNT_RESOLVE_HOST, kNetErrorNameNotResolved},
    {CURLE_COULDNT_CONNECT, kNetErrorCannotConnect},
    {CURLE_WEIRD_SERVER_REPLY, kNetErrorInvalidServerResponse},
    {CURLE_HTTP2, kNetErrorConnectionError},
    {CURLE_PARTIAL_FILE, kNetErrorCannotConnect},  // the body was cut short
    {CURLE_WRITE_ERROR, kNetErrorConnectionError},
    {CURLE_READ_ERROR, kNetErrorConnectionError},
    {CURLE_OUT_OF_MEMORY, kNetErrorNotEnoughMemory},
    {CURLE_OPERATION_TIMEDOUT, kNetErrorTimeout},
    {CURLE_RANGE_ERROR, kNetErrorInvalidServerResponse},
    {CURLE_SSL_CONNECT_ERROR, kNetErrorConnectionError},
    {CURLE_BAD_DOWNLOAD_RESUME, kNetErrorInvalidServerResponse},
    {CURLE_ABORTED_BY_CALLBACK, kNetErrorOperationCancelled},
    {CURLE_INTERFACE_FAILED, kNetErrorCannotConnect},
    {CURLE_TOO_MANY_REDIRECTS, kNetErrorRedirectFailed},
    {CURLE_GOT_NOTHING, kNetErrorInvalidServerResponse},
    {CURLE_SSL_ENGINE_NOTFOUND, kNetErrorConnectionError},
    {CURLE_SSL_ENGINE_SETFAILED, kNetErrorConnectionError},
    {CURLE_SEND_ERROR, kNetErrorConnectionError},
    {CURLE_RECV_ERROR, kNetErrorConnectionError},
    {CURLE_SSL_CERTPROBLEM, kNetErrorClientAuthCertNeeded},
    {CURLE_SSL_CIPHER, kNetErrorConnectionError},
    {CURLE_PEER_FAILED_VERIFICATION, kNetErrorSecureFailure},
    {CURLE_BAD_CONTENT_ENCODING, kNetErrorInvalidServerResponse},
    {CURLE_LOGIN_DENIED, kNetErrorLoginFailure},
    {CURLE_SEND_FAIL_REWIND, kNetErrorResendRequest},  // the body would have to be sent again
    {CURLE_SSL_CACERT_BADFILE, kNetErrorFileNotFound},
    {CURLE_SSL_SHUTDOWN_FAILED, kNetErrorConnectionError},
    {CURLE_AGAIN, kNetErrorConnectionError},
    {CURLE_SSL_CRL_BADFILE, kNetErrorFileNotFound},
    {CURLE_SSL_ISSUER_ERROR, kNetErrorSecureFailure},
    {CURLE_SSL_PINNEDPUBKEYNOTMATCH, kNetErrorSecureFailure},
    {CURLE_SSL_INVALIDCERTSTATUS, kNetErrorSecureFailure},
    {CURLE_HTTP2_STREAM, kNetErrorConnectionError},
    {CURLE_PROXY, kNetErrorConnectionError},
    {CURLE_SSL_CLIENTCERT, kNetErrorClientAuthCertNeeded},
    {CURLE_UNRECOVERABLE_POLL, kNetErrorInternal},
};

}  // namespace

const char* NetErrorName(NetErrorCode code) {
  const CErrorRow* row = FindRow(code);
  return row ? row->name : nullptr;
}

const char* NetErrorMeaning(NetErrorCode code) {
  const CErrorRow* row = FindRow(code);
  return row ? row->meaning : nullptr;
}

NetErrorCode NetErrorFromCurl(CURLcode result) {
  for (const CCurlRow& row : kCurlRows) {
    if (row.curl == result) return row.code;
  }
  return kNetErrorInternal;
}

}  // namespace net
