// The web view against the emulator's sign-in pages, used as a person uses a
// browser: load the page, fill in the form, press its buttons, and see where
// the navigation ends.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "browser/web_view.h"
#include "emulator_harness.h"
#include "windowing/testing/user_driver.h"
#include "windowing/windowing.h"

namespace {

using windowing::WindowHandle;

// Each test gets its own emulator, registered client and frame holding one web view. The view's
// handler appends to completed_, so its size counts the navigations finished since the test began
// and entry n - 1 is the address of the nth.
class WebViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    emu_ = std::make_unique<drivetest::CEmulatorHarness>();
    ASSERT_TRUE(emu_->Running()) << emu_->Error();
    ASSERT_TRUE(emu_->CreateAccount("ann@example.com", "Ann", "pw"));
    // The redirect address registered here is the emulator's own, so the last redirect of the
    // sign-in lands on a server that is running.
    ASSERT_TRUE(emu_->RegisterClient("client.apps", "secret", {emu_->BaseUrl()}));
    browser::SetWebViewSettings({emu_->CaFile()});
    frame_ = windowing::CreateWindow(windowing::kDialogClass, u"Sign In", windowing::kStyleCaption, 0,
                                     windowing::Rect{0, 0, 600, 500}, windowing::kNoWindow, 0);
    view_ = browser::CreateWebView(frame_, windowing::Rect{0, 0, 600, 500}, 3002);
    ASSERT_NE(view_, windowing::kNoWindow);
    // The handler keeps a pointer to the fixture, which is why TearDown destroys the frame while
    // completed_ still exists.
    browser::SetNavigateCompleteHandler(view_, [this](const std::string& url) { completed_.push_back(url); });
  }
  // GoogleTest calls this even when an assertion stopped SetUp early, in which case frame_ can
  // still be kNoWindow.
  void TearDown() override { windowing::DestroyWindow(frame_); }

  // Turns the loop until `count` navigations have completed.
  bool WaitFor(size_t count) {
    // The count is a running total, not a number of further navigations: after WaitFor(1) the next
    // page is awaited with WaitFor(2). A surplus completion also ends the wait, so a test that
    // needs an exact number checks the size itself.
    return user_.WaitUntil([&] { return completed_.size() >= count; }, 200);
  }

  // Declared first and so destroyed last, after the other members.
  std::unique_ptr<drivetest::CEmulatorHarness> emu_;
  windowing::testing::CUserDriver user_;
  WindowHandle frame_ = windowing::kNoWindow, view_ = windowing::kNoWindow;
  std::vector<std::string> completed_;
};

// Three completions are expected in order: the sign-in page, the consent page, and the client's
// address. Each page's form is number 0, so a submission must wait for the page before it to
// complete or it would go to the old form.
TEST_F(WebViewTest, SignsInThroughTheFormsToTheRedirect) {
  std::string auth = emu_->BaseUrl() + "/o/oauth2/auth?client_id=client.apps&redirect_uri=" + emu_->BaseUrl() +
                     "&scope=drive&response_type=code";
  ASSERT_TRUE(browser::Navigate(view_, auth));
  EXPECT_TRUE(completed_.empty()) << "the page loads when the loop turns, not inside Navigate";
  ASSERT_TRUE(WaitFor(1));
  EXPECT_EQ(completed_[0], auth);
  EXPECT_EQ(browser::CurrentStatus(view_), 200);

  auto forms = browser::Forms(view_);
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(forms[0].method, "POST");
  // The action is reported as an absolute address, already resolved against the page's own.
  EXPECT_EQ(forms[0].action, emu_->BaseUrl() + "/o/oauth2/auth/signin");
  // A button is named as name=value, and one the form lacks makes the submission fail. The page
  // has to stay as it was, because the next step submits the same form.
  EXPECT_FALSE(browser::SubmitForm(view_, 0, {}, "nosuch=button"));
  ASSERT_TRUE(browser::SubmitForm(view_, 0, {{"email", "ann@example.com"}, {"password", "pw"}}, "signin=next"));
  ASSERT_TRUE(WaitFor(2));
  ASSERT_TRUE(browser::SubmitForm(view_, 0, {}, "decision=allow"));
  ASSERT_TRUE(WaitFor(3));

  // The consent answer redirects to the client's address with the code: the
  // navigation completes there, the redirect itself does not.
  ASSERT_EQ(completed_.size(), 3u);
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // the address begins with this prefix.
  EXPECT_EQ(completed_[2].rfind(emu_->BaseUrl() + "/?code=", 0), 0u) << completed_[2];
  EXPECT_NE(completed_[2].find("&scope="), std::string::npos);
}

