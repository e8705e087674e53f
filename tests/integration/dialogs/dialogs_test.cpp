// The account page and the browse dialog as a user meets them: the reference
// host draws their controls, cloud-emulator on 127.0.0.1 holds the account's
// Drive, and the window system's user driver clicks, types and reads.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "dialogs_support.h"
#include "emulator_harness.h"
#include "emu_fault.h"
#include "http/http_request.h"
#include "http/retry_policy.h"
#include "registry/doc_store_site_info_registry.h"
#include "registry/registry_clock.h"
#include "resources/dialog_templates.h"
#include "services/google_token_cmd.h"
#include "ui/add_google_account.h"
#include "services/google_drive_app.h"
#include "base/plugin_context.h"
#include "ui/browse_strategies.h"
#include "ui/google_drive_site_browse_dlg.h"
#include "ui/google_site_entry_page.h"
#include "unicode/utf.h"
#include "windowing/testing/user_driver.h"

namespace {

using dialogstest::ColumnTexts;
using dialogstest::Inner;
using dialogstest::SortArrows;
using drivetest::CEmulatorHarness;
using windowing::WindowHandle;
using windowing::testing::CUserDriver;
using Texts = std::vector<std::string>;

constexpr const char* kEmail = "ann@example.com";
// Borrowed from the environment below, which owns the emulator. It is null outside the run of the
// tests, so the fixture asserts it before use. One emulator serves the whole program, and Start
// resets it for a fresh beginning.
CEmulatorHarness* g_emulator = nullptr;

// Starts the emulator once, before the first test, and stops it after the last. If it does not
// run, the assertion fails in SetUp and g_emulator stays null.
class EmulatorEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Dates in a fixed zone, written ISO-style, whatever the machine's settings.
    setenv("TZ", "Asia/Tokyo", 1);
    // LC_ALL overrides the other locale variables, so this one setting is enough.
    setenv("LC_ALL", "C", 1);
    // Makes the C library take up the TZ set above before any date is converted.
    tzset();
    emulator_ = std::make_unique<CEmulatorHarness>();
    ASSERT_TRUE(emulator_->Running()) << emulator_->Error();
    dialogstest::PointPluginAt(*emulator_);
    g_emulator = emulator_.get();
  }
  void TearDown() override {
    // Cleared before the emulator is destroyed, so the pointer does not outlive what it points to.
    g_emulator = nullptr;
    emulator_.reset();
  }

 private:
  std::unique_ptr<CEmulatorHarness> emulator_;
};

// The call must run before the tests start, hence a namespace-scope initialiser; the constant
// itself is only its carrier. GoogleTest takes ownership of the environment and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new EmulatorEnvironment);

// "2026-12-22T19:30:05.123Z" shown in Tokyo (UTC+9) as the C locale writes it.
std::string TokyoText(const std::string& rfc3339) {
  // Zeroed, because the scan fills six fields and timegm reads the structure as a whole.
  struct tm t {};
  // The scan stops after the seconds, so a fraction and the closing "Z" are ignored. Text with
  // fewer than six numbers gives "?", which then fails the caller's comparison instead of passing
  // as a date.
  if (sscanf(rfc3339.c_str(), "%d-%d-%dT%d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
             &t.tm_sec) != 6)
    return "?";
  // struct tm counts years from 1900 and months from 0: 2026 becomes 126, and December becomes 11.
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  // timegm reads the fields as UTC whatever TZ says, and nine hours are then added by hand. The
  // expected text therefore does not depend on the zone handling under test. 19:30:05 on 22
  // December becomes 04:30:05 on the 23rd.
  time_t utc = timegm(&t) + 9 * 3600;
  struct tm local {};
  // The nine hours are already in the value, so it is split as UTC; localtime_r would add the zone
  // a second time.
  gmtime_r(&utc, &local);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Gives an empty string for text that does not parse, for a missing member and for one that is not
// a string: cJSON's lookup, type check and delete all accept null. The name must match in case.
std::string JsonMember(const std::string& json, const std::string& name) {
  cJSON* root = cJSON_Parse(json.c_str());
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, name.c_str());
  // Copied out before the tree is deleted, since valuestring belongs to the tree.
  std::string out = cJSON_IsString(item) ? item->valuestring : "";
  cJSON_Delete(root);
  return out;
}

// What the dialog handed its strategy.
struct Handed {
  // Each entry also ends in "(linked)" or "(no link)", telling whether the dialog passed a folder
  // link.
  std::vector<std::string> opened;   // "title in folder title"
  std::vector<std::string> selected;
  std::shared_ptr<CGSaveAsStrategy> saveAs;  // outlives its dialog, to be read afterwards
};
// Points at the running fixture's handed_. The strategies are built with nothing but their dialog,
// so they reach the test's record through this pointer. Start sets it, and TearDown clears it
// after removing the factory.
Handed* g_handed = nullptr;

// Stands in for the open strategy in kBrowseOpen dialogs and notes what it is given, so that a
// test can tell which files the dialog passed on and in which order.
class CRecordingOpenStrategy : public CGOpenStrategy {
 public:
  using CGOpenStrategy::CGOpenStrategy;
  void OpenFile(const DocStoreFileInfo& entry, const std::u16string& folderTitle,
                const std::u16string& folderLink) override {
    g_handed->opened.push_back(unicode::Utf16ToUtf8(entry.title) + " in " + unicode::Utf16ToUtf8(folderTitle) + " " +
                               (folderLink.empty() ? "(no link)" : "(linked)"));
    // Goes on to the real strategy after recording, so the dialog runs the same course as without
    // the recorder.
    CGOpenStrategy::OpenFile(entry, folderTitle, folderLink);
  }
  void SelectFile(const DocStoreFileInfo& entry) override { g_handed->selected.push_back(unicode::Utf16ToUtf8(entry.title)); }
};

// A host document for Save As: 20/24 and 26/27 answer with one file path.
PhDocument FakeActiveDocument() { return reinterpret_cast<PhDocument>(0x1); }
// The caller passes a host string to be filled, so the path is written through the host's own
// service 18/11, looked up on the current host, and not by touching the handle.
int FakeDocumentPath(PhDocument, PhWideString path) {
  // The name holds "%3F" on purpose. If the plug-in decoded the path as a URL, the name box would
  // show a question mark, and the Save As test would fail.
  const PhWChar text[] = u"/home/ann/Documents/Quarterly 50%3F.pdf";
  reinterpret_cast<PhSvc_18_11>(CurrentHost().Services().Find(18, 11))(path, text);
  return 1;
}

