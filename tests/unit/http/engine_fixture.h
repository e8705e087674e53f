// A host with the plug-in linked in and the scripted transport under the
// request engine: what the tests of the engine and the Drive client share.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/host.h"
#include "linked_plugin_host.h"
#include "http/http_request.h"
#include "http/http_url.h"
#include "http/retry_policy.h"
#include "net/fake_net_client.h"
#include "shell/plugin_lifecycle.h"

namespace {

using net::CFakeNetStep;

inline CFakeNetStep Answer(uint32_t status, std::vector<std::string> parts = {}, std::vector<net::CNetHeader> headers = {}) {
  CFakeNetStep step;
  step.status = status;
  step.bodyParts = std::move(parts);
  step.headers = std::move(headers);
  return step;
}

inline CFakeNetStep Failing(net::NetErrorCode sendError) {
  CFakeNetStep step;
  step.sendError = sendError;
  return step;
}

// The retry waits without time passing: every sleep is counted instead.
class CFakeRetryClock : public CRetryClock {
 public:
  // The milliseconds are summed before the division, so fractions carry over: two sleeps of 500 ms
  // move the time by one second, a single one by none.
  std::time_t Now() override { return now + static_cast<std::time_t>(sleptMs / 1000); }
  void Sleep(uint32_t ms) override {
    sleptMs += ms;
    // The hook runs after the sleep is counted, so a call to Now() inside it already sees the time
    // after the wait.
    if (onSleep) onSleep();
  }
  std::time_t now = 1767225600;  // 2026-01-01 00:00:00 UTC
  uint64_t sleptMs = 0;
  std::function<void()> onSleep;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostOptions options;
    options.recordCalls = true;  // the tests read the calls
    linked_ = std::make_unique<drivetest::CLinkedPluginHost>(options);
    ASSERT_TRUE(linked_->Loaded());
    host_ = &**linked_;
    SetHttpTransport(&fake_);
    // The store is reached through a global function and outlives a test, so it starts empty here;
    // otherwise credentials kept by one test would be preset in the next.
    GetHttpAuthStore() = HttpAuthStore{};
    SetCredentialPrompt(nullptr);
    SetRetryClock(&clock_);
    // A constant in place of chance makes the retry waits the same on every run.
    SetRetryRandom([] { return 0.5; });
  }
  void TearDown() override {
    // The engine holds plain pointers to members of this fixture, so they are taken back before
    // the fixture is destroyed.
    SetHttpTransport(nullptr);
    SetCredentialPrompt(nullptr);
    SetRetryClock(nullptr);
    SetRetryRandom({});
    // The shared request is dropped before the plug-in is unloaded, and live host objects are
    // counted only after both.
    SharedRequestHolder().Reset();
    host_->UnloadPlugin();
    EXPECT_EQ(host_->Objects().LiveCount(), 0u) << "host strings leaked";
  }
  std::vector<std::u16string> Messages() const {
    std::vector<std::u16string> texts;
    for (const auto& box : host_->Boxes().Shown()) texts.push_back(box.text);
    return texts;
  }
  std::unique_ptr<drivetest::CLinkedPluginHost> linked_;
  // Borrowed from linked_, and valid only as long as that object lives.
  Host* host_ = nullptr;
  net::CFakeNetTransport fake_;
  CFakeRetryClock clock_;
  HttpUrl site_{u"https://api.example.test/drive/v2/files/abc?alt=media"};
  std::vector<std::string> SentUrls() const {
    std::vector<std::string> urls;
    for (const auto& sent : fake_.Sent()) urls.push_back(sent.host + sent.objectName);
    return urls;
  }
};

}  // namespace
