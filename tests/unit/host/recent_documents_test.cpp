// The host's recent-documents list: providers and their entries, the user's
// pins and removals reaching the provider's callbacks, the open callback, and
// the list kept across a restart of the host.
#include <gtest/gtest.h>

#include "core/host.h"
#include "util/util_test_env.h"

namespace {

// A provider as a plug-in would be: its callbacks record what the host said.
struct FakeProvider {
  // Static because the callbacks are plain function pointers with no object behind them. It
  // outlives each test, so the fixture clears it in SetUp.
  static inline std::vector<std::string> heard;
  static int SetPinned(uintptr_t, const char* provider, uintptr_t, const PhWChar* entry, int pin) {
    if (std::string(provider) != "Docs") return 1;
    // Each UTF-16 unit is narrowed to one char, which is right only for ASCII entries such as
    // those the tests pin, remove or open.
    heard.push_back("pin " + std::string(entry, entry + std::char_traits<char16_t>::length(entry)) + " " +
                    std::to_string(pin));
    return 0;
  }
  static int Removed(uintptr_t, const char* provider, uintptr_t, const PhWChar* entry) {
    if (std::string(provider) != "Docs") return 1;
    heard.push_back("removed " + std::string(entry, entry + std::char_traits<char16_t>::length(entry)));
    return 0;
  }
  static int Open(const PhWChar* entry) {
    heard.push_back("open " + std::string(entry, entry + std::char_traits<char16_t>::length(entry)));
    return 1;
  }
};

class RecentDocumentsTest : public ::testing::Test {
 protected:
  void SetUp() override { FakeProvider::heard.clear(); }
  std::unique_ptr<Host> NewHost() {
    HostOptions options;
    // Hosts made in one test share this folder, so a second host finds the list that the first one
    // kept.
    options.configFolder = temp_ / "pdfhost";
    auto host = std::make_unique<Host>(options);
    // The host is given a pointer to this record, so it is a fixture member: it outlives the
    // hosts, which are locals of the test bodies.
    record_ = PhRecentProviderRecord{PH_RECENT_PROVIDER_RECORD_SIZE, 0, &FakeProvider::SetPinned,
                                     &FakeProvider::Removed};
    host->Registrations().recentProviders.push_back({1, &record_});
    return host;
  }
  template <typename Fn>
  static Fn Service(Host& host, int selector) {
    // The cast checks nothing, so the caller must pair each selector with its own function type,
    // as 142 with PhSvc_20_142.
    return reinterpret_cast<Fn>(host.Services().Find(20, selector));
  }
  static int Add(Host& host, const char* provider, const char16_t* entry, const char16_t* display, int pinned) {
    // The open callback is handed over with each entry, not with the provider record.
    return Service<PhSvc_20_142>(host, 142)(provider, entry, display, entry, &FakeProvider::Open, 1, pinned, 0);
  }
  CTempDir temp_;
  PhRecentProviderRecord record_{};
};

TEST_F(RecentDocumentsTest, EntriesNeedARegisteredProviderAndRenderInListOrder) {
  auto host = NewHost();
  EXPECT_FALSE(Add(*host, "Docs", u"a", u"A", 0)) << "no provider of that name yet";
  ASSERT_TRUE(Service<PhSvc_20_86>(*host, 86)("Docs", ".pdf", 0, u"My Docs", -1));
  EXPECT_TRUE(Add(*host, "Docs", u"b", u"1 B", 0));
  EXPECT_TRUE(Add(*host, "Docs", u"a", u"A\nfolder/", 1));
  EXPECT_FALSE(Add(*host, "Docs", u"", u"empty", 0));
  // The order is that of adding: b stays ahead of a although a is pinned. The line break in a
  // display text is rendered as " - ".
  EXPECT_EQ(host->RenderRecentList(), (std::vector<std::string>{"My Docs: 1 B", "My Docs: A - folder/ [pinned]"}));
  EXPECT_TRUE(Add(*host, "Docs", u"b", u"1 B again", 0)) << "a listed entry is replaced where it stands";
  EXPECT_EQ(host->RenderRecentList().at(0), "My Docs: 1 B again");

  EXPECT_TRUE(Service<PhSvc_20_87>(*host, 87)("Docs", u"b"));
  EXPECT_FALSE(Service<PhSvc_20_87>(*host, 87)("Docs", u"b"));
  // Entry a is still listed and pinned at this point; this call takes it away too, whereas
  // ClearRecentEntries keeps pinned entries.
  Service<PhSvc_20_89>(*host, 89)("Docs");
  EXPECT_TRUE(host->RenderRecentList().empty());
  Service<PhSvc_20_114>(*host, 114)();
  // The count is 1 after the single call above, so the earlier additions and removals did not add
  // to it.
  EXPECT_EQ(host->Recent().Redraws(), 1);
}

TEST_F(RecentDocumentsTest, TheUsersActionsReachTheProvider) {
  auto host = NewHost();
  Service<PhSvc_20_86>(*host, 86)("Docs", ".pdf", 0, u"Docs", -1);
  Add(*host, "Docs", u"one", u"One", 0);
  Add(*host, "Docs", u"two", u"Two", 0);
  Add(*host, "Docs", u"three", u"Three", 0);

  EXPECT_TRUE(host->PinRecentEntry("Docs", u"two", true));
  EXPECT_TRUE(host->Recent().Find("Docs", u"two")->pinned);
  EXPECT_TRUE(host->OpenRecentEntry("Docs", u"one"));
  EXPECT_TRUE(host->RemoveRecentEntry("Docs", u"three"));
  EXPECT_EQ(host->Recent().Find("Docs", u"three"), nullptr);
  // Of the three entries, three is already removed and two is pinned, so only one is cleared. The
  // provider hears of that as well, as "removed one" below.
  EXPECT_EQ(host->ClearRecentEntries(), 1) << "clearing keeps the pinned entry";
  EXPECT_FALSE(host->PinRecentEntry("Docs", u"gone", true));
  EXPECT_EQ(FakeProvider::heard,
            (std::vector<std::string>{"pin two 1", "open one", "removed three", "removed one"}));
  EXPECT_EQ(host->RenderRecentList(), (std::vector<std::string>{"Docs: Two [pinned]"}));
}

TEST_F(RecentDocumentsTest, TheListSurvivesARestartWithoutItsCallbacks) {
  {
    // The inner scope destroys this host before the next one starts on the same folder.
    auto host = NewHost();
    // The emoji lies outside the 16-bit range: a surrogate pair in UTF-16 and the four bytes F0 9F
    // 93 84 in the UTF-8 expected below.
    Service<PhSvc_20_86>(*host, 86)("Docs", ".pdf", 0, u"Docs \U0001F4C4", -1);
    // The quote and the SQL text must be kept as plain data; both entries have to come back after
    // the restart.
    Add(*host, "Docs", u"it's '; DROP TABLE recent_entry; --", u"Quoted", 1);
    Add(*host, "Docs", u"plain", u"Plain", 0);
  }
  auto host = NewHost();
  EXPECT_EQ(host->RenderRecentList(),
            (std::vector<std::string>{"Docs \xF0\x9F\x93\x84: Quoted [pinned]", "Docs \xF0\x9F\x93\x84: Plain"}));
  EXPECT_FALSE(host->OpenRecentEntry("Docs", u"plain")) << "the module that could open it is not loaded";
  EXPECT_TRUE(FakeProvider::heard.empty());
  // The provider is not registered again here, yet adding works, which the first test shows to
  // fail for an unknown provider. Adding the entry again also supplies the open callback that the
  // restart lost.
  EXPECT_TRUE(Add(*host, "Docs", u"plain", u"Plain", 0)) << "the provider stays registered";
  EXPECT_TRUE(host->OpenRecentEntry("Docs", u"plain"));
}

}  // namespace