// Each test gets a new host session on a reset emulator, with kEmail signed in. Tests that loop
// over cases call Start and TearDown themselves for each case, so both must stand being called
// more than once. Such restarts leave handed_, ids_ and modified_ as they are; PutSampleContent
// overwrites the map entries by title.
class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override { Start({}); }
  // The order matters: the emulator is reset first, then the session is built against it, then the
  // account is added to both. AddAccount also fills rootId_, the real id behind the alias "root".
  void Start(HostOptions options) {
    ASSERT_NE(g_emulator, nullptr);
    emu_ = g_emulator;
    ASSERT_TRUE(emu_->Reset());
    // The old session goes first. Assigning alone would build the new host while the old one is
    // still alive, because make_unique runs before the assignment releases the old object.
    session_.reset();
    session_ = std::make_unique<dialogstest::CDialogsSession>(*emu_, std::move(options));
    ASSERT_TRUE(session_->Ready());
    ASSERT_FALSE(session_->AddAccount(kEmail, "Ann", &rootId_).empty());
    g_handed = &handed_;
    // Save As dialogs keep the real strategy, with a second owner in the fixture, because its
    // chosenName and chosenFolder are read after the dialog is gone. Any other mode gets the
    // recording strategy.
    CGoogleDriveSiteBrowseDlg::SetStrategyFactory(
        [](CGoogleDriveSiteBrowseDlg* dialog, BrowseMode mode) -> std::shared_ptr<CBrowseGoogleSiteStrategy> {
          if (mode == kBrowseSaveAs) {
            auto s = std::make_shared<CGSaveAsStrategy>(dialog);
            g_handed->saveAs = s;
            return s;
          }
          return std::make_shared<CRecordingOpenStrategy>(dialog);
        });
  }
  // Checks for leftovers as well as cleaning up. After a test that called it itself, GoogleTest
  // calls it once more; session_ is then null and the host checks are skipped.
  void TearDown() override {
    CGoogleDriveSiteBrowseDlg::SetStrategyFactory(nullptr);
    // The account page tests install a clock that captures the fixture, so it must be gone before
    // the fixture is destroyed.
    SetRegistryClock(nullptr);
    // The driver collects what went wrong in its steps, such as a control it could not click.
    // Without this check a test could pass although a step had failed.
    EXPECT_TRUE(driver_.Failures().empty()) << driver_.FailureText();
    if (session_) {
      // Every host string, bitmap and drawn control the dialogs took is given back.
      SharedRequestHolder().Reset();
      // Unloading comes before the counts, so objects the plug-in keeps until it is unloaded do
      // not count as left behind.
      session_->HostApp().UnloadPlugin();
      EXPECT_EQ(session_->HostApp().Objects().LiveCount(), 0u);
      EXPECT_EQ(session_->HostApp().Objects().badHandles, 0);
      session_.reset();
    }
    g_handed = nullptr;
  }

  // Valid between Start and TearDown; outside them session_ is null.
  Host& H() { return session_->HostApp(); }

  // The sample account: two folders and four files at the root, each a
  // minute newer than the one before, and two levels below "Reports".
  void PutSampleContent() {
    // LastPutJson describes the latest upload, so the date must be read before the next item is
    // put. The clock then moves on by a minute, which gives the items distinct dates and the sort
    // by date a single right answer.
    auto put = [&](const std::string& title, const std::string& bytes, const std::string& parent,
                   const std::string& mime) {
      std::string id = emu_->PutFile(kEmail, title, bytes, parent, mime);
      modified_[title] = JsonMember(emu_->LastPutJson(), "modifiedDate");
      ids_[title] = id;
      emu_->AdvanceClock(60);
      return id;
    };
    auto folder = [&](const std::string& title, const std::string& parent) {
      std::string id = emu_->PutFolder(kEmail, title, parent);
      modified_[title] = JsonMember(emu_->LastPutJson(), "modifiedDate");
      ids_[title] = id;
      emu_->AdvanceClock(60);
      return id;
    };
    std::string reports = folder("Reports", "root");
    folder("Photos", "root");
    // The four sizes differ, so the order by size is definite. "Budget.PDF" has an upper-case
    // extension and a general MIME type: filters and icons have to go by the extension, whatever
    // its case.
    put("Welcome.pdf", std::string(3000, 'w'), "root", "application/pdf");
    put("notes.txt", std::string(10, 'n'), "root", "text/plain");
    put("slides.ppdf", std::string(1500, 's'), "root", "application/octet-stream");
    put("Budget.PDF", std::string(5000, 'b'), "root", "application/octet-stream");
    std::string archive = folder("Archive", reports);
    put("q1.pdf", std::string(2048, 'q'), reports, "application/pdf");
    put("old.pdf", std::string(1, 'o'), archive, "application/pdf");
    // Empties the log, so that RequestsTo counts what the dialog sends and not the setting up.
    emu_->ClearRequests();
  }

  // The service refuses files.list (as for a scope without it): the dialog
  // lists by children and one record per child.
  void RefuseFileList(int status = 403) {
    ASSERT_TRUE(emu_->InjectFault(drivetest::CEmuFault::On("GET", "/drive/v2/files").Status(status).Reason("insufficientPermissions").Count(100000)));
  }
  // How many requests of the emulator's log went to paths matching `prefix`
  // (exactly "/drive/v2/files" when `exact`).
  int RequestsTo(const std::string& prefix, bool exact = false) {
    // A prefix ending in a slash leaves the listing out: "/drive/v2/files/" matches one file's
    // record and a folder's children, but not "/drive/v2/files" itself. Without the slash and
    // without `exact`, all three are counted.
    int n = 0;
    for (const auto& r : emu_->Requests())
      n += exact ? r.path == prefix : r.path.rfind(prefix, 0) == 0;
    return n;
  }

  // OpenFolderBrowser takes one text: the folder's link, a space, then the account's refresh
  // token, which is what GetSiteData returns here.
  std::u16string RootText() {
    return session_->FileLink("root") + u" " + GetSiteRegistry().GetSiteData(unicode::Utf8ToUtf16(kEmail));
  }

  std::string Dump(WindowHandle w) { return windowing::DumpWindowTree(w); }

  std::vector<std::string> MessageTexts() {
    std::vector<std::string> out;
    for (const auto& box : H().Boxes().Shown()) out.push_back(unicode::Utf16ToUtf8(box.text));
    return out;
  }

  // Picks the progress lines out of the host's trace and cuts the ten characters of "progress: ",
  // leaving the text a user would see.
  std::vector<std::string> ProgressTexts() {
    std::vector<std::string> out;
    for (const std::string& line : H().Trace())
      if (line.rfind("progress: ", 0) == 0) out.push_back(line.substr(10));
    return out;
  }

  // The browse dialog of the driver's innermost modal loop, and its list.
  WindowHandle Dlg(CUserDriver& d) { return d.ModalWindow(); }
  // Looked up afresh on each call, so a step finds the list of whichever dialog is innermost when
  // the step runs.
  WindowHandle List(CUserDriver& d) { return d.FindById(d.ModalWindow(), kBrowseListId); }
  // Finds the row by its name at the moment of the call. Sorting, filtering or loading moves rows,
  // so a result must not be kept across those. A missing name fails the test and gives -1.
  int Row(CUserDriver& d, const std::string& title) {
    Texts names = ColumnTexts(List(d), 0);
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == title) return static_cast<int>(i);
    ADD_FAILURE() << "no row " << title;
    return -1;
  }

  CEmulatorHarness* emu_ = nullptr;
  std::unique_ptr<dialogstest::CDialogsSession> session_;
  // Holds the queued steps. They are queued before the call that opens a dialog, because that call
  // does not return until the dialog closes; the steps run in order inside its modal loop, and the
  // last one must end the dialog.
  CUserDriver driver_;
  Handed handed_;
  // The modifiedDate of each sample item as the emulator wrote it, by title. Titles are the keys
  // here and in ids_, so sample items need different names.
  std::map<std::string, std::string> modified_;
  std::map<std::string, std::string> ids_;
  std::string rootId_;
};

// ---------------------------------------------------------------- the browse dialog