// The .invalid domain is reserved and never resolves, so the failure does not depend on the
// network. The completion still reports the full address asked for, query included, so a code
// carried in it can be read although no server answered.
TEST_F(WebViewTest, AnUnreachableAddressStillCompletesWithAnErrorPage) {
  ASSERT_TRUE(browser::Navigate(view_, "https://no-such-host.invalid/?code=x"));
  ASSERT_TRUE(WaitFor(1));
  EXPECT_EQ(completed_[0], "https://no-such-host.invalid/?code=x");
  // Status 0 stands for no HTTP response at all, unlike the 200 of a loaded page.
  EXPECT_EQ(browser::CurrentStatus(view_), 0);
  EXPECT_NE(browser::CurrentHtml(view_).find("can't be reached"), std::string::npos);
  EXPECT_FALSE(browser::Navigate(frame_, "https://x.example/")) << "only a web view navigates";
}

// ParseForms and ResolveUrl work on plain strings, so this needs neither the fixture's emulator
// nor a window.
TEST(WebViewPages, FormsAndAddressesOfAPage) {
  // The markup mixes upper and lower case and unquoted, single-quoted and double-quoted
  // attributes, all of which must parse alike.
  auto forms = browser::ParseForms(
      "<FORM id=f method=post action='../next?x=1'><input type=hidden name=s value=\"a&amp;b\">"
      "<input name=q><button name=go value=yes>Go</button></FORM><form></form>",
      "https://h.example/a/b/c");
  ASSERT_EQ(forms.size(), 2u);
  EXPECT_EQ(forms[0].id, "f");
  EXPECT_EQ(forms[0].method, "POST");
  // The page's folder is /a/b/, one step up is /a/, and the reference's query is kept.
  EXPECT_EQ(forms[0].action, "https://h.example/a/next?x=1");
  ASSERT_EQ(forms[0].fields.size(), 3u);
  EXPECT_EQ(forms[0].fields[0].value, "a&b");
  // An input without a type counts as text, and a button without one as submit.
  EXPECT_EQ(forms[0].fields[1].type, "text");
  EXPECT_EQ(forms[0].fields[2].type, "submit");
  // A bare form falls back to GET and to the page's own address.
  EXPECT_EQ(forms[1].method, "GET");
  EXPECT_EQ(forms[1].action, "https://h.example/a/b/c");

  // Dot segments are removed from the path only. For "../../../x/./y/" on /a/b/, two steps reach
  // the root, the third has nothing left to remove, and "." drops out, giving /x/y/. The "../s"
  // inside a query stays untouched.
  struct Case {
    const char* base;
    const char* reference;
    const char* expected;
  } cases[] = {
      {"https://h/a/b", "/x", "https://h/x"},
      {"https://h/a/b?q", "c", "https://h/a/c"},
      {"https://h", "c", "https://h/c"},
      {"https://h/a", "//o.example/p", "https://o.example/p"},
      {"https://h/a", "http://o/p", "http://o/p"},
      {"https://h/a/b/", "../../../x/./y/", "https://h/x/y/"},
      {"https://h/a", "/p/../q?r=../s", "https://h/q?r=../s"},
      // A reference of only a query or a fragment keeps the base's path.
      {"https://h/a/b?q", "?y", "https://h/a/b?y"},
      {"https://h/a/b?q", "#s", "https://h/a/b?q#s"},
      {"https://h/a/b/c", "../../g", "https://h/g"},
      {"https://h/a/b/c", ".", "https://h/a/b/"},
      {"https://h:8443/a/b", "c/d", "https://h:8443/a/c/d"},
      // A base that does not parse: a relative reference resolves to
      // nothing, an absolute one to itself.
      {"http://127.0.0.1:37067u/a/b", "consent", ""},
      {"http://127.0.0.1:37067u/a/b", "https://o/p", "https://o/p"},
  };
  for (const Case& c : cases) EXPECT_EQ(browser::ResolveUrl(c.base, c.reference), c.expected) << c.reference;
}

