// Adding a Google account from the host's File page, as a user does it: the
// "Google Drive" action, the sign-in pages in the embedded browser, the
// browse dialog at the new account's root, the account's places on both
// pages, its pane, and removing it again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "browser/web_view.h"
#include "core/host.h"
#include "linked_plugin_host.h"
#include "plugin_emulator_environment.h"
#include "registry/doc_store_site_info_registry.h"
#include "registry/recent_file_list.h"
#include "base/deployment_settings.h"
#include "shell/file_page_painter.h"
#include "services/google_drive_app.h"
#include "shell/plugin_lifecycle.h"
#include "signin/dlg_sign_in_google_docs.h"
#include "ui/open_google_doc_cmd.h"
#include "unicode/utf.h"
#include "windowing/testing/user_driver.h"
#include "security/sealing.h"

namespace {

using windowing::WindowHandle;
using windowing::testing::CUserDriver;

constexpr const char* kEmail = "ann@example.com";

// The redirect lands on the emulator itself, which answers it with a small page.
class SignInEnvironment : public drivetest::CPluginEmulatorEnvironment {
 public:
  void SetUp() override {
    CPluginEmulatorEnvironment::SetUp();
    setenv("DRIVE_GOOGLE_REDIRECT_URI", Emulator()->BaseUrl().c_str(), 1);
    // These tests drive the embedded dialog; the browser sign-in has its own.
    setenv("DRIVE_GOOGLE_SIGNIN", "embedded", 1);
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SignInEnvironment);

class AddAccount : public ::testing::Test {
 protected:
  void SetUp() override {
    emu_ = drivetest::CPluginEmulatorEnvironment::Emulator();
    ASSERT_NE(emu_, nullptr);
    ASSERT_TRUE(emu_->Reset());
    ASSERT_TRUE(emu_->CreateAccount(kEmail, "Ann", "correct horse"));
    linked_ = std::make_unique<drivetest::CLinkedPluginHost>();
    ASSERT_TRUE(linked_->Loaded());
    host_ = &**linked_;
    ASSERT_FALSE(linked_->RegisterGoogleClient(*emu_).empty());
  }
  void TearDown() override {
    host_->UnloadPlugin();
    EXPECT_EQ(host_->Objects().LiveCount(), 0u) << "host objects left behind";
    linked_.reset();
  }

  // The user at the sign-in dialog: e-mail and password, then Allow.
  void ScriptSignIn() {
    auto view = [](CUserDriver& d) { return d.FindById(d.ModalWindow(), 3002); };
    auto pageWithForm = [&, view](const char* id) {
      return [&, view, id] {
        WindowHandle v = view(user_);
        if (!v || browser::IsLoading(v)) return false;
        auto forms = browser::Forms(v);
        return !forms.empty() && forms[0].id == id;
      };
    };
    user_.ThenWhen(pageWithForm("signin"), [view](CUserDriver& d) {
      browser::SubmitForm(view(d), 0, {{"email", kEmail}, {"password", "correct horse"}}, "signin=next");
    });
    user_.ThenWhen(pageWithForm("consent"),
                   [view](CUserDriver& d) { browser::SubmitForm(view(d), 0, {}, "decision=allow"); });
  }