TEST_F(Dialogs, RootShowsNamesDatesSizesAndIconsSortedByEveryColumn) {
  PutSampleContent();
  std::string dump;
  // The names from top to bottom with the header arrows, one pair per view.
  std::vector<std::pair<Texts, std::string>> orders;
  auto record = [&](CUserDriver& d) { orders.push_back({ColumnTexts(List(d), 0), SortArrows(List(d))}); };
  driver_.Then([&](CUserDriver& d) {
    dump = Dump(Dlg(d));
    record(d);
    d.ClickColumnHeader(List(d), 0);
  });
  // Each step records the outcome of the click before it and then clicks again. The first step and
  // the last one add a view each, so five columns here give seven views. `column` is captured by
  // value because the loop has ended by the time the steps run.
  for (int column : {0, 1, 1, 2, 2}) driver_.Then([&, column](CUserDriver& d) {
    record(d);
    d.ClickColumnHeader(List(d), column);
  });
  driver_.Then([&](CUserDriver& d) {
    record(d);
    d.Click(d.FindById(Dlg(d), windowing::kIdCancel));
  });
  // All the queued steps run inside this call. It returns true because the dialog was shown, even
  // though the user left it with Cancel.
  EXPECT_TRUE(OpenFolderBrowser(RootText(), kBrowseOpen));
  // An assertion and not an expectation, since the code below indexes all seven.
  ASSERT_EQ(orders.size(), 7u);

  // Rows: names, dates in the test's zone, sizes for files only, an icon per type.
  EXPECT_NE(dump.find("row 0 [selected focused] image 1 (folder): \"Photos\" | \"" + TokyoText(modified_["Photos"]) +
                      "\" | \"\""),
            std::string::npos)
      << dump;
  // 3000 bytes are 2.93 times 1024 and show as "3 KB"; the 5000 bytes of Budget.PDF are 4.88 times
  // 1024 and show as "5 KB".
  EXPECT_NE(dump.find("(icon .pdf): \"Welcome.pdf\" | \"" + TokyoText(modified_["Welcome.pdf"]) + "\" | \"3 KB\""),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("(icon .txt): \"notes.txt\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"Budget.PDF\" | \"" + TokyoText(modified_["Budget.PDF"]) + "\" | \"5 KB\""),
            std::string::npos);
  EXPECT_NE(dump.find("columns: \"Name\" 235 ^ | \"Date modified\" 150 | \"Size\" 100"), std::string::npos) << dump;
  EXPECT_NE(dump.find("host label: image 4011 24x24"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Static #3010 \"Google Drive\""), std::string::npos) << dump;

  // Folders come first, and case is ignored: by character codes "Welcome.pdf" would stand before
  // "notes.txt".
  const Texts nameUp = {"Photos", "Reports", "Budget.PDF", "notes.txt", "slides.ppdf", "Welcome.pdf"};
  // Turning the direction round reverses the whole list, so the folders move to the end.
  const Texts nameDown = {"Welcome.pdf", "slides.ppdf", "notes.txt", "Budget.PDF", "Reports", "Photos"};
  // The first click on the date column puts the newest on top. The folders are older than all four
  // files but still lead, with Photos before Reports because it was made a minute later.
  const Texts newest = {"Photos", "Reports", "Budget.PDF", "slides.ppdf", "notes.txt", "Welcome.pdf"};
  const Texts oldest = {"Welcome.pdf", "notes.txt", "slides.ppdf", "Budget.PDF", "Reports", "Photos"};
  EXPECT_EQ(orders[0], (std::pair{nameUp, std::string("^--")}));
  EXPECT_EQ(orders[1], (std::pair{nameDown, std::string("v--")}));
  EXPECT_EQ(orders[2], (std::pair{nameUp, std::string("^--")}));
  EXPECT_EQ(orders[3], (std::pair{newest, std::string("-v-")}));
  EXPECT_EQ(orders[4], (std::pair{oldest, std::string("-^-")}));
  // By size, folders keep their own order; files smallest first, then largest first.
  EXPECT_EQ(orders[5].second, "--^");
  // Skips the two folders at the top, whose order among themselves is not checked. The sizes run
  // 10, 1500, 3000, 5000.
  EXPECT_EQ(Texts(orders[5].first.begin() + 2, orders[5].first.end()),
            (Texts{"notes.txt", "slides.ppdf", "Welcome.pdf", "Budget.PDF"}));
  EXPECT_EQ(orders[6].second, "--v");
  // With the largest first the folders are at the bottom, so the files are the first four rows.
  EXPECT_EQ(Texts(orders[6].first.begin(), orders[6].first.begin() + 4),
            (Texts{"Budget.PDF", "Welcome.pdf", "slides.ppdf", "notes.txt"}));
  EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(Dialogs, GoesDownTwoFoldersAndBackUp) {
  PutSampleContent();
  std::vector<Texts> seen;
  driver_.Then([&](CUserDriver& d) { d.DoubleClickItem(List(d), Row(d, "Reports")); });
  driver_.Then([&](CUserDriver& d) {
    seen.push_back(ColumnTexts(List(d), 0));
    d.DoubleClickItem(List(d), Row(d, "Archive"));
  });
  driver_.Then([&](CUserDriver& d) {
    seen.push_back(ColumnTexts(List(d), 0));
    // Row 0 of a folder below the root is the parent entry, so this goes one level up.
    d.DoubleClickItem(List(d), 0);
  });
  driver_.Then([&](CUserDriver& d) {
    seen.push_back(ColumnTexts(List(d), 0));
    d.DoubleClickItem(List(d), 0);
  });
  driver_.Then([&](CUserDriver& d) {
    seen.push_back(ColumnTexts(List(d), 0));
    d.PressEscape();
  });
  EXPECT_TRUE(OpenFolderBrowser(RootText(), kBrowseOpen));
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], (Texts{"..parent folder", "Archive", "q1.pdf"}));
  EXPECT_EQ(seen[1], (Texts{"..parent folder", "old.pdf"}));
  EXPECT_EQ(seen[2], (Texts{"..parent folder", "Archive", "q1.pdf"}));
  // Back at the root there is no parent row, and the list equals the first view.
  EXPECT_EQ(seen[3], (Texts{"Photos", "Reports", "Budget.PDF", "notes.txt", "slides.ppdf", "Welcome.pdf"}));
  // Each step names the folder it goes to, the way back included.
  EXPECT_EQ(ProgressTexts(), (Texts{"Loading 'My Drive'", "Loading 'Reports'", "Loading 'Archive'",
                                    "Loading 'Reports'", "Loading 'My Drive'"}));
}

TEST_F(Dialogs, FiltersPdfAndPpdfButKeepsFolders) {
  PutSampleContent();
  std::vector<Texts> seen;
  // Items of the file type box are picked by position: 1 keeps the .pdf files and 2 the .ppdf
  // files. Each step reads the effect of the pick before it.
  driver_.Then([&](CUserDriver& d) { d.PickComboItem(d.FindById(Dlg(d), kBrowseFileTypeBoxId), 1); });
  driver_.Then([&](CUserDriver& d) {
    seen.push_back(ColumnTexts(List(d), 0));
    d.PickComboItem(d.FindById(Dlg(d), kBrowseFileTypeBoxId), 2);
  });
  driver_.Then([&](CUserDriver& d) {
    seen.push_back(ColumnTexts(List(d), 0));
    d.PressEscape();
  });
  EXPECT_TRUE(OpenFolderBrowser(RootText(), kBrowseOpen));
  ASSERT_EQ(seen.size(), 2u);
  // "Budget.PDF" passes in spite of its capitals and its general MIME type. "slides.ppdf" ends in
  // the letters "pdf" but is left out, so the match includes the dot.
  EXPECT_EQ(seen[0], (Texts{"Photos", "Reports", "Budget.PDF", "Welcome.pdf"}));
  EXPECT_EQ(seen[1], (Texts{"Photos", "Reports", "slides.ppdf"}));
}

TEST_F(Dialogs, ChoosingDocumentsHandsThemToTheStrategy) {
  PutSampleContent();
  // A text file is refused and the dialog stays; a PDF and a folder together only focus the list.
  driver_.Then([&](CUserDriver& d) { d.DoubleClickItem(List(d), Row(d, "notes.txt")); });
  driver_.Then([&](CUserDriver& d) {
    EXPECT_EQ(MessageTexts(), (Texts{"This file could not be opened as it is not a pdf file."}));
    // Enter on this mixed selection neither opens the file nor enters the folder. The next step
    // finds the same dialog, nothing opened, and the focus on the list.
    d.SelectItems(List(d), {Row(d, "Reports"), Row(d, "Welcome.pdf")});
    d.PressEnter();
  });
  driver_.Then([&](CUserDriver& d) {
    EXPECT_TRUE(handed_.opened.empty());
    EXPECT_EQ(windowing::GetFocus(), List(d));
    d.SelectItems(List(d), {Row(d, "Welcome.pdf"), Row(d, "Budget.PDF")});
    d.PressEnter();
  });
  // No step cancels the dialog; handing over the two documents is what closes it.
  EXPECT_TRUE(OpenFolderBrowser(RootText(), kBrowseOpen));
    // Several files open one after the other, in the list's order.
  EXPECT_EQ(handed_.opened, (Texts{"Budget.PDF in My Drive (linked)", "Welcome.pdf in My Drive (linked)"}));
  // The first entry comes from the mixed selection, where the folder is not reported, and the
  // other two from the last one. These follow the order of selecting, while the files open in the
  // order of the list.
  EXPECT_EQ(handed_.selected, (Texts{"Welcome.pdf", "Welcome.pdf", "Budget.PDF"}));
  // The refused text file accounts for the single box; the mixed selection shows none.
  ASSERT_EQ(H().Boxes().Shown().size(), 1u);
  EXPECT_EQ(H().Boxes().Shown()[0].style, 0x40);
}

TEST_F(Dialogs, InputDuringAFolderLoadIsNotTakenAndTheListStaysSound) {
  PutSampleContent();
  std::string during;
  Texts after;
  std::string arrows;
  driver_.Then([&](CUserDriver& d) {
    // All queued at once: each request of the load lets one of them through.
    WindowHandle list = List(d);
    // Both row numbers in this step are taken from the root's list, before the queued input is
    // handled. If the later clicks were taken, they would sort by date or open a document.
    d.DoubleClickItem(list, Row(d, "Reports"));
    d.ClickColumnHeader(list, 1);
    d.DoubleClickItem(list, Row(d, "Welcome.pdf"));
    d.PressEnter();
  });
  driver_.Then([&](CUserDriver& d) {
    after = ColumnTexts(List(d), 0);
    arrows = SortArrows(List(d));
    d.PressEscape();
  });
  EXPECT_TRUE(OpenFolderBrowser(RootText(), kBrowseOpen));
  EXPECT_EQ(after, (Texts{"..parent folder", "Archive", "q1.pdf"}));
  // Still sorted by name, so the click on the date column was dropped and not merely delayed until
  // the load ended.
  EXPECT_EQ(arrows, "^--");
  EXPECT_TRUE(handed_.opened.empty());
}

TEST_F(Dialogs, AFolderThatIsGoneShowsTheDeletedMessageAndNoDialog) {
  // One item that exists in the trash, made here, and one id that does not exist at all must look
  // the same to the user.
  std::string trashed = emu_->PostJson("/_emulator/files", std::string("{\"owner\":\"") + kEmail +
                                                               "\",\"title\":\"Old\",\"folder\":true,\"trashed\":true}")
                            .body;
  for (const std::u16string& link : {session_->FileLink(JsonMember(trashed, "id")), session_->FileLink("nosuchid")}) {
    // Cleared so that the second link is judged by its own message.
    H().Boxes().Clear();
    std::u16string text = link + u" " + GetSiteRegistry().GetSiteData(unicode::Utf8ToUtf16(kEmail));
    // No step is queued, so the call has to return by itself.
    EXPECT_FALSE(OpenFolderBrowser(text, kBrowseOpen)) << unicode::Utf16ToUtf8(link);
    EXPECT_EQ(MessageTexts(), (Texts{"This folder has been deleted."}));
    EXPECT_EQ(H().Boxes().Shown()[0].style, 0x10);
  }
  EXPECT_EQ(driver_.PendingSteps(), 0u);
}

TEST_F(Dialogs, AFailedTokenRenewalOpensNothing) {
  // The word after the space takes the refresh token's place, so renewing the access token fails
  // before any folder is loaded.
  EXPECT_FALSE(OpenFolderBrowser(session_->FileLink("root") + u" not-a-refresh-token", kBrowseOpen));
  // The token request told the user; the folder was never asked for.
  EXPECT_EQ(H().Boxes().Shown().size(), 1u);
  for (const auto& r : emu_->Requests()) EXPECT_EQ(r.path.find("/drive/"), std::string::npos) << r.path;
}

TEST_F(Dialogs, AChildWhoseRecordFailsIsLeftOutSilently) {
  PutSampleContent();
  // Needed to reach the case at all: files.list brings all the records in pages, and single
  // records are requested only when it is refused.
  RefuseFileList();
  // Five failures use up the tries for one request, so the record is still missing after the last
  // of them.
  ASSERT_TRUE(emu_->InjectFault(drivetest::CEmuFault::On("*", "/drive/v2/files/" + ids_["notes.txt"]).Status(500).Count(5)));
  Texts rows;
  driver_.Then([&](CUserDriver& d) {
    rows = ColumnTexts(List(d), 0);
    d.PressEscape();
  });
  EXPECT_TRUE(OpenFolderBrowser(RootText(), kBrowseOpen));
  EXPECT_EQ(rows, (Texts{"Photos", "Reports", "Budget.PDF", "slides.ppdf", "Welcome.pdf"}));
  EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(Dialogs, AFolderThatCannotBeListedEndsTheDialogWithResult3) {
  struct Case {
    const char* what;
    int refusal;             // 0: files.list answers
    const char* faultPath;   // "%s": the Reports folder's id
  } cases[] = {
      {"a page of files.list fails", 0, "/drive/v2/files"},
      {"the children of the fallback fail", 403, "/drive/v2/files/%s/children"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start({});
    PutSampleContent();
    OAuthToken& token = GetGoogleDriveApp().currentToken;
    // These dialogs are built directly and not through OpenFolderBrowser, so the test must fetch
    // the access token itself. It goes into the application's current token.
    ASSERT_TRUE(RefreshGoogleAccessToken(GetSiteRegistry().GetSiteData(unicode::Utf8ToUtf16(kEmail)), token));
    std::u16string root = session_->FileLink(rootId_);
    {
      // Built by hand so the test can read the result of DoModal and the listing afterwards. The
      // inner scope destroys the dialog before TearDown unloads the plug-in and counts what is
      // left.
      CGoogleDriveSiteBrowseDlg dialog(root, kBrowseOpen);
      ASSERT_TRUE(dialog.LoadFolder(root, u"My Drive", false));
      // Set after the root has loaded through files.list, so the refusal meets the Reports folder
      // alone.
      if (c.refusal) RefuseFileList(c.refusal);
      std::string path = c.faultPath;
      // Puts the folder's id where the path has "%s"; a path without it is used as it stands.
      if (size_t at = path.find("%s"); at != std::string::npos) path.replace(at, 2, ids_["Reports"]);
      // Armed once the root is shown, so the failure is the folder's.
      driver_.Then([&, path](CUserDriver& d) {
        EXPECT_TRUE(emu_->InjectFault(drivetest::CEmuFault::On("GET", path).Status(500).Count(5)));
        d.DoubleClickItem(List(d), Row(d, "Reports"));
      });
      EXPECT_EQ(dialog.DoModal(), kBrowseFolderFailed);
      // The listing request told the user once; the dialog added nothing.
      EXPECT_EQ(H().Boxes().Shown().size(), 1u);
      // Two folders and four files. The failed load must not have replaced or emptied what was
      // shown.
      EXPECT_EQ(dialog.Listing().size(), 6u) << "the root's listing stays";
    }
    // Closes this case with all the leak checks, so that a leak is reported under its own trace
    // text.
    TearDown();
  }
}

// Only a refusal (400, 403) switches to the children; an expired token (a
// 401 even after the token was renewed once), a server failure or a lost
// connection is the folder's failure, told once.
TEST_F(Dialogs, OnlyARefusedListingFallsBackToTheChildren) {
  struct Case {
    // Has neither method nor path yet; the loop adds both, working on a copy of the case.
    drivetest::CEmuFault fault;
    bool fallsBack;
    int listRequests;  // files.list requests: two where the token was renewed in between
  } cases[] = {
      {drivetest::CEmuFault().Status(403).Reason("insufficientPermissions"), true, 1},
      {drivetest::CEmuFault().Status(400), true, 1},
      {drivetest::CEmuFault().Status(401).Count(2), false, 2},
      {drivetest::CEmuFault().Status(500).Count(5), false, 5},  // tried again until the tries are used up
      {drivetest::CEmuFault().Status(403).Reason("rateLimitExceeded").Count(5), false, 5},  // a limit, not a refusal
      {drivetest::CEmuFault().TruncateAfter(10), false, 1},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.fault.Json());
    Start({});
    PutSampleContent();
    ASSERT_TRUE(emu_->InjectFault(c.fault.Method("GET").Path("/drive/v2/files")));
    Texts rows;
    // A step is queued only where a dialog will open. In the other cases it would stay in the
    // queue and act on a later dialog.
    if (c.fallsBack)
      driver_.Then([&](CUserDriver& d) {
        rows = ColumnTexts(List(d), 0);
        d.PressEscape();
      });
    EXPECT_EQ(OpenFolderBrowser(RootText(), kBrowseOpen), c.fallsBack);
    // The exact match keeps the children and the records out of this count.
    EXPECT_EQ(RequestsTo("/drive/v2/files", true), c.listRequests);
    // The text names the folder by the alias "root", but the children are requested under the real
    // id.
    EXPECT_EQ(RequestsTo("/drive/v2/files/" + rootId_ + "/children"), c.fallsBack ? 1 : 0);
    if (c.fallsBack) {
      EXPECT_EQ(rows, (Texts{"Photos", "Reports", "Budget.PDF", "notes.txt", "slides.ppdf", "Welcome.pdf"}));
      EXPECT_TRUE(MessageTexts().empty());
    } else {
      EXPECT_EQ(MessageTexts().size(), 1u);
    }
    TearDown();
  }
}

// The same folders through files.list and through the children (refused
// with 403, then with 400): the same window tree after every sort, and far
// fewer requests for the first.
TEST_F(Dialogs, PagedAndPerChildListingsShowTheSameDialog) {
  PutSampleContent();
  // A trashed file at the root, which neither listing shows.
  emu_->PostJson("/_emulator/files", std::string("{\"owner\":\"") + kEmail + "\",\"title\":\"gone.pdf\",\"parent\":\"" +
                                         rootId_ + "\",\"trashed\":true}");
  // The empty name stands for the root. Photos has no items, which covers the empty list.
  for (const char* folder : {"", "Reports", "Archive", "Photos"}) {
    // The views of the run through files.list. That run must come first in the inner loop, because
    // the refused runs are compared with it.
    std::vector<std::string> paged;
    for (int refusal : {0, 403, 400}) {
      SCOPED_TRACE(std::string(folder) + " refusal " + std::to_string(refusal));
      emu_->ClearRequests();
      if (refusal) {
        ASSERT_TRUE(emu_->InjectFault(drivetest::CEmuFault::On("GET", "/drive/v2/files").Status(refusal).Reason("insufficientPermissions")));
      }
      // Six whole-window dumps: one on opening, then one after each of the clicks on columns 0, 1,
      // 1, 2 and 2.
      std::vector<std::string> seen;
      auto record = [&](CUserDriver& d) { seen.push_back(Dump(Dlg(d))); };
      driver_.Then([&](CUserDriver& d) {
        record(d);
        d.ClickColumnHeader(List(d), 0);
      });
      for (int column : {1, 1, 2, 2}) driver_.Then([&, column](CUserDriver& d) {
        record(d);
        d.ClickColumnHeader(List(d), column);
      });
      driver_.Then([&](CUserDriver& d) {
        record(d);
        d.PressEscape();
      });
      std::u16string text = session_->FileLink(*folder ? ids_[folder] : "root") + u" " +
                            GetSiteRegistry().GetSiteData(unicode::Utf8ToUtf16(kEmail));
      EXPECT_TRUE(OpenFolderBrowser(text, kBrowseOpen));
      ASSERT_EQ(seen.size(), 6u);
      EXPECT_EQ(seen[0].find("gone.pdf"), std::string::npos);
      EXPECT_TRUE(MessageTexts().empty());
      if (!refusal) {
        EXPECT_EQ(RequestsTo("/drive/v2/files", true), 1);
        EXPECT_EQ(RequestsTo("/drive/v2/files/"), 1) << "the folder's own record only";
        paged = seen;
      } else {
        // The folder's record and its children make two requests, and each child adds one. An
        // empty Photos therefore sends more than 1, while Archive with its single file sends at
        // least 3, which is more than 2.
        EXPECT_GT(RequestsTo("/drive/v2/files/"), *folder && std::string(folder) == "Photos" ? 1 : 2)
            << "children, then one record per child";
        for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], paged[i]) << "view " << i;
      }
    }
  }
}

