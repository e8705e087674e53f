// Shared set-up of the emulator's own tests: one emulator per test with an
// account, a registered OAuth client and small helpers to read JSON, pick
// form fields out of the sign-in pages and take redirect addresses apart.
#pragma once

#include "emulator_harness.h"

#include <cJSON.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace drivetest {

struct JsonDelete {
  void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDelete>;

inline JsonPtr ParseJson(const std::string& text) { return JsonPtr(cJSON_Parse(text.c_str())); }

// Member text of a JSON object (nested members with "a.b"), "" when absent.
inline std::string JsonAt(const cJSON* j, const std::string& path) {
  size_t start = 0;
  while (j && start <= path.size()) {
    size_t dot = path.find('.', start);
    std::string name = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    j = cJSON_GetObjectItemCaseSensitive(j, name.c_str());
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (cJSON_IsString(j)) return j->valuestring;
  if (cJSON_IsBool(j)) return cJSON_IsTrue(j) ? "true" : "false";
  if (cJSON_IsNumber(j)) return std::to_string(static_cast<long long>(j->valuedouble));
  return "";
}

// value="..." of the input named name in an HTML page.
inline std::string FormValue(const std::string& html, const std::string& name) {
  std::string key = "name=\"" + name + "\" value=\"";
  size_t at = html.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  return html.substr(at, html.find('"', at) - at);
}

inline std::string FormEncode(const std::map<std::string, std::string>& fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    if (!out.empty()) out += '&';
    out += k + "=";
    for (unsigned char c : v) {
      if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
        out += static_cast<char>(c);
      } else {
        char buf[4];
        snprintf(buf, sizeof buf, "%%%02X", c);
        out += buf;
      }
    }
  }
  return out;
}

// The raw query pairs of an address, in order, undecoded.
inline std::vector<std::pair<std::string, std::string>> QueryPairs(const std::string& url) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t q = url.find('?');
  if (q == std::string::npos) return out;
  std::string query = url.substr(q + 1);
  size_t pos = 0;
  while (pos <= query.size()) {
    size_t amp = query.find('&', pos);
    if (amp == std::string::npos) amp = query.size();
    std::string pair = query.substr(pos, amp - pos);
    size_t eq = pair.find('=');
    if (!pair.empty())
      out.emplace_back(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
    pos = amp + 1;
  }
  return out;
}

inline std::string QueryValue(const std::string& url, const std::string& name) {
  for (const auto& [k, v] : QueryPairs(url))
    if (k == name) return v;
  return "";
}

class EmulatorTest : public ::testing::Test {
 protected:
  static constexpr const char* kEmail = "grace@example.com";
  static constexpr const char* kName = "Grace Hopper";
  static constexpr const char* kPassword = "cobol-1959";
  static constexpr const char* kClientId = "1234-test.apps.example";
  static constexpr const char* kSecret = "test-client-secret";
  static constexpr const char* kRedirect = "https://app.example";
  static constexpr const char* kDriveScope = "https://www.googleapis.com/auth/drive";

  void SetUp() override {
    emu_ = std::make_unique<CEmulatorHarness>(Options());
    ASSERT_TRUE(emu_->Running()) << emu_->Error();
    ASSERT_TRUE(emu_->CreateAccount(kEmail, kName, kPassword, &rootId_));
    ASSERT_TRUE(emu_->RegisterClient(kClientId, kSecret, {kRedirect}));
  }

  // A clean exit also means no sanitizer report from the emulator.
  void TearDown() override {
    if (emu_ && emu_->Running()) {
      EXPECT_EQ(emu_->Stop(), 0);
    }
  }

  virtual CEmulatorHarness::COptions Options() { return {}; }

  std::string AccessToken() { return emu_->MintToken(kEmail, kClientId).accessToken; }

  CHttpReply DriveGet(const std::string& path, const std::string& token) {
    return emu_->Get(path, {"Authorization: Bearer " + token});
  }

  CHttpReply Send(const std::string& method, const std::string& url,
                  std::vector<std::string> headers, const std::string& body) {
    CHttpCall call;
    call.method = method;
    call.url = url;
    call.headers = std::move(headers);
    call.body = body;
    return emu_->Call(call);
  }

  CHttpReply PostForm(const std::string& url, const std::map<std::string, std::string>& fields) {
    return Send("POST", url, {"Content-Type: application/x-www-form-urlencoded"}, FormEncode(fields));
  }

  std::unique_ptr<CEmulatorHarness> emu_;
  std::string rootId_;
};

// The account signed in: an access token for kEmail, and the header that carries it.
class SignedInEmulatorTest : public EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    token_ = AccessToken();
    ASSERT_FALSE(token_.empty());
  }
  std::vector<std::string> Auth() const { return {"Authorization: Bearer " + token_}; }

  std::string token_;
};

}  // namespace drivetest