// Every kind of control a sign-in page may carry reaches the form's fields,
// with what the page shows as its value.
TEST(WebViewPages, FormsCarrySelectsAndTextAreas) {
  // The expected counterpart of a browser::FormField, compared member by member.
  struct Field {
    const char* tag;
    const char* type;
    const char* name;
    const char* value;
  };
  struct Case {
    const char* what;
    const char* html;
    // Listed in document order, one entry per submitted value: a multiple select with a and c
    // selected gives two fields, both named m. An empty list means the form has no fields, not
    // that it is missing.
    std::vector<Field> fields;
  } cases[] = {
      {"a select submits its selected option",
       "<form><select name=lang><option value=en>English<option value=de selected>Deutsch</select></form>",
       {{"select", "select-one", "lang", "de"}}},
      {"a select without a selected option submits its first, an option's text is its value",
       "<form><select name=c><optgroup label=g><option>One</option><option>Two</option></optgroup></select></form>",
       {{"select", "select-one", "c", "One"}}},
      {"a multiple select submits each selected option",
       "<form><select name=m multiple><option value=a selected><option value=b><option value=c selected>"
       "</select></form>",
       {{"select", "select-multiple", "m", "a"}, {"select", "select-multiple", "m", "c"}}},
      {"a multiple select with nothing selected submits nothing",
       "<form><select name=m multiple><option value=a></select></form>",
       {}},
      {"a textarea's text is its value, character references decoded",
       "<form><textarea name=note>a &lt;b&gt; &amp; c</textarea></form>",
       {{"textarea", "textarea", "note", "a <b> & c"}}},
      {"controls keep document order inside nested markup",
       "<form><div><input name=u value=1></div><table><tr><td><textarea name=t>x</textarea></td></tr></table>"
       "<select name=s><option value=v></select><button>Go</button></form>",
       {{"input", "text", "u", "1"}, {"textarea", "textarea", "t", "x"}, {"select", "select-one", "s", "v"},
        {"button", "submit", "", ""}}},
      {"controls after the form's end are not its own",
       "<form><input name=in></form><textarea name=out></textarea>",
       {{"input", "text", "in", ""}}},
  };
  for (const Case& c : cases) {
    auto forms = browser::ParseForms(c.html, "https://h.example/p");
    ASSERT_EQ(forms.size(), 1u) << c.what;
    // This has to stop the test rather than just record a failure, since the loop below indexes
    // the parsed fields by the expected count.
    ASSERT_EQ(forms[0].fields.size(), c.fields.size()) << c.what;
    for (size_t i = 0; i < c.fields.size(); ++i) {
      const browser::FormField& got = forms[0].fields[i];
      EXPECT_EQ(got.tag, c.fields[i].tag) << c.what;
      EXPECT_EQ(got.type, c.fields[i].type) << c.what;
      EXPECT_EQ(got.name, c.fields[i].name) << c.what;
      EXPECT_EQ(got.value, c.fields[i].value) << c.what;
    }
  }
}

}  // namespace