// A folder of 2500 items: three pages of at most 1000 records, the bar
// moving at each page, and every item listed.
TEST_F(Dialogs, ALargeFolderListsInPagesWithTheBarMovingPerPage) {
  std::string big = emu_->PutFolder(kEmail, "Big");
  // One request with a count makes all 2500 files, which is far quicker than uploading them
  // singly.
  ASSERT_EQ(emu_->PostJson("/_emulator/files", std::string("{\"owner\":\"") + kEmail +
                                                   "\",\"title\":\"n.pdf\",\"parent\":\"" + big + "\",\"count\":2500}")
                .status,
            201);
  emu_->ClearRequests();
  OAuthToken& token = GetGoogleDriveApp().currentToken;
  ASSERT_TRUE(RefreshGoogleAccessToken(GetSiteRegistry().GetSiteData(unicode::Utf8ToUtf16(kEmail)), token));
  CGoogleDriveSiteBrowseDlg dialog(session_->FileLink(big), kBrowseOpen);
  // Marks the end of the call log before the load, so progress calls made earlier are not read as
  // this load's.
  size_t from = H().Log().Calls().size();
  // Loads without DoModal: the listing and the bar can be checked with no modal loop and no driver
  // steps.
  ASSERT_TRUE(dialog.LoadFolder(session_->FileLink(big), u"Big", false));
  EXPECT_EQ(dialog.Listing().size(), 2500u);
  // 2500 items at 1000 a page make pages of 1000, 1000 and 500.
  EXPECT_EQ(RequestsTo("/drive/v2/files", true), 3);
  for (const auto& r : emu_->Requests()) {
    if (r.path != "/drive/v2/files") continue;
    EXPECT_NE(r.query.find("maxResults=1000"), std::string::npos) << r.query;
    EXPECT_NE(r.query.find("fields="), std::string::npos) << r.query;
  }
  std::vector<std::string> positions;
  const auto& calls = H().Log().Calls();
  // The bar's position is the last argument of each 22/3 call, the text after the last space.
  for (size_t i = from; i < calls.size(); ++i)
    if (calls[i].Name() == "22/3") positions.push_back(calls[i].arguments.substr(calls[i].arguments.rfind(' ') + 1));
  // From 20 each page takes half of what is left to 100: 60, 80, 90. The bar can thus move without
  // the total being known and does not reach 100 before the end.
  EXPECT_EQ(positions, (std::vector<std::string>{"10", "20", "60", "80", "90", "100"}))
      << "two steps before the listing, one per page, the rest at the end";
}

