// The plug-in's dialogs on the GTK backend, on a real X display (a private
// Xvfb per test): every window of the tree has a widget that shows the same
// text, place, size, visibility and enabled state; X input made with XTEST at
// the widgets' screen positions travels GDK -> window system -> plug-in; and
// what the display shows is saved in gui-artifacts/ and checked by region.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <set>

#include "browser/web_engine.h"
#include "browser/web_view.h"
#include "desktop/desktop.h"
#include "dialogs_support.h"
#include "emulator_harness.h"
#include "core/host.h"
#include "linked_plugin_host.h"
#include "registry/doc_store_site_info_registry.h"
#include "services/google_drive_app.h"
#include "signin/dlg_sign_in_browser.h"
#include "ui/google_drive_site_browse_dlg.h"
#include "ui/google_site_entry_page.h"
#include "unicode/utf.h"
#include "windowing/gtk/gtk_backend.h"
#include "windowing/testing/user_driver.h"
#include "x_input.h"

namespace {

using drivetest::CEmulatorHarness;
using windowing::Rect;
using windowing::WindowHandle;
using windowing::testing::CUserDriver;
using Texts = std::vector<std::string>;

constexpr const char* kEmail = "ann@example.com";
// Borrowed from the environment below, which owns the emulator. It is non-null just between a
// complete SetUp and TearDown, so the fixture's check on it stops tests whose environment did not
// come up.
CEmulatorHarness* g_emulator = nullptr;

class GuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Time zone and locale are fixed before the toolkit starts, so that results do not depend on
    // the settings of the machine that runs the tests.
    setenv("TZ", "Asia/Tokyo", 1);
    setenv("LC_ALL", "C", 1);
    // Before any window: the widgets, the density and WebKit for web views.
    ASSERT_TRUE(windowing::gtk::UseGtkBackend()) << "no X display (DISPLAY=" << (getenv("DISPLAY") ?: "") << ")";
    ASSERT_TRUE(browser::UseWebKitEngine());
    emulator_ = std::make_unique<CEmulatorHarness>();
    // A failed ASSERT returns from SetUp at once, which leaves g_emulator null.
    ASSERT_TRUE(emulator_->Running()) << emulator_->Error();
    dialogstest::PointPluginAt(*emulator_);
    // Google's sign-in redirect lands on the emulator, which answers it with a page.
    setenv("DRIVE_GOOGLE_REDIRECT_URI", emulator_->BaseUrl().c_str(), 1);
    // The sign-in test shows the embedded dialog in WebKit.
    setenv("DRIVE_GOOGLE_SIGNIN", "embedded", 1);
    // Published after the checks above have passed, so a non-null pointer means a running
    // emulator.
    g_emulator = emulator_.get();
    std::filesystem::create_directories(GUI_ARTIFACTS);
  }
  void TearDown() override {
    // Cleared before the emulator is destroyed, so the global does not point at a dead object.
    g_emulator = nullptr;
    emulator_.reset();
  }

 private:
  std::unique_ptr<CEmulatorHarness> emulator_;
};
// The initializer registers the environment before main runs the tests. GoogleTest takes ownership
// of the object, so it must not be deleted here.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

std::string Name(WindowHandle w) {
  return windowing::GetWindowClassName(w) + " #" + std::to_string(windowing::GetWindowId(w)) + " \"" +
         windowing::ToUtf8(windowing::GetWindowText(w)) + "\"";
}

// Gives the text as a label shows it: a doubled ampersand becomes one and a single one is dropped,
// also at the end. "&Save && close" becomes "Save & close".
std::u16string WithoutMnemonics(const std::u16string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The extra increment steps over the second ampersand of the pair; without it that one would
    // be looked at again as the start of a new mnemonic.
    if (text[i] == u'&' && i + 1 < text.size() && text[i + 1] == u'&') out += u'&', ++i;
    else if (text[i] != u'&') out += text[i];
  }
  return out;
}

std::string Show(const Rect& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.Width()) + "x" +
         std::to_string(r.Height()) + ")";
}

