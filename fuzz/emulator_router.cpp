// The emulator's request handlers, reached the way a connection reaches
// them but without a socket: the input is the raw request (head and body),
// routed by httplib's own request processing over a stream in memory. The
// emulator has one seeded account and one registered client; the texts
// FUZZ-GOOGLE-TOKEN and FUZZ-LIVE-TOKEN in a request stand for that
// account's current access tokens (the recorded seeds use them). The
// control API keeps its token secret here: its faults would sleep.
//
// Promises: every answer is one well-formed HTTP/1.1 answer whose header
// lines carry no CR or LF of their own and whose Content-Length, when
// given, is the length of the body that follows; and a request that carries
// none of the account's tokens never sees the account's files.
#include <httplib.h>

#include <string>

#include "emu_content.h"
#include "emu_http.h"
#include "emu_server.h"
#include "fuzz_check.h"
#include "http_syntax.h"

namespace {

// A request in memory, the answer collected.
class CMemoryStream : public httplib::Stream {
 public:
  explicit CMemoryStream(std::string request) : request_(std::move(request)) {}
  bool is_readable() const override { return true; }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    size_t n = std::min(size, request_.size() - position_);
    request_.copy(ptr, n, position_);
    position_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    answer.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 40000;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 8443;
  }
  socket_t socket() const override { return INVALID_SOCKET; }

  std::string answer;

 private:
  std::string request_;
  size_t position_ = 0;
};

// httplib's server with its routes and the one entry that takes a stream.
class CInProcessEmulator : public httplib::Server {
 public:
  CInProcessEmulator() {
    std::string error;
    FUZZ_CHECK(ctx_.store.Open(fuzz::RunSubfolder("emulator"), error), "the emulator's store did not open");
    ctx_.baseUrl = "https://127.0.0.1:8443";
    ctx_.controlToken = emu::RandomToken(43);
    emu::CAccount account;
    FUZZ_CHECK(ctx_.store.CreateAccount("ada@example.com", "Ada Lovelace", "ada-emulator", ctx_.NowMs(), account) ==
                   emu::CEmuStore::Result::ok,
               "the account was not made");
    error.clear();
    FUZZ_CHECK(emu::ImportTree(ctx_, DRIVE_SEED_TREE, account.email, account.rootId, error) >= 0,
               "the seed tree was not imported");
    ctx_.store.PutClient({"fuzz-client", "fuzz-secret", {"http://127.0.0.1"}});
    googleToken_ = emu::IssueToken(ctx_, "access", "google", account.email, "fuzz-client", "",
                                   "https://www.googleapis.com/auth/drive", 1 << 30);
    liveToken_ = emu::IssueToken(ctx_, "access", "live", account.email, "fuzz-client", "",
                                 "wl.skydrive wl.offline_access wl.skydrive_update", 1 << 30);
    emu::InstallCommonHandlers(*this, ctx_);
    emu::RegisterGoogleAuthRoutes(*this, ctx_);
    emu::RegisterDriveRoutes(*this, ctx_);
    emu::RegisterLiveRoutes(*this, ctx_);
    emu::RegisterSharePointRoutes(*this, ctx_);
    emu::RegisterControlRoutes(*this, ctx_);
  }

  // Whether the request (its placeholders put in) carries a token of the account.
  bool CarriesToken(const std::string& request) const {
    return request.find(googleToken_) != std::string::npos || request.find(liveToken_) != std::string::npos;
  }

  std::string Answer(std::string request) {
    emu::CurrentWire() = emu::CWireState{};
    emu::CurrentWire().bodyLimit = uint64_t{1} << 20;
    CMemoryStream stream(std::move(request));
    bool closed = false;
    process_request(stream, true, closed, {});
    return std::move(stream.answer);
  }

  void PutTokensIn(std::string& request) const {
    Replace(request, "FUZZ-GOOGLE-TOKEN", googleToken_);
    Replace(request, "FUZZ-LIVE-TOKEN", liveToken_);
  }

 private:
  static void Replace(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  }

  emu::CEmuContext ctx_;
  std::string googleToken_, liveToken_;
};

// `bodiless`: a HEAD request, whose answer names a length and sends nothing.
void CheckAnswer(const std::string& answer, bool bodiless) {
  if (answer.empty()) return;  // httplib refused to read the request at all
  FUZZ_CHECK(answer.compare(0, 9, "HTTP/1.1 ") == 0 && answer.size() >= 12, "the answer has no status line");
  for (int i = 9; i < 12; ++i) FUZZ_CHECK(answer[i] >= '0' && answer[i] <= '9', "the status is not three digits");
  size_t headEnd = answer.find("\r\n\r\n");
  FUZZ_CHECK(headEnd != std::string::npos, "the answer's head does not end");
  std::string_view head(answer.data(), headEnd);
  std::string_view body(answer.data() + headEnd + 4, answer.size() - headEnd - 4);
  int status = std::stoi(answer.substr(9, 3));
  bodiless = bodiless || status == 204 || status == 304 || status < 200;
  size_t lineStart = head.find("\r\n");
  if (lineStart == std::string_view::npos) return;  // a status line alone
  std::string_view fields = head.substr(lineStart + 2);
  // Each field line: a token, a colon, a value without CR, LF or NUL.
  while (!fields.empty()) {
    size_t end = fields.find("\r\n");
    std::string_view line = fields.substr(0, end);
    fields = end == std::string_view::npos ? std::string_view() : fields.substr(end + 2);
    FUZZ_CHECK(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos,
               "a header line carries CR, LF or NUL");
    size_t colon = line.find(':');
    FUZZ_CHECK(colon != std::string_view::npos && net::IsHttpToken(line.substr(0, colon)),
               "a header line has no name");
    if (!bodiless && net::EqualIgnoringCase(line.substr(0, colon), "Content-Length")) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      std::uint64_t length = 0;
      FUZZ_CHECK(net::ParseContentLength(value, length), "the Content-Length is not a number");
      FUZZ_CHECK(length == body.size(), "the Content-Length is not the body's length");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CInProcessEmulator* emulator = new CInProcessEmulator();  // lives until the process ends
  std::string request(fuzz::Bytes(data, size));
  emulator->PutTokensIn(request);
  // The method as httplib reads it: up to a blank or the line's end.
  bool head = request.compare(0, 4, "HEAD") == 0 &&
              (request.size() == 4 || std::string_view(" \t\r\n").find(request[4]) != std::string_view::npos);
  // The seed tree's titles: only the account may see them.
  bool mayList = emulator->CarriesToken(request) || request.find("Welcome") != std::string::npos ||
                 request.find("Quarterly") != std::string::npos;
  std::string answer = emulator->Answer(std::move(request));
  CheckAnswer(answer, head);
  if (!mayList)
    FUZZ_CHECK(answer.find("Welcome.pdf") == std::string::npos && answer.find("Quarterly report") == std::string::npos,
               "a request without the account's token saw its files");
  return 0;
}
