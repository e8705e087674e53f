// The request head the sign-in's loopback listener reads from the browser
// (a local program may send anything). Promises: only a GET of the
// redirect path ends the wait; an answer that ends it as signed in carries
// a code and came with our state; every page is one of the listener's own
// (nothing of the request is sent back), with a status that says what
// happened.
#include <cstring>

#include "fuzz_check.h"
#include "signin/loopback_listener.h"
#include "signin/oauth_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string redirectUri = "http://127.0.0.1:8123", state = "st4te";
  std::string head(fuzz::Bytes(data, size));
  LoopbackReply reply = ReadLoopbackRequest(head, redirectUri, state);
  for (const char* text : {reply.reason, reply.title, reply.text})
    FUZZ_CHECK(std::strpbrk(text, "\r\n") == nullptr, "a page text carries CR or LF");
  if (!reply.answered) {
    FUZZ_CHECK(reply.status == 400 || reply.status == 404, "a request that ends nothing was not refused");
    return 0;
  }
  std::string line = head.substr(0, head.find_first_of("\r\n"));
  FUZZ_CHECK(reply.outcome.requestLine == line, "the outcome names another request line");
  FUZZ_CHECK(line.compare(0, 5, "GET /") == 0, "a request that is not a GET of a path ended the wait");
  std::string target = line.substr(4, line.find(' ', 4) - 4);
  std::optional<OAuthRedirect> redirect = ReadOAuthRedirect(redirectUri + target, redirectUri);
  FUZZ_CHECK(redirect.has_value(), "a request that is no redirect ended the wait");
  if (reply.outcome.kind == LoopbackOutcome::Kind::code) {
    FUZZ_CHECK(reply.status == 200, "a sign-in was not answered with 200");
    FUZZ_CHECK(!reply.outcome.code.empty() && redirect->code == reply.outcome.code, "a sign-in without its code");
    FUZZ_CHECK(redirect->state == state && !redirect->error, "a sign-in without our state, or with an error");
  } else {
    FUZZ_CHECK(reply.outcome.code.empty(), "a refused answer hands on a code");
  }
  return 0;
}