// Every difference between a window (and its descendants) and its widget.
void CollectMismatches(WindowHandle w, std::vector<std::string>& out, int& windows) {
  // Counted before the widget is looked up, so a window without a widget is still part of the
  // total.
  ++windows;
  auto s = windowing::gtk::DescribeWidget(w);
  if (!s) {
    out.push_back(Name(w) + ": no widget");
    // Without a widget there is nothing to compare, and the descent stops here: the children of
    // this window are neither checked nor counted.
    return;
  }
  std::string cls = windowing::GetWindowClassName(w);
  // A window without a parent is compared in screen coordinates, the others in the coordinates of
  // their parent.
  bool top = !windowing::GetParent(w);
  Rect want;
  // The widget of a top-level is held against the client area, not the outer frame. A client area
  // of 300x200 whose origin is at (100,50) on the screen gives {100,50,400,250}.
  if (top) {
    auto origin = windowing::ClientToScreen(w, {0, 0});
    auto client = windowing::GetClientRect(w);
    want = {origin->x, origin->y, origin->x + client->Width(), origin->y + client->Height()};
  } else {
    want = *windowing::GetWindowRectInParent(w);
  }
  // Records a difference and carries on, so one window can add several lines and a single run
  // reports them all.
  auto fail = [&](const std::string& what) { out.push_back(Name(w) + " [" + s->type + "]: " + what); };
  if (s->rect != want) fail("rect " + Show(s->rect) + ", the window's " + Show(want));
  // This is the window's own style bit, so a child of a hidden parent is still expected to have a
  // widget marked visible if its own bit is set.
  bool visible = windowing::GetWindowStyle(w) & windowing::kStyleVisible;
  if (s->visible != visible) fail(std::string("visible ") + (s->visible ? "yes" : "no"));
  // The enabled state is compared for children and left out for top-level windows.
  if (!top && s->enabled != windowing::IsWindowEnabled(w)) fail(std::string("enabled ") + (s->enabled ? "yes" : "no"));
  // Direction is inherited: one right-to-left window anywhere on the way up to the top makes the
  // widget's expected direction right-to-left.
  bool rtl = false;
  for (WindowHandle a = w; a; a = windowing::GetParent(a))
    rtl = rtl || (windowing::GetWindowExStyle(a) & windowing::kExStyleLayoutRtl);
  if (s->rightToLeft != rtl) fail("direction");
  // Mnemonic marks are removed on the window's side alone, so the widget's text must already be
  // free of them. The text is compared for top-levels, statics, buttons and edits; other classes
  // have their content checked below.
  std::u16string text = WithoutMnemonics(windowing::GetWindowText(w));
  if ((top || cls == windowing::kStaticClass || cls == windowing::kButtonClass || cls == windowing::kEditClass) &&
      s->text != text)
    fail("text \"" + windowing::ToUtf8(s->text) + "\"");
  if (cls == windowing::kComboBoxClass) {
    std::vector<std::u16string> items;
    for (int i = 0; i < windowing::ComboBoxGetCount(w); ++i) items.push_back(windowing::ComboBoxGetText(w, i));
    if (s->items != items || s->active != windowing::ComboBoxGetCurSel(w)) fail("items or choice");
  }
  if (cls == windowing::kListBoxClass || cls == windowing::kComboListClass) {
    std::vector<std::vector<std::u16string>> rows;
    // Each item is wrapped as a row of one column, because the widget description uses the same
    // table form for list boxes and list views.
    for (int i = 0; i < windowing::ListBoxGetCount(w); ++i) rows.push_back({windowing::ListBoxGetText(w, i)});
    if (s->rows != rows) fail("rows");
    if (s->selected != windowing::ListBoxGetSelectedItems(w)) fail("selection");
  }
  if (cls == windowing::kListViewClass) {
    int columns = windowing::ListViewGetColumnCount(w);
    std::vector<std::u16string> titles;
    std::vector<windowing::SortArrow> arrows;
    for (int c = 0; c < columns; ++c) {
      titles.push_back(windowing::ListViewGetColumn(w, c)->text);
      arrows.push_back(windowing::ListViewGetSortArrow(w, c));
    }
    if (s->columns != titles) fail("columns");
    if (s->arrows != arrows) fail("sort arrows");
    // Rows are gathered in the window's item order, so a widget that holds the right rows in a
    // different order is a mismatch too.
    std::vector<std::vector<std::u16string>> rows;
    for (int i = 0; i < windowing::ListViewGetItemCount(w); ++i) {
      rows.emplace_back();
      for (int c = 0; c < columns; ++c) rows.back().push_back(windowing::ListViewGetItemText(w, i, c));
    }
    if (s->rows != rows) fail("rows");
    if (s->selected != windowing::ListViewGetSelectedItems(w)) fail("selection");
  }
  // Depth first, with the shared list and counter passed down, so the problems of a parent come
  // before those of its children.
  for (WindowHandle child : windowing::GetChildren(w)) CollectMismatches(child, out, windows);
}

