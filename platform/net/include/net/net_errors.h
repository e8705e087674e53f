// The numeric error codes of the network layer.
//
// A failed call of the client returns one of these numbers. They are the
// numbers of the desktop HTTP service the plug-in was first written for,
// because they reach the user inside messages ("The error code is %d."), and
// the request engine decides on some of them (12175 asks whether to trust a
// certificate, 12032 sends the request again). Every number lives in the one
// table below, with its name and what it means here; the mapping from
// libcurl's results to these numbers lives in net_errors.cpp.
#pragma once

#include <cstdint>

namespace net {

using NetErrorCode = std::uint32_t;

// X(name, number, meaning)
#define NET_ERROR_TABLE(X)                                                                  \
  /* 0: no error. */                                                                       \
  X(kNetOk, 0, "success")                                                                  \
  /* System codes the layer shares with the platform. */                                   \
  X(kNetErrorFileNotFound, 2, "the extra trusted CA file could not be read")               \
  X(kNetErrorNotEnoughMemory, 8, "out of memory")                                          \
  X(kNetErrorInvalidParameter, 87,                                                         \
    "a bad argument: a malformed header line, a host name with forbidden characters, "     \
    "or Basic credentials for a server reached without TLS")                               \
  /* 12001-12199: the HTTP client's own codes. */                                          \
  X(kNetErrorTimeout, 12002, "no answer within the connect, send or receive time-out")    \
  X(kNetErrorInternal, 12004, "an internal failure of the transport (an unmapped libcurl result)") \
  X(kNetErrorInvalidUrl, 12005, "the request's address could not be built")              \
  X(kNetErrorUnrecognizedScheme, 12006, "a scheme other than http or https")             \
  X(kNetErrorNameNotResolved, 12007, "the server's or proxy's name could not be resolved") \
  X(kNetErrorInvalidOption, 12009, "an option number the layer does not know")           \
  X(kNetErrorLoginFailure, 12015, "the server refused the credentials at the protocol level") \
  X(kNetErrorOperationCancelled, 12017, "the request was closed while a call was in progress") \
  X(kNetErrorIncorrectHandleState, 12019,                                                  \
    "a call in the wrong order: reading before the answer, writing more than announced, " \
    "receiving before the whole body was written")                                         \
  X(kNetErrorCannotConnect, 12029,                                                         \
    "the connection could not be made (refused, unreachable), or the body was cut short")  \
  X(kNetErrorConnectionError, 12030,                                                       \
    "the connection broke while sending or receiving, or TLS failed for a reason other than the certificate") \
  X(kNetErrorResendRequest, 12032,                                                         \
    "the request must be sent again (the body would have to be replayed for a redirect or an authentication round)") \
  X(kNetErrorClientAuthCertNeeded, 12044, "the server asked for a client certificate, and there is none") \
  X(kNetErrorHeaderNotFound, 12150, "the asked-for header is not in the answer")         \
  X(kNetErrorInvalidServerResponse, 12152, "the server's answer is not valid HTTP (or empty)") \
  X(kNetErrorRedirectFailed, 12156,                                                        \
    "a redirect could not be followed (too many, or from https to http)")                 \
  X(kNetErrorResponseTooLarge, 12184,                                                      \
    "an answer larger than its reader takes (the plug-in's limit for text and XML answers)") \
  X(kNetErrorSecureFailure, 12175,                                                         \
    "the server's certificate was refused; CertificateErrors() says why (the only code that asks the user)")

enum NetError : NetErrorCode {
#define NET_ERROR_ENUM(name, number, meaning) name = number,
  NET_ERROR_TABLE(NET_ERROR_ENUM)
#undef NET_ERROR_ENUM
};

// The name of a code ("kNetErrorTimeout"), or nullptr for a number outside the table.
const char* NetErrorName(NetErrorCode code);
// The meaning column of the table, or nullptr for a number outside the table.
const char* NetErrorMeaning(NetErrorCode code);

// Why a certificate was refused (12175): detail flags, several may be set.
enum NetCertErrorFlag : std::uint32_t {
  kNetCertRevocationFailed = 0x00000001,  // revocation could not be checked
  kNetCertInvalid = 0x00000002,           // broken otherwise (signature, purpose, format)
  kNetCertRevoked = 0x00000004,
  kNetCertInvalidCa = 0x00000008,         // not issued by a trusted authority (or self-signed)
  kNetCertCnInvalid = 0x00000010,         // names another host
  kNetCertDateInvalid = 0x00000020,       // expired or not yet valid
  kNetCertChannelError = 0x80000000,      // the TLS handshake failed around the certificate
};

}  // namespace net