// Cancel, Escape or closing the window while a folder loads: the load stops
// within one request, nothing more goes out, the dialog ends with Cancel.
TEST_F(Dialogs, CancellingAFolderLoadStopsItWithinOneRequest) {
  struct Case {
    const char* what;
    int refusal;     // 0: files.list
    bool delayed;    // the page request waits on the network for long
    int how;         // 0 Escape, 1 the Cancel button, 2 closing the window
  } cases[] = {
      {"Escape between per-child requests", 403, false, 0},
      {"Cancel between per-child requests", 403, false, 1},
      {"close between per-child requests", 403, false, 2},
      {"Escape while a page waits on the network", 0, true, 0},
      {"close while a page waits on the network", 0, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start({});
    std::string many = emu_->PutFolder(kEmail, "Many");
    ASSERT_EQ(emu_->PostJson("/_emulator/files", std::string("{\"owner\":\"") + kEmail +
                                                     "\",\"title\":\"m.pdf\",\"parent\":\"" + many + "\",\"count\":300}")
                  .status,
              201);
    OAuthToken& token = GetGoogleDriveApp().currentToken;
    ASSERT_TRUE(RefreshGoogleAccessToken(GetSiteRegistry().GetSiteData(unicode::Utf8ToUtf16(kEmail)), token));
    std::u16string root = session_->FileLink(rootId_);
    int result = 0;
    size_t rowsBefore = 0;
    {
      CGoogleDriveSiteBrowseDlg dialog(root, kBrowseOpen);
      ASSERT_TRUE(dialog.LoadFolder(root, u"My Drive", false));
      rowsBefore = dialog.Listing().size();
      if (c.refusal) RefuseFileList(c.refusal);
      // Long enough that only a cut request ends in time; the emulator's own bound.
      if (c.delayed) {
        ASSERT_TRUE(emu_->InjectFault(drivetest::CEmuFault::On("GET", "/drive/v2/files").DelayMs(20000)));
      }
      // Cleared after the root's load, so the limits below count the requests of the cancelled
      // load alone.
      emu_->ClearRequests();
      driver_.Then([&](CUserDriver& d) {
        // Queued together: the user acts while the load runs.
        WindowHandle dlg = Dlg(d);
        // This and the cancelling input are queued in one step. The load starts first, and the
        // cancel is met when the dialog handles messages during it.
        d.DoubleClickItem(List(d), Row(d, "Many"));
        if (c.how == 0) d.PressEscape();
        if (c.how == 1) d.Click(d.FindById(dlg, windowing::kIdCancel));
        // Posted and not sent: sending would close the window at once, before the load had begun.
        if (c.how == 2) windowing::PostMessage(dlg, windowing::kMsgClose);
      });
      auto started = std::chrono::steady_clock::now();
      result = static_cast<int>(dialog.DoModal());
      auto took = std::chrono::steady_clock::now() - started;
      if (c.delayed) {
        // Must stay below the injected delay of 20 seconds, or a request that was waited out would
        // pass too.
        EXPECT_LT(took, std::chrono::seconds(15)) << "the waiting request was ended, not waited out";
      }
      EXPECT_EQ(dialog.Listing().size(), rowsBefore) << "the shown folder stays as it was";
      EXPECT_FALSE(dialog.Loading());
    }
    EXPECT_EQ(result, windowing::kIdCancel);
    EXPECT_TRUE(MessageTexts().empty());
    // The load sends at most the request under way when the user cancelled.
    int sent = RequestsTo("/drive/v2/files");
    // Going through all 300 children would send 302 requests. Stopped in time there are at most
    // three: the refused listing, the children and one record. A delayed page is the single
    // request of its load.
    EXPECT_LE(sent, c.refusal ? 3 : 1) << "files.list, the children and at most one record";
    TearDown();
  }
}

// Escape while the load waits to send a page again after a 503: the wait
// ends there, and the page is not asked for again. The key is pressed from
// the retry clock, as the wait begins, so the test does not race the wait.
class CEscapeWhenTheWaitBegins : public CRetryClock {
 public:
  std::time_t Now() override { return std::time(nullptr); }
  // Returns at once, so the test does not spend the wait in real time. The first call posts the
  // Escape; later calls add no second key press, which might reach another window.
  void Sleep(uint32_t) override {
    if (pressed++ == 0) {
      windowing::PostInputMessage(windowing::kNoWindow, windowing::kMsgKeyDown, windowing::kKeyEscape, 0);
      windowing::PostInputMessage(windowing::kNoWindow, windowing::kMsgKeyUp, windowing::kKeyEscape, 0);
    }
  }
  // Counts the calls of Sleep, not the keys: the increment happens on each call, and the test
  // reads it as proof that a wait took place.
  int pressed = 0;
};

TEST_F(Dialogs, EscapeDuringARetryWaitSendsNothingMore) {
  PutSampleContent();
  OAuthToken& token = GetGoogleDriveApp().currentToken;
  ASSERT_TRUE(RefreshGoogleAccessToken(GetSiteRegistry().GetSiteData(unicode::Utf8ToUtf16(kEmail)), token));
  std::u16string root = session_->FileLink(rootId_);
  CEscapeWhenTheWaitBegins clock;
  int result = 0;
  {
    CGoogleDriveSiteBrowseDlg dialog(root, kBrowseOpen);
    ASSERT_TRUE(dialog.LoadFolder(root, u"My Drive", false));
    // The longest wait the rule allows: several turns of the dialog's pump.
    ASSERT_TRUE(emu_->InjectFault(drivetest::CEmuFault::On("GET", "/drive/v2/files").Status(503).RetryAfter(60).Count(5)));
    emu_->ClearRequests();
    // Installed after the root has loaded and removed right after DoModal, because the clock is a
    // local object and must not be used once the test has returned.
    SetRetryClock(&clock);
    driver_.Then([&](CUserDriver& d) { d.DoubleClickItem(List(d), Row(d, "Reports")); });
    result = static_cast<int>(dialog.DoModal());
    SetRetryClock(nullptr);
    EXPECT_EQ(dialog.Listing().size(), 6u) << "the root's listing stays";
  }
  EXPECT_EQ(result, windowing::kIdCancel);
  EXPECT_GE(clock.pressed, 1) << "the load waited to try again";
  // Four more injected failures were still waiting, so a second try would have shown up in this
  // count.
  EXPECT_EQ(RequestsTo("/drive/v2/files", true), 1) << "no second try after the Escape";
  EXPECT_TRUE(MessageTexts().empty());
}

// ---------------------------------------------------------------- Save As

TEST_F(Dialogs, SaveAsShowsTheNameBoxWithTheDocumentsNameAndCompletesIt) {
  PutSampleContent();
  // A title with a percent sequence in it, to show that clicking the row copies the title without
  // decoding it.
  ASSERT_FALSE(emu_->PutFile(kEmail, "50%3F.pdf", "%PDF-1.4\n").empty());
  // These answers belong to this test's host and go with it, so other tests run without an active
  // document.
  H().Services().Add<PhSvc_20_24>(20, 24, &FakeActiveDocument);
  H().Services().Add<PhSvc_26_27>(26, 27, &FakeDocumentPath);
  std::string dump;
  driver_.Then([&](CUserDriver& d) {
    // Taken before the click, which replaces the document's name in the box.
    dump = Dump(Dlg(d));
    // Clicking a PDF names the new file after it, exactly as Drive titles it.
    d.ClickItem(List(d), Row(d, "50%3F.pdf"));
  });
  driver_.Then([&](CUserDriver& d) {
    WindowHandle name = d.FindById(Dlg(d), kBrowseNameBoxId);
    EXPECT_EQ(windowing::GetWindowText(name), u"50%3F.pdf");
    windowing::SetWindowText(name, u"");
    // Blanks at both ends and no extension: the strategy has to end up with "Report.pdf".
    d.TypeText(name, u"  Report ");
    d.PressEnter();
  });
  EXPECT_TRUE(OpenFolderBrowser(RootText(), kBrowseSaveAs));
  EXPECT_NE(dump.find("Dialog #0 \"Save As\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("Edit #3014 \"Quarterly 50%3F.pdf\" [focus]"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Static #3013 \"File name:\" ("), std::string::npos) << dump;
  EXPECT_NE(dump.find("Button #1 \"Save\" [default]"), std::string::npos) << dump;
  // Only PDF files besides folders, and the box holds only that type.
  EXPECT_NE(dump.find("item 0 [selected]: \"PDF Files(*.pdf)\""), std::string::npos) << dump;
  EXPECT_EQ(dump.find("slides.ppdf"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("notes.txt"), std::string::npos) << dump;
  ASSERT_NE(handed_.saveAs, nullptr);
  EXPECT_EQ(handed_.saveAs->chosenName, u"Report.pdf");
  // The link carries the real id, although the dialog was opened through the alias "root".
  EXPECT_EQ(handed_.saveAs->chosenFolder, session_->FileLink(rootId_));
}

}  // namespace

// ---------------------------------------------------------------- the account page

namespace {

// Replaces the emulator's address (its port changes between runs) by "https://API".
// and the Drive ids (new in each run) by the titles they stand for.
std::string Stable(std::string text, const std::map<std::string, std::string>& ids) {
  // Searches from the start again after each replacement, so it ends only if `to` does not contain
  // `from`. An empty `from` would match without end and is skipped, which covers a title whose id
  // is empty.
  auto replace = [&](const std::string& from, const std::string& to) {
    for (size_t at; !from.empty() && (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
  };
  replace("https://127.0.0.1:" + std::to_string(g_emulator->Port()), "https://API");
  for (const auto& [title, id] : ids) replace(id, "<" + title + ">");
  return text;
}

// A file that cannot be opened gives an empty string, so the comparison with a dump fails.
std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(DRIVE_TEST_DATA) + "/dialogs/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Adds recent folders and a clock of its own to the dialog fixture. The page is not modal, so
// these tests act on it directly and need driver steps only for the browse dialog it opens.
class AccountPage : public Dialogs {
 protected:
  // Left empty so that a test can choose the host's options first. Each test must call StartWith
  // before it uses the session.
  void SetUp() override {}
  void StartWith(HostOptions options) {
    Start(std::move(options));
    PutSampleContent();
    // Three recent folders, a second apart, oldest first.
    clock_ = 1700000000;
    // Gives the registry a time the test controls. It reads clock_ at each call, so raising clock_
    // is enough to make the next folder newer; the base TearDown removes it.
    SetRegistryClock([this] { return clock_; });
    CDocStoreSiteInfoRegistry& registry = GetSiteRegistry();
    for (const char* title : {"Photos", "Archive", "Reports"}) {
      // Raised before each entry, so the times differ and the order is definite: Reports, added
      // last, is the newest and tops the list.
      ++clock_;
      registry.AddRecentFolder(unicode::Utf8ToUtf16(kEmail), unicode::Utf8ToUtf16(title), session_->FileLink(ids_[title]));
    }
  }
  WindowHandle Recent(WindowHandle page) { return Inner(windowing::FindDescendant(page, kPageRecentListId)); }
  std::vector<std::string> RecentItems(WindowHandle page) {
    std::vector<std::string> items;
    WindowHandle list = Recent(page);
    for (int i = 0; i < windowing::ListBoxGetCount(list); ++i) {
      std::string text = windowing::ToUtf8(windowing::ListBoxGetText(list, i));
      // An item's text can go on after a line break; the first line is the folder's name. Without
      // a break the whole text is kept.
      items.push_back(text.substr(0, text.find('\n')));
    }
    return items;
  }
  // Runs `inside` in the browse dialog that clicking `target` opens, then closes it.
  void InBrowseDialogAfterClicking(WindowHandle target, bool listItem, std::function<void(CUserDriver&)> inside) {
    bool closed = false;
    // Queued before the click, so that it is ready when the dialog's modal loop starts.
    driver_.Then([&, inside](CUserDriver& d) {
      inside(d);
      d.PressEscape();
      closed = true;
    });
    // A list is clicked on its top row, any other control as a whole.
    if (listItem)
      ASSERT_TRUE(driver_.ClickListBoxItem(target, 0));
    else
      ASSERT_TRUE(driver_.Click(target));
    // Waits until the step has run and the dialog is gone, so the caller may read what `inside`
    // stored. After five seconds it reports a failure.
    EXPECT_TRUE(driver_.WaitUntil([&] { return closed && !driver_.ModalWindow(); }, 5000));
  }

  int64_t clock_ = 0;
};

TEST_F(AccountPage, ShowsTheAccountItsNewestRecentFoldersAndTheBrowseButton) {
  HostOptions options;
  // One fewer than the registered folders, so the oldest, Photos, must be missing.
  options.recentFolderCount = 2;
  StartWith(options);
  CGoogleSiteEntryPage page(unicode::Utf8ToUtf16(kEmail), kBrowseOpen);
  ASSERT_TRUE(page.Create(H().MainWindow()));
  // The port and the ids change from run to run, and Stable replaces both before the comparison.
  EXPECT_EQ(Stable(Dump(page.Window()), ids_), ReadFixture("account_page_96dpi.txt"));
  EXPECT_EQ(RecentItems(page.Window()), (Texts{"Reports", "Archive"}));
  windowing::DestroyWindow(page.Window());
  // The page object outlives its window and has to notice that the window was destroyed.
  EXPECT_FALSE(page.Initialised());
}

TEST_F(AccountPage, BrowseOpensTheRootAndARecentFolderOpensThatFolderInThePagesMode) {
  StartWith({});
  CGoogleSiteEntryPage page(unicode::Utf8ToUtf16(kEmail), kBrowseSaveAs);
  ASSERT_TRUE(page.Create(H().MainWindow()));
  // Another flow left the registry on another service; the page reads its account all the same.
  GetSiteRegistry().SetSiteType(kSiteTypeOneDrivePersonal);
  std::string caption;
  Texts rows;
  InBrowseDialogAfterClicking(Inner(windowing::FindDescendant(page.Window(), kPageBrowseButtonId)), false,
                              [&](CUserDriver& d) {
                                caption = windowing::ToUtf8(windowing::GetWindowText(Dlg(d)));
                                rows = ColumnTexts(List(d), 0);
                              });
  EXPECT_EQ(caption, "Save As");
  // With no active document there is no type to keep to: every file shows.
  EXPECT_EQ(rows, (Texts{"Photos", "Reports", "Budget.PDF", "notes.txt", "slides.ppdf", "Welcome.pdf"}));

  // The top row is the newest folder.
  GetSiteRegistry().SetSiteType(kSiteTypeOneDrivePersonal);
  InBrowseDialogAfterClicking(Recent(page.Window()), true, [&](CUserDriver& d) { rows = ColumnTexts(List(d), 0); });
  // No parent row here: a dialog opened on a folder starts with that folder as its top, unlike one
  // that reached it from the root.
  EXPECT_EQ(rows, (Texts{"Archive", "q1.pdf"}));
  EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(AccountPage, SeesRegistryChangesOfItsOwnAccountOnly) {
  StartWith({});
  CGoogleSiteEntryPage page(unicode::Utf8ToUtf16(kEmail), kBrowseOpen);
  ASSERT_TRUE(page.Create(H().MainWindow()));
  CDocStoreSiteInfoRegistry& registry = GetSiteRegistry();
  ++clock_;
  registry.AddRecentFolder(unicode::Utf8ToUtf16(kEmail), u"Q1", session_->FileLink(ids_["q1.pdf"]));
  // The page refilled its list by itself; nothing here calls it after the registry changed.
  EXPECT_EQ(RecentItems(page.Window()), (Texts{"Q1", "Reports", "Archive", "Photos"}));

  ASSERT_FALSE(session_->AddAccount("bob@example.com", "Bob").empty());
  // Taken after Bob's account was added, so a refill caused by that does not count. Calls of 168/7
  // stand for refills of the list.
  int fills = H().Log().Count(168, 7);
  registry.AddRecentFolder(u"bob@example.com", u"Elsewhere", session_->FileLink("root"));
  EXPECT_EQ(H().Log().Count(168, 7), fills);
  // The same account spelled in other letters is this page's account.
  registry.AddRecentFolder(u"ANN@example.com", u"Nowhere", session_->FileLink("root"));
  registry.Notify();
  // One refill for the two calls together.
  EXPECT_EQ(H().Log().Count(168, 7), fills + 1);
}

TEST_F(AccountPage, KeepsItsOwnControlsWhenTheHostDrawsNone) {
  HostOptions options;
  options.refuseHostControls = true;
  StartWith(options);
  CGoogleSiteEntryPage page(unicode::Utf8ToUtf16(kEmail), kBrowseOpen);
  ASSERT_TRUE(page.Create(H().MainWindow()));
  std::string dump = Dump(page.Window());
  EXPECT_EQ(dump.find("Container"), std::string::npos) << dump;
  EXPECT_NE(dump.find("ListBox #3006 \"\""), std::string::npos) << dump;
  // Empty although three folders are registered: without the host's list the page shows no recent
  // folders.
  EXPECT_EQ(windowing::ListBoxGetCount(windowing::FindDescendant(page.Window(), kPageRecentListId)), 0);
  EXPECT_FALSE(page.HasRecentList());
  Texts rows;
  // Passed without Inner, because the button is the page's own control and not a container's
  // content.
  InBrowseDialogAfterClicking(windowing::FindDescendant(page.Window(), kPageBrowseButtonId), false,
                              [&](CUserDriver& d) { rows = ColumnTexts(List(d), 0); });
  EXPECT_EQ(rows.size(), 6u);
}

TEST_F(AccountPage, ResizingKeepsThreeRowsAndPutsTheButtonBelowTheList) {
  StartWith({});
  CGoogleSiteEntryPage page(unicode::Utf8ToUtf16(kEmail), kBrowseOpen);
  ASSERT_TRUE(page.Create(H().MainWindow()));
  WindowHandle list = windowing::FindDescendant(page.Window(), kPageRecentListId);
  WindowHandle button = windowing::FindDescendant(page.Window(), kPageBrowseButtonId);
  int itemHeight = static_cast<int>(windowing::SendMessage(list, windowing::kLbGetItemHeight));
  ASSERT_GT(itemHeight, 0);
  auto pageRect = windowing::GetWindowRectInParent(page.Window());
  // One height that is short and one with much room to spare; the layout must come out the same in
  // both.
  for (int height : {120, 900}) {
    windowing::MoveWindow(page.Window(), {pageRect->left, pageRect->top, pageRect->right, pageRect->top + height});
    auto l = windowing::GetWindowRectInParent(list);
    auto b = windowing::GetWindowRectInParent(button);
    ASSERT_TRUE(l && b);
    // Three folders: never fewer rows than that, never empty room below the last.
    EXPECT_EQ(l->Height(), 3 * itemHeight) << height;
    EXPECT_EQ(b->top, l->bottom + 10);
    EXPECT_EQ(b->Width(), 80);
    EXPECT_EQ(b->Height(), 80);
  }
}

TEST_F(AccountPage, AtHighDensityTheButtonIsLargerAndTheImagesAreTheLargeOnes) {
  HostOptions options;
  // 144 dpi is one and a half times 96, so the button's side of 80 becomes 120.
  options.screenDpi = 144;
  StartWith(options);
  // The flag the plug-in measured at start-up, as a 144 dpi session has it.
  bool wasHigh = GetPluginContext().highDpi;
  // Set before the page is built and put back after it is destroyed. The context is shared by the
  // whole plug-in, so the value would otherwise reach later tests.
  GetPluginContext().highDpi = true;
  {
    CGoogleSiteEntryPage page(unicode::Utf8ToUtf16(kEmail), kBrowseOpen);
    ASSERT_TRUE(page.Create(H().MainWindow()));
    std::string dump = Dump(page.Window());
    EXPECT_NE(dump.find("host button: image 4008"), std::string::npos) << dump;
    EXPECT_NE(dump.find("host label: image 4013"), std::string::npos) << dump;
    EXPECT_NE(dump.find("host list: images 4006"), std::string::npos) << dump;
    auto b = windowing::GetWindowRectInParent(windowing::FindDescendant(page.Window(), kPageBrowseButtonId));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Width(), 120);
    EXPECT_EQ(b->Height(), 120);
  }
  GetPluginContext().highDpi = wasHigh;
}

TEST_F(AccountPage, OpensMirroredUnderARightToLeftHostAndPaintsBlackOnWhite) {
  HostOptions options;
  options.rightToLeft = true;
  StartWith(options);
  CGoogleSiteEntryPage page(unicode::Utf8ToUtf16(kEmail), kBrowseOpen);
  ASSERT_TRUE(page.Create(H().MainWindow()));
  EXPECT_TRUE(windowing::GetWindowExStyle(page.Window()) & windowing::kExStyleLayoutRtl);
  // Inner again, because the control inside the host's container is the one that paints the text.
  WindowHandle label = Inner(windowing::FindDescendant(page.Window(), kPageRecentLabelId));
  WindowHandle title = Inner(windowing::FindDescendant(page.Window(), kPageTitleId));
  windowing::InvalidateWindow(label);
  windowing::InvalidateWindow(title);
  // Lets the pending paints run, so the colours read below come from a paint made after the two
  // calls above.
  driver_.Drain();
  auto labelColours = windowing::GetLastPaintColors(label);
  auto titleColours = windowing::GetLastPaintColors(title);
  ASSERT_TRUE(labelColours && titleColours);
  EXPECT_EQ(labelColours->background, 0xFFFFFFu);
  EXPECT_EQ(labelColours->text, 0x00323232u);   // the host's colour for the section labels
  EXPECT_EQ(titleColours->text, 0x00895433u);
}

}  // namespace