// Checks the mirror of a window tree; returns how many windows it compared.
int ExpectMirrored(WindowHandle top) {
  std::vector<std::string> problems;
  int windows = 0;
  CollectMismatches(top, problems, windows);
  std::string all;
  for (const std::string& p : problems) all += p + "\n";
  // EXPECT rather than ASSERT, so the function still returns its count. All differences and a dump
  // of the tree go into one failure message; callers check the count to be sure that the tree was
  // not nearly empty.
  EXPECT_TRUE(problems.empty()) << all << windowing::DumpWindowTree(top);
  return windows;
}

// ---------------------------------------------------------------- screenshots

struct Shot {
  // Owns one GObject reference and drops it with g_object_unref. It is null when the image could
  // not be loaded, and the methods below need it to be non-null.
  std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> pixbuf{nullptr, g_object_unref};
  int Width() const { return gdk_pixbuf_get_width(pixbuf.get()); }
  int Height() const { return gdk_pixbuf_get_height(pixbuf.get()); }
  // How many different colours the region shows: 1 for a plain area.
  std::size_t Colours(const Rect& r) const {
    std::set<std::uint32_t> seen;
    // Rows can be padded, so a pixel is found through the stride and the channel count, not
    // through width times channels.
    int n = gdk_pixbuf_get_n_channels(pixbuf.get()), stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    const guint8* px = gdk_pixbuf_read_pixels(pixbuf.get());
    // The region is clipped to the image, so a part outside is ignored and a region wholly outside
    // yields 0 colours.
    for (int y = std::max(0, r.top); y < std::min(Height(), r.bottom); ++y)
      for (int x = std::max(0, r.left); x < std::min(Width(), r.right); ++x) {
        const guint8* p = px + y * stride + x * n;
        // Packs red, green and blue into one number and leaves out alpha: 255, 128, 0 becomes
        // 0xFF8000.
        seen.insert(p[0] << 16 | p[1] << 8 | p[2]);
      }
    return seen.size();
  }
};

// Saves what the display shows of the window and reads the file back.
Shot TakeShot(WindowHandle top, const std::string& name) {
  std::string path = std::string(GUI_ARTIFACTS) + "/" + name + ".png";
  Shot shot;
  EXPECT_TRUE(windowing::gtk::SaveScreenshot(top, path)) << path;
  // A file that cannot be read gives null, which is reported below without ending the test. A
  // caller that polls must therefore look at pixbuf before it asks for colours.
  shot.pixbuf.reset(gdk_pixbuf_new_from_file(path.c_str(), nullptr));
  EXPECT_NE(shot.pixbuf, nullptr) << path;
  return shot;
}

// A window's widget in the screenshot of its top-level (client coordinates).
Rect InShot(WindowHandle top, WindowHandle w) {
  // The screenshot starts at the top-level's client origin, so that origin is subtracted from the
  // widget's screen position. A widget at (140,90) in a window whose client origin is (100,50)
  // starts at (40,40) in the image. The window must have a widget.
  Rect screen = *windowing::gtk::WidgetScreenRect(w);
  auto origin = windowing::ClientToScreen(top, {0, 0});
  return {screen.left - origin->x, screen.top - origin->y, screen.right - origin->x, screen.bottom - origin->y};
}

// ---------------------------------------------------------------- the fixture

