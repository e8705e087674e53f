/*
 * Drops the shared HTTP request first, then sets the connection pointers of the four request
 * states to null so that none refers to it, and last empties the authentication store and the
 * connection cache.
 */
#include "shell/system_startup.h"

#include "http/http_request.h"
#include "net/net_client.h"

void StopNetworking() {
  HttpRequestHolder& holder = SharedRequestHolder();
  holder.connection.reset();  // the request, its connection and its session
  holder.current = nullptr;
  for (CHttpRequestState* state : {static_cast<CHttpRequestState*>(&InitialState()),
                                   static_cast<CHttpRequestState*>(&OpenState()),
                                   static_cast<CHttpRequestState*>(&SentState()),
                                   static_cast<CHttpRequestState*>(&EndState())})
    state->connection = nullptr;
  GetHttpAuthStore() = HttpAuthStore{};
  net::ReleaseConnectionCache();
}
