// A transport for the demo that lets the real one do the work and prints
// the token requests the plug-in makes: their address and form parameters,
// with every secret shortened ("4/0Ab…(40)") so no code or token is shown.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "net/net_client.h"

namespace demo {

// "abcdefgh…(43)": the first six characters and the length.
inline std::string Redacted(const std::string& secret) {
  // A secret of six characters or fewer would be shown whole by the prefix below, so only its
  // length is printed: "abc" gives "…(3)".
  if (secret.size() <= 6) return "…(" + std::to_string(secret.size()) + ")";
  return secret.substr(0, 6) + "…(" + std::to_string(secret.size()) + ")";
}

// Prints one form body a parameter to a line, secrets redacted.
inline void PrintForm(const std::string& form) {
  // Each pass handles one pair and moves past its '&'. For "a=1&b=2" the pairs start at 0 and 4;
  // the last one ends at the form's size, 7, so start becomes 8 and the loop stops. An empty form
  // prints nothing.
  for (size_t start = 0; start < form.size();) {
    size_t end = form.find('&', start);
    if (end == std::string::npos) end = form.size();
    std::string pair = form.substr(start, end - start);
    size_t eq = pair.find('=');
    // The split is at the first '=', so later ones stay in the value. A pair without '=' is all
    // name; the npos test matters because npos + 1 wraps to 0 and would make the whole pair its
    // value too.
    std::string name = pair.substr(0, eq), value = eq == std::string::npos ? "" : pair.substr(eq + 1);
    // Names must match exactly. A value whose name is not listed here is printed in full, so a new
    // secret parameter has to be added.
    bool secret = name == "code" || name == "client_secret" || name == "refresh_token" || name == "code_verifier";
    std::printf("      %s=%s\n", name.c_str(), secret ? Redacted(value).c_str() : value.c_str());
    start = end + 1;
  }
}

// Wraps each layer in turn: the session wraps the connections it opens, and a connection wraps its
// requests, handing down the host and port they print. Calls are forwarded with their results
// unchanged. The wrapped transport is held by reference and must outlive this object.
class CTraceTransport : public net::CNetTransport {
 public:
  explicit CTraceTransport(net::CNetTransport& inner) : inner_(inner) {}

  net::CNetResult<std::unique_ptr<net::CNetSession>> OpenSession(const net::CNetSessionSettings& settings) override {
    auto session = inner_.OpenSession(settings);
    // A failed open goes back as it is, since there is no session to wrap; Connect and OpenRequest
    // do the same.
    if (!session) return session;
    return std::unique_ptr<net::CNetSession>(new Session(std::move(*session)));
  }

 private:
  class Request : public net::CNetRequest {
   public:
    Request(std::unique_ptr<net::CNetRequest> inner, std::string line) : inner_(std::move(inner)), line_(std::move(line)) {}
    net::CNetStatus AddHeaders(std::string_view lines) override { return inner_->AddHeaders(lines); }
    net::CNetStatus SetCredentials(std::uint32_t t, std::uint32_t s, std::string_view u, std::string_view p) override {
      return inner_->SetCredentials(t, s, u, p);
    }
    net::CNetStatus SetAutoLogonPolicy(std::uint32_t p) override { return inner_->SetAutoLogonPolicy(p); }
    net::CNetStatus SetTimeLimits(const net::CNetTimeLimits& l) override { return inner_->SetTimeLimits(l); }
    net::CNetResult<std::uint32_t> QuerySecurityFlags() override { return inner_->QuerySecurityFlags(); }
    net::CNetStatus SetSecurityFlags(std::uint32_t f) override { return inner_->SetSecurityFlags(f); }
    net::CNetStatus Send(const void* first, std::size_t length, std::uint64_t total) override {
      // Starts the body afresh, so sending the same request again does not print the earlier body
      // as well. A null pointer counts as no bytes, whatever the length.
      body_.assign(static_cast<const char*>(first), first ? length : 0);
      return inner_->Send(first, length, total);
    }
    net::CNetResult<std::size_t> WriteData(const void* data, std::size_t length) override {
      // Adds to what Send kept, so a body written in pieces is printed whole.
      body_.append(static_cast<const char*>(data), length);
      return inner_->WriteData(data, length);
    }
    net::CNetStatus ReceiveResponse() override {
      // The inner call comes first because the status code can only be asked for once the response
      // has arrived.
      net::CNetStatus status = inner_->ReceiveResponse();
      if (line_.find("/token") != std::string::npos) {
        auto code = inner_->QueryStatusCode();
        // Prints 0 when no status code can be had, so a failed exchange still leaves a trace. The
        // caller gets the status of ReceiveResponse, not of this query.
        std::printf("    the plug-in: %s -> %u\n", line_.c_str(), code ? *code : 0u);
        PrintForm(body_);
      }
      return status;
    }
    net::CNetResult<std::uint32_t> QueryStatusCode() override { return inner_->QueryStatusCode(); }
    net::CNetResult<std::string> QueryHeader(std::string_view n) override { return inner_->QueryHeader(n); }
    net::CNetResult<std::vector<net::CNetHeader>> QueryHeaders() override { return inner_->QueryHeaders(); }
    net::CNetResult<std::uint64_t> QueryContentLength() override { return inner_->QueryContentLength(); }
    net::CNetResult<net::CNetAuthSchemes> QueryAuthSchemes() override { return inner_->QueryAuthSchemes(); }
    net::CNetResult<std::size_t> ReadData(void* buffer, std::size_t length) override {
      // The response bytes go straight to the caller and are neither kept nor printed.
      return inner_->ReadData(buffer, length);
    }
    std::uint32_t CertificateErrors() const override { return inner_->CertificateErrors(); }

   private:
    std::unique_ptr<net::CNetRequest> inner_;
    std::string line_;
    std::string body_;
  };

  class Connection : public net::CNetConnection {
   public:
    Connection(std::unique_ptr<net::CNetConnection> inner, std::string host) : inner_(std::move(inner)), host_(host) {}
    net::CNetResult<std::unique_ptr<net::CNetRequest>> OpenRequest(std::string_view verb, std::string_view object,
                                                                  std::uint32_t flags) override {
      auto request = inner_->OpenRequest(verb, object, flags);
      if (!request) return request;
      return std::unique_ptr<net::CNetRequest>(
          new Request(std::move(*request), std::string(verb) + " https://" + host_ + std::string(object)));
    }

   private:
    std::unique_ptr<net::CNetConnection> inner_;
    std::string host_;
  };

  class Session : public net::CNetSession {
   public:
    explicit Session(std::unique_ptr<net::CNetSession> inner) : inner_(std::move(inner)) {}
    net::CNetResult<std::unique_ptr<net::CNetConnection>> Connect(std::string_view host, std::uint16_t port) override {
      auto connection = inner_->Connect(host, port);
      if (!connection) return connection;
      return std::unique_ptr<net::CNetConnection>(
          new Connection(std::move(*connection), std::string(host) + ":" + std::to_string(port)));
    }

   private:
    std::unique_ptr<net::CNetSession> inner_;
  };

  net::CNetTransport& inner_;
};

}  // namespace demo