class Gui : public ::testing::Test {
 protected:
  void SetUp() override { Start({}); }
  // Builds a fresh session with the given options. SetUp calls it with the defaults; a test that
  // needs other options calls it again, which replaces the session and resets the emulator once
  // more.
  void Start(HostOptions options) {
    ASSERT_NE(g_emulator, nullptr);
    emu_ = g_emulator;
    // The emulator is shared by all tests in the program, so what an earlier test stored has to go
    // before the new session starts.
    ASSERT_TRUE(emu_->Reset());
    ASSERT_TRUE(x_.Ready());
    // Needed although the next line assigns: make_unique would construct the new session first,
    // and the old one would be destroyed only after that, so two would exist for a moment.
    session_.reset();   // one host at a time
    session_ = std::make_unique<dialogstest::CDialogsSession>(*emu_, std::move(options));
    ASSERT_TRUE(session_->Ready());
    ASSERT_FALSE(session_->AddAccount(kEmail, "Ann").empty());
  }
  void TearDown() override {
    // Brings failures that the driver collected while its steps ran into the test's result, before
    // the session they ran against is gone.
    EXPECT_TRUE(driver_.Failures().empty()) << driver_.FailureText();
    session_.reset();
  }
  Host& H() { return session_->HostApp(); }

  // Two folders and files of different sizes and dates at the root, one file below "Reports".
  void PutSampleContent() {
    // The clock moves by 60 between the entries at the root, which gives them distinct dates in
    // the order Reports, Photos, Welcome.pdf, Budget.pdf, notes.pdf. The expected orders in the
    // browse test rest on this sequence.
    std::string reports = emu_->PutFolder(kEmail, "Reports", "root");
    emu_->AdvanceClock(60);
    emu_->PutFolder(kEmail, "Photos", "root");
    for (auto [title, size] : {std::pair{"Welcome.pdf", 3000}, {"Budget.pdf", 5000}, {"notes.pdf", 10}}) {
      emu_->AdvanceClock(60);
      // The length of the content is what sets the file's size.
      emu_->PutFile(kEmail, title, std::string(size, 'x'), "root", "application/pdf");
    }
    emu_->PutFile(kEmail, "q1.pdf", std::string(2048, 'q'), reports, "application/pdf");
  }
  std::u16string RootText() {
    return session_->FileLink("root") + u" " + GetSiteRegistry().GetSiteData(unicode::Utf8ToUtf16(kEmail));
  }
  // Looked up anew in the current modal window on each call, so no handle is kept from one step to
  // the next.
  WindowHandle List(CUserDriver& d) { return d.FindById(d.ModalWindow(), kBrowseListId); }
  // Returns the row's index, or -1 when the title is not listed; the browse test waits on that to
  // see when a folder's content has arrived.
  int Row(WindowHandle list, const std::string& title) {
    Texts names = dialogstest::ColumnTexts(list, 0);
    auto it = std::find(names.begin(), names.end(), title);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
  }
  // The rows of the list view's widget, first column, as GTK orders them.
  Texts WidgetNames(WindowHandle list) {
    // Read from the widget and not from the window, so a sort that reached the window but not GTK
    // shows up.
    Texts out;
    auto widget = windowing::gtk::DescribeWidget(list);
    for (const auto& row : widget->rows) out.push_back(windowing::ToUtf8(row[0]));
    return out;
  }
  // One character per column: "-v-" means three columns with a down arrow on the second.
  std::string WidgetArrows(WindowHandle list) {
    std::string out;
    auto widget = windowing::gtk::DescribeWidget(list);
    for (auto a : widget->arrows)
      out += a == windowing::SortArrow::Up ? "^" : (a == windowing::SortArrow::Down ? "v" : "-");
    return out;
  }

  CEmulatorHarness* emu_ = nullptr;
  std::unique_ptr<dialogstest::CDialogsSession> session_;
  CUserDriver driver_;
  guitest::CXInput x_;
};

// ---------------------------------------------------------------- the browse dialog

