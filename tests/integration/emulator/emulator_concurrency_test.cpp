// Several clients at once: content stays each client's own, and a code that
// two clients race to redeem is redeemed once.
#include "emulator_test_fixture.h"

#include <curl/curl.h>

#include <atomic>
#include <thread>

namespace drivetest {
namespace {

// libcurl's write callback. A body may arrive in several pieces, without a terminating zero, so
// each is appended by length. Returning anything but s * n would make libcurl abort the transfer.
size_t Append(char* d, size_t s, size_t n, void* out) {
  static_cast<std::string*>(out)->append(d, s * n);
  return s * n;
}

// One request on a client's own handle; returns the status, fills body.
long Request(CURL* c, const std::string& ca, const std::string& method, const std::string& url,
             const std::vector<std::string>& headers, const std::string& body, std::string& out) {
  // Append only adds, so the previous response has to go first.
  out.clear();
  // Drops the options of the last request, so a GET after a PUT sends no body, but keeps open
  // connections for reuse.
  curl_easy_reset(c);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
  // Keeps libcurl from using signals for timeouts, which is not safe with several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (method != "GET") {
    // libcurl does not copy this data; body must stay alive until the transfer ends. The explicit
    // size lets it contain zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &out);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
  // Stays 0 when the transfer itself fails, so callers comparing with 200 count that as a failure
  // too.
  long status = 0;
  if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Only after the transfer, since the handle uses the list without copying it.
  curl_slist_free_all(list);
  return status;
}

class ConcurrencyTest : public EmulatorTest {};

// Each client writes and reads back its own file while the others do the same: 6 clients x 15
// rounds x 3 requests = 270 in all.
TEST_F(ConcurrencyTest, ParallelUploadsAndDownloadsKeepEachFilesContent) {
  constexpr int kClients = 6, kRounds = 15;
  std::string token = AccessToken();
  std::vector<std::string> ids;
  for (int i = 0; i < kClients; ++i) ids.push_back(emu_->PutFile(kEmail, "p" + std::to_string(i) + ".pdf", ""));
  std::atomic<int> mismatches{0}, failures{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    // i is captured by value because the loop changes it while threads run. The rest is by
    // reference and outlives them thanks to the joins.
    clients.emplace_back([&, i] {
      // An easy handle must not be used by two threads at once, so each client has its own.
      CURL* c = curl_easy_init();
      std::string out;
      std::vector<std::string> auth = {"Authorization: Bearer " + token};
      for (int round = 0; round < kRounds; ++round) {
        // Letter and length tell clients and rounds apart: client 2 in round 3 sends 22003 times
        // 'c' plus "3", 22004 bytes.
        std::string content(20000 + i * 1000 + round, static_cast<char>('a' + i));
        content += std::to_string(round);
        if (Request(c, emu_->CaFile(), "PUT",
                    emu_->BaseUrl() + "/upload/drive/v2/files/" + ids[i] + "?uploadType=media", auth, content,
                    out) != 200)
          ++failures;
        if (Request(c, emu_->CaFile(), "GET", emu_->BaseUrl() + "/drive/v2/files/" + ids[i] + "?alt=media", auth,
                    "", out) != 200)
          ++failures;
        else if (out != content)
          ++mismatches;
        // Lists the shared folder while other clients are writing; only the status is checked.
        if (Request(c, emu_->CaFile(), "GET", emu_->BaseUrl() + "/drive/v2/files/" + rootId_ + "/children", auth,
                    "", out) != 200)
          ++failures;
      }
      curl_easy_cleanup(c);
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(mismatches, 0);
  JsonPtr meta = ParseJson(DriveGet("/drive/v2/files/" + ids[0], token).body);
  // The file starts at version 1 and each upload adds one, so 16 is expected; a lost or doubled
  // update would show.
  EXPECT_EQ(JsonAt(meta.get(), "version"), std::to_string(1 + kRounds));
}

// Each round obtains a fresh code through sign-in and consent, then four threads try to redeem it
// at once.
TEST_F(ConcurrencyTest, RacingRedemptionsOfOneCodeSucceedOnce) {
  for (int round = 0; round < 5; ++round) {
    CHttpReply page = emu_->Get(std::string("/o/oauth2/auth?client_id=") + kClientId + "&redirect_uri=" + kRedirect +
                                "&scope=" + kDriveScope + "&response_type=code");
    // This value from the page ties the sign-in and consent posts to one authorization request.
    std::string session = FormValue(page.body, "session");
    PostForm("/o/oauth2/auth/signin", {{"session", session}, {"email", kEmail}, {"password", kPassword}});
    std::string location = PostForm("/o/oauth2/auth/consent", {{"session", session}, {"decision", "allow"}})
                               .Header("Location");
    // Built once before the threads start, which only read it.
    std::string form = FormEncode({{"code", QueryValue(location, "code")},
                                   {"client_id", kClientId},
                                   {"client_secret", kSecret},
                                   {"redirect_uri", kRedirect},
                                   {"grant_type", "authorization_code"}});
    std::atomic<int> granted{0};
    std::vector<std::thread> racers;
    for (int i = 0; i < 4; ++i) {
      racers.emplace_back([&] {
        CURL* c = curl_easy_init();
        std::string out;
        if (Request(c, emu_->CaFile(), "POST", emu_->BaseUrl() + "/token",
                    {"Content-Type: application/x-www-form-urlencoded"}, form, out) == 200)
          ++granted;
        curl_easy_cleanup(c);
      });
    }
    for (auto& t : racers) t.join();
    // Zero grants fail as well as two. The check does not stop the test, so the remaining rounds
    // still run.
    EXPECT_EQ(granted, 1) << "round " << round;
  }
}

}  // namespace
}  // namespace drivetest