  drivetest::CEmulatorHarness* emu_ = nullptr;
  std::unique_ptr<drivetest::CLinkedPluginHost> linked_;
  Host* host_ = nullptr;
  CUserDriver user_;
};

TEST_F(AddAccount, FromTheFilePageToTheBrowseDialogAndBack) {
  host_->OpenFilePage();
  auto page = host_->FilePageModel().Render();
  EXPECT_NE(std::find(page.begin(), page.end(), "  [action] Google Drive (OpenAddPlaceGoogleDocs)"), page.end());
  EXPECT_NE(std::find(page.begin(), page.end(), "  [action] Google Drive (SaveAsAddPlaceGoogleDocs)"), page.end());

  ScriptSignIn();
  std::string browseCaption;
  user_.ThenWhen([&] { return windowing::GetWindowText(user_.ModalWindow()) == u"Open"; },
                 [&](CUserDriver& d) {
                   browseCaption = "Open";
                   d.Click(d.FindById(d.ModalWindow(), windowing::kIdCancel));
                 });
  ASSERT_TRUE(host_->ChooseFilePageAction("OpenAddPlaceGoogleDocs"));
  EXPECT_TRUE(user_.Failures().empty()) << user_.FailureText();
  EXPECT_EQ(browseCaption, "Open") << "the browse dialog opened at the root, in Open mode";

  // The account is kept, with a place on each page.
  GetSiteRegistry().SetSiteType(kSiteTypeGoogleDrive);
  EXPECT_FALSE(GetSiteRegistry().GetSiteData(unicode::Utf8ToUtf16(kEmail)).empty());
  page = host_->FilePageModel().Render();
  EXPECT_EQ(std::count(page.begin(), page.end(), "  [place] ann@example.com (Google_ann@example.com) removable"), 2);
  EXPECT_TRUE(host_->Boxes().Shown().empty());

  // Its place shows the account page.
  WindowHandle pane = host_->SelectFilePlace("File_Main_FilePageOpen", "Google_ann@example.com");
  ASSERT_NE(pane, windowing::kNoWindow);
  EXPECT_NE(windowing::DumpWindowTree(pane).find("ann@example.com"), std::string::npos);

  // Removing the place asks first; No keeps everything, Yes removes the account.
  host_->Boxes().QueueAnswer(kIdNo);
  host_->RemoveFilePlace("Google_ann@example.com");
  EXPECT_EQ(GetFilePagePainter().PaneCount(), 2u);
  host_->Boxes().QueueAnswer(kIdYes);
  host_->RemoveFilePlace("google_ann@example.com");
  ASSERT_EQ(host_->Boxes().Shown().size(), 2u);
  EXPECT_EQ(host_->Boxes().Shown()[0].text, u"Do you want to remove this account ?");
  EXPECT_EQ(host_->Boxes().Shown()[0].style, 4);
  page = host_->FilePageModel().Render();
  EXPECT_EQ(std::count(page.begin(), page.end(), "  [place] ann@example.com (Google_ann@example.com) removable"), 0);
  EXPECT_EQ(GetSiteRegistry().GetSiteData(unicode::Utf8ToUtf16(kEmail)), u"");
  EXPECT_EQ(GetFilePagePainter().PaneCount(), 0u);
}

TEST_F(AddAccount, ClosingTheSignInDialogChangesNothing) {
  host_->OpenFilePage();
  user_.ThenWhen([&] { return user_.ModalWindow() != windowing::kNoWindow; },
                 [](CUserDriver& d) { d.Close(d.ModalWindow()); });
  ASSERT_TRUE(host_->ChooseFilePageAction("SaveAsAddPlaceGoogleDocs"));
  GetSiteRegistry().SetSiteType(kSiteTypeGoogleDrive);
  EXPECT_EQ(GetSiteRegistry().GetSiteData(unicode::Utf8ToUtf16(kEmail)), u"");
  EXPECT_TRUE(host_->Boxes().Shown().empty());
  for (const auto& r : emu_->Requests()) EXPECT_NE(r.path, "/token") << "no token was asked for";
}

// A sign-in that cannot be stored is told, in one message that says what and
// where, and the flow stops there: no places, no browse dialog, nothing in
// the settings store, as after a sign-in that never happened.
int RefuseEveryWrite(const PhWChar*, const PhWChar*, const PhWChar*) { return 0; }

struct StoreFault {
  const char* name;
  bool keyFolderUnusable;   // the sealing key's folder cannot be made
  bool settingsRefuseWrites;
};

class AccountNotStored : public AddAccount, public ::testing::WithParamInterface<StoreFault> {};

TEST_P(AccountNotStored, IsToldAndGoesNoFurther) {
  const StoreFault& fault = GetParam();
  const char* before = getenv("XDG_CONFIG_HOME");
  const std::string saved = before ? before : "";
  char folder[] = "/tmp/unusable-config-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  if (fault.keyFolderUnusable) {
    // A file where the folder should be: no user, not even root, can make the folder below it.
    std::string notAFolder = std::string(folder) + "/config";
    std::ofstream(notAFolder) << "";
    setenv("XDG_CONFIG_HOME", notAFolder.c_str(), 1);
  }
  if (fault.settingsRefuseWrites) host_->Services().Add<PhSvc_20_47>(20, 47, &RefuseEveryWrite);

  host_->OpenFilePage();
  ScriptSignIn();
  bool browsed = false;
  user_.ThenWhen([&] { return windowing::GetWindowText(user_.ModalWindow()) == u"Open"; },
                 [&](CUserDriver& d) {
                   browsed = true;
                   d.Click(d.FindById(d.ModalWindow(), windowing::kIdCancel));
                 },
                 std::chrono::seconds(3));
  ASSERT_TRUE(host_->ChooseFilePageAction("OpenAddPlaceGoogleDocs"));
  user_.TakeFailures();  // the browse step waits in vain when all is well
  EXPECT_FALSE(browsed) << "the flow went on as if the account had been stored";

  std::u16string expected;
  if (fault.keyFolderUnusable) {
    std::string keyFolder = security::UserConfigFolder("googledrive-plugin");
    int code = security::CSealer::Open(keyFolder).code();
    expected = u"The sign-in for ann@example.com could not be stored: the key that protects it cannot be kept in " +
               unicode::Utf8ToUtf16(keyFolder) + u" (" + unicode::Utf8ToUtf16(security::SealCodeText(code)) + u").";
  } else {
    expected = u"The sign-in for ann@example.com could not be stored in the host's settings (Google-Docs\\Sites).";
  }
  ASSERT_EQ(host_->Boxes().Shown().size(), 1u);
  EXPECT_EQ(host_->Boxes().Shown()[0].text, expected);
  EXPECT_EQ(host_->Boxes().Shown()[0].style, 0x10);
  auto page = host_->FilePageModel().Render();
  EXPECT_EQ(std::count(page.begin(), page.end(), "  [place] ann@example.com (Google_ann@example.com) removable"), 0);
  EXPECT_TRUE(host_->Settings().Names("Google-Docs\\Sites").empty());

  if (before)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Faults, AccountNotStored,
                         ::testing::Values(StoreFault{"SealingKeyFolderUnusable", true, false},
                                           StoreFault{"SettingsRefuseWrites", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