TEST_F(Gui, BrowseDialogIsMirroredAndItsHeaderSortsTheWidgetsRowsUnderRealClicks) {
  PutSampleContent();
  int compared = 0;
  std::vector<std::pair<Texts, std::string>> seen;   // the widget's names and arrows after each click
  // Builds a step that records the widget's state and then clicks. The record is taken before the
  // click, so the first entry holds the order in which the dialog opened. The column is captured
  // by value because the returned step outlives the parameter.
  auto header = [&](int column) {
    return [&, column](CUserDriver& d) {
      seen.push_back({WidgetNames(List(d)), WidgetArrows(List(d))});
      x_.Click(*windowing::gtk::HeaderScreenRect(List(d), column));
    };
  };
  // Waits on the window's arrows, while the widget's arrows are recorded in the steps and compared
  // at the end.
  auto arrowsBecome = [&](const char* arrows) {
    return [&, arrows] { return dialogstest::SortArrows(List(driver_)) == arrows; };
  };
  // The steps are queued before the dialog is opened, because OpenFolderBrowser returns only once
  // the dialog has closed; they run while it is up.
  driver_.ThenWhen([&] { return windowing::gtk::WaitUntilDrawn(driver_.ModalWindow()); },
                   [&](CUserDriver& d) {
                     compared = ExpectMirrored(d.ModalWindow());
                     WindowHandle dialog = d.ModalWindow();
                     Shot shot = TakeShot(dialog, "browse-dialog");
                     auto client = windowing::GetClientRect(dialog);
                     EXPECT_EQ(shot.Width(), client->Width());
                     EXPECT_EQ(shot.Height(), client->Height());
                     // Rows with icons and text in the list, a plain face around the controls.
                     EXPECT_GT(shot.Colours(InShot(dialog, List(d))), 20u);
                     EXPECT_GT(shot.Colours(InShot(dialog, d.FindById(dialog, windowing::kIdCancel))), 4u);
                     header(0)(d);
                   });
  // Each step waits for the effect of the click before it. The arrows go from "^--" to "v--" after
  // a click on the name, to "-v-" after the first click on the date and to "-^-" after the second.
  driver_.ThenWhen(arrowsBecome("v--"), header(1));
  driver_.ThenWhen(arrowsBecome("-v-"), header(1));
  driver_.ThenWhen(arrowsBecome("-^-"), [&](CUserDriver& d) {
    seen.push_back({WidgetNames(List(d)), WidgetArrows(List(d))});
    ExpectMirrored(d.ModalWindow());
    TakeShot(d.ModalWindow(), "browse-dialog-sorted-by-date");
    // A real double click on a folder's row opens it.
    x_.Click(*windowing::gtk::RowScreenRect(List(d), Row(List(d), "Reports")), 2);
  });
  Texts inReports;
  // This file exists only below "Reports", so its row proves that the double click opened the
  // folder.
  driver_.ThenWhen([&] { return Row(List(driver_), "q1.pdf") >= 0; },
                   [&](CUserDriver& d) {
                     inReports = WidgetNames(List(d));
                     x_.Key("Escape");
                   });
  driver_.ThenWhen([&] { return !driver_.ModalWindow(); }, [](CUserDriver&) {});
  EXPECT_TRUE(OpenFolderBrowser(RootText(), kBrowseOpen));   // shown, and left with Escape
  EXPECT_GE(compared, 10);
  ASSERT_EQ(seen.size(), 4u);
  // Folders come before files, and case does not count: "notes.pdf" stands before "Welcome.pdf",
  // although a capital W is smaller than n by character code. The descending order is the exact
  // reverse, folders last.
  const Texts nameUp = {"Photos", "Reports", "Budget.pdf", "notes.pdf", "Welcome.pdf"};
  const Texts nameDown = {"Welcome.pdf", "notes.pdf", "Budget.pdf", "Reports", "Photos"};
  // Newest first still keeps the folders on top, even though every file here was added after them.
  // Photos is newer than Reports, and notes.pdf is the newest file.
  const Texts newest = {"Photos", "Reports", "notes.pdf", "Budget.pdf", "Welcome.pdf"};
  const Texts oldest = {"Welcome.pdf", "Budget.pdf", "notes.pdf", "Reports", "Photos"};
  EXPECT_EQ(seen[0], (std::pair{nameUp, std::string("^--")}));
  EXPECT_EQ(seen[1], (std::pair{nameDown, std::string("v--")}));
  EXPECT_EQ(seen[2], (std::pair{newest, std::string("-v-")}));
  EXPECT_EQ(seen[3], (std::pair{oldest, std::string("-^-")}));
  EXPECT_EQ(inReports, (Texts{"..parent folder", "q1.pdf"}));
}

// ---------------------------------------------------------------- the account page

TEST_F(Gui, AccountPageIsMirroredAndItsBrowseButtonOpensTheBrowseDialogUnderARealClick) {
  PutSampleContent();
  WindowHandle main = H().MainWindow();
  // The page is a child of the main window, which has to be on the display before the page can be
  // drawn and clicked.
  windowing::ShowWindow(main, true);
  CGoogleSiteEntryPage page(unicode::Utf8ToUtf16(kEmail), kBrowseOpen);
  ASSERT_TRUE(page.Create(main));
  driver_.Drain();   // the page paints (and asks its colours) as a shown window does
  ASSERT_TRUE(windowing::gtk::WaitUntilDrawn(main));
  EXPECT_GT(ExpectMirrored(page.Window()), 5);
  Shot shot = TakeShot(main, "account-page");
  EXPECT_EQ(shot.Width(), windowing::GetClientRect(main)->Width());
  WindowHandle browse = dialogstest::Inner(windowing::FindDescendant(page.Window(), kPageBrowseButtonId));
  Rect button = InShot(main, browse);
  // Equal widths show that a window unit is one pixel of the screen, on which the region checks
  // depend.
  EXPECT_EQ(button.Width(), windowing::GetWindowRectInParent(browse)->Width());
  EXPECT_GT(shot.Colours(button), 4u);   // the button's image and face

  std::u16string caption;
  bool closed = false;
  // Queued before the click further down, since the browse dialog opens while the events of that
  // click are handled.
  driver_.ThenWhen([&] { return driver_.ModalWindow() && windowing::gtk::WaitUntilDrawn(driver_.ModalWindow()); },
                   [&](CUserDriver& d) {
                     caption = windowing::GetWindowText(d.ModalWindow());
                     ExpectMirrored(d.ModalWindow());
                     x_.Click(*windowing::gtk::WidgetScreenRect(d.FindById(d.ModalWindow(), windowing::kIdCancel)));
                   });
  // Set when the dialog is gone; it ends the wait that follows the click.
  driver_.ThenWhen([&] { return !driver_.ModalWindow(); }, [&](CUserDriver&) { closed = true; });
  x_.Click(*windowing::gtk::WidgetScreenRect(browse));
  EXPECT_TRUE(driver_.WaitUntil([&] { return closed; }, 2000));
  EXPECT_EQ(caption, u"Open");
  windowing::DestroyWindow(page.Window());
}

TEST_F(Gui, ARightToLeftAccountPageMirrorsItsWidgets) {
  HostOptions options;
  options.rightToLeft = true;
  // Replaces the left-to-right session that SetUp has already started.
  Start(options);
  WindowHandle main = H().MainWindow();
  windowing::ShowWindow(main, true);
  CGoogleSiteEntryPage page(unicode::Utf8ToUtf16(kEmail), kBrowseOpen);
  ASSERT_TRUE(page.Create(main));
  driver_.Drain();
  ASSERT_TRUE(windowing::gtk::WaitUntilDrawn(main));
  ExpectMirrored(page.Window());
  // The button that sits at the left headless sits at the right on the screen.
  WindowHandle browse = windowing::FindDescendant(page.Window(), kPageBrowseButtonId);
  Rect inPage = *windowing::GetWindowRectInParent(browse);
  Rect onScreen = *windowing::gtk::WidgetScreenRect(browse);
  Rect pageOnScreen = *windowing::gtk::WidgetScreenRect(page.Window());
  // The window keeps its unmirrored position, and the screen shows it reflected within the page. A
  // button whose left is 10 in the page must end 10 pixels before the page's right edge.
  EXPECT_EQ(pageOnScreen.right - onScreen.right, inPage.left);
  TakeShot(main, "account-page-rtl");
  windowing::DestroyWindow(page.Window());
}

// ---------------------------------------------------------------- a message box

TEST_F(Gui, AMessageBoxShowsTheHostsCaptionAndARealClickAnswersIt) {
  int answer = 0;
  WindowHandle main = H().MainWindow();
  windowing::ShowWindow(main, true);
  driver_.ThenWhen([&] { return driver_.MessageBoxWindow() && windowing::gtk::WaitUntilDrawn(driver_.MessageBoxWindow()); },
                   [&](CUserDriver& d) {
                     WindowHandle box = d.MessageBoxWindow();
                     // The box itself, its text and the two buttons already make four.
                     EXPECT_GE(ExpectMirrored(box), 4);
                     EXPECT_EQ(windowing::gtk::DescribeWidget(box)->text, u"PDF Host");
                     Shot shot = TakeShot(box, "message-box");
                     EXPECT_EQ(shot.Width(), windowing::GetClientRect(box)->Width());
                     EXPECT_GT(shot.Colours(InShot(box, windowing::GetDialogItem(box, windowing::kMessageBoxTextId))), 4u);
                     // Answers with No, whose id differs from the initial 0, so the final check
                     // cannot pass without an answer from the box.
                     x_.Click(*windowing::gtk::WidgetScreenRect(windowing::GetDialogItem(box, windowing::kIdNo)));
                   });
  driver_.ThenWhen([&] { return !driver_.MessageBoxWindow(); }, [](CUserDriver&) {});
  // Blocks until the box is answered, which is why the steps are queued first.
  answer = windowing::MessageBox(main, u"Do you want to remove this account ?", u"PDF Host",
                                 windowing::kMbYesNo | windowing::kMbIconQuestion);
  EXPECT_EQ(answer, windowing::kIdNo);
}

TEST_F(Gui, KeysTypedOnTheDisplayReachTheFocusedEdit) {
  WindowHandle main = H().MainWindow();
  windowing::ShowWindow(main, true);
  // The rectangle is left, top, right, bottom, so the edit is 200 wide and 22 high.
  WindowHandle edit = windowing::CreateWindow(windowing::kEditClass, u"", windowing::kStyleChild | windowing::kStyleVisible |
                                                                              windowing::kStyleTabStop,
                                              0, {20, 20, 220, 42}, main, 77);
  ASSERT_TRUE(windowing::gtk::WaitUntilDrawn(main));
  // The click gives the edit the focus; without it the keys would have no reason to arrive there.
  x_.Click(*windowing::gtk::WidgetScreenRect(edit));
  // Six letters and one BackSpace leave "repor", which shows that an editing key gets through as
  // well as characters.
  x_.Type("report");
  x_.Key("BackSpace");
  // The keys pass through the X server and the event loop, so the text is awaited with a time
  // limit and not read at once.
  EXPECT_TRUE(driver_.WaitUntil([&] { return windowing::GetWindowText(edit) == u"repor"; }, 2000))
      << windowing::ToUtf8(windowing::GetWindowText(edit));
  EXPECT_EQ(windowing::gtk::DescribeWidget(edit)->text, u"repor");
  windowing::DestroyWindow(edit);
}

// ---------------------------------------------------------------- the sign-in dialog

// "Copy link" in the browser sign-in's waiting dialog, clicked on the display,
// puts the address on the display's clipboard, where another program reads it.
TEST_F(Gui, CopyLinkPutsTheSignInAddressOnTheDisplaysClipboard) {
  CDlgSignInGoogleBrowser dialog;
  std::u16string url;
  // In this dialog 1004 is the control whose text is the address and 1005 is the one that copies
  // it.
  driver_.ThenWhen([&] { return driver_.ModalWindow() && driver_.FindById(driver_.ModalWindow(), 1005); },
                   [&](CUserDriver& d) {
                     WindowHandle waiting = d.ModalWindow();
                     url = windowing::GetWindowText(d.FindById(waiting, 1004));
                     ASSERT_TRUE(windowing::gtk::WaitUntilDrawn(waiting));
                     x_.Click(*windowing::gtk::WidgetScreenRect(d.FindById(waiting, 1005)));
                   });
  // The check for an empty address comes first, so an empty clipboard cannot match before the
  // first step has read the address. Cancel then ends DoModal.
  driver_.ThenWhen([&] { return !url.empty() && desktop::ClipboardText() == windowing::ToUtf8(url); },
                   [&](CUserDriver& d) { d.Click(d.FindById(d.ModalWindow(), windowing::kIdCancel)); });
  dialog.DoModal();
  ASSERT_FALSE(url.empty());
  // Asks the display's clipboard through GTK, apart from the plug-in's own reading of it. The call
  // returns a new string that must be freed with g_free, or null when there is no text.
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  ASSERT_NE(text, nullptr) << "the display's clipboard holds no text";
  EXPECT_EQ(std::string(text), windowing::ToUtf8(url));
  g_free(text);
}

TEST_F(Gui, TheSignInDialogShowsTheEmulatorsPagesInWebKitAndSignsIn) {
  // This account exists in the emulator alone and has a password, unlike the one that the fixture
  // adds to the session, so the test has to go through the sign-in pages.
  ASSERT_TRUE(emu_->CreateAccount("bob@example.com", "Bob", "correct horse"));
  H().OpenFilePage();
  auto view = [](CUserDriver& d) { return d.FindById(d.ModalWindow(), 3002); };
  // Builds a condition that holds once the view exists, has finished loading and its first form
  // has the given id. Loading is checked first, so forms are not read from a page that is still on
  // its way.
  auto pageWithForm = [&, view](const char* id) {
    return [&, view, id] {
      WindowHandle v = view(driver_);
      if (!v || browser::IsLoading(v)) return false;
      auto forms = browser::Forms(v);
      return !forms.empty() && forms[0].id == id;
    };
  };
  std::string signInUrl;
  // WebKit paints in a process of its own: the page is on the screen once
  // the view's area shows its text and fields.
  auto painted = [&, view] {
    WindowHandle v = view(driver_);
    if (!pageWithForm("signin")() || !windowing::IsWindowVisible(v)) return false;
    // Taken on each poll under the same name, so the file that remains shows the state in which
    // the page was accepted. A blank view has a single colour and keeps the wait going.
    Shot shot = TakeShot(driver_.ModalWindow(), "sign-in");
    return shot.pixbuf && shot.Colours(InShot(driver_.ModalWindow(), v)) > 8;
  };
  driver_.ThenWhen(painted, [&, view](CUserDriver& d) {
    WindowHandle dialog = d.ModalWindow();
    signInUrl = browser::CurrentUrl(view(d));
    EXPECT_EQ(browser::CurrentStatus(view(d)), 200);
    ExpectMirrored(dialog);
    EXPECT_EQ(windowing::gtk::DescribeWidget(view(d))->type, "WsPinned");
    // Submits the first form with both fields filled in; the last argument names the button and
    // its value that go along with them.
    browser::SubmitForm(view(d), 0, {{"email", "bob@example.com"}, {"password", "correct horse"}}, "signin=next");
  });
  driver_.ThenWhen(pageWithForm("consent"),
                   [view](CUserDriver& d) { browser::SubmitForm(view(d), 0, {}, "decision=allow"); });
  // Stays empty unless the step below runs, so the check at the end shows that the sign-in led on
  // to the browse dialog.
  std::string caption;
  driver_.ThenWhen([&] { return windowing::GetWindowText(driver_.ModalWindow()) == u"Open"; },
                   [&](CUserDriver& d) {
                     caption = "Open";
                     d.Click(d.FindById(d.ModalWindow(), windowing::kIdCancel));
                   });
  // Starts the whole flow. The steps queued above carry it through sign-in, consent and the browse
  // dialog before the results are checked.
  ASSERT_TRUE(H().ChooseFilePageAction("OpenAddPlaceGoogleDocs"));
  // The emulator's pages came over TLS to 127.0.0.1, trusted through its CA.
  EXPECT_EQ(signInUrl.rfind("https://127.0.0.1:", 0), 0u) << signInUrl;
  EXPECT_EQ(caption, "Open");
  GetSiteRegistry().SetSiteType(kSiteTypeGoogleDrive);
  // Stored data for this address shows that the sign-in was kept and not merely displayed.
  EXPECT_FALSE(GetSiteRegistry().GetSiteData(u"bob@example.com").empty());
}

}  // namespace
