// pdfhost --script: parsing, and playing the commands through the user driver.
//
// The whole script runs inside the main window's modal loop: each command is
// a step of the user driver, run when the loop goes idle. A command that
// opens a dialog (an action, a recent entry) runs that dialog's modal loop
// inside its step, and the commands after it run as steps of that inner loop
// until the dialog closes, so they act on the dialog as a person would.
// Commands that need something on the screen (a button, a row, a message box,
// an expected text) wait for it, up to the patience, since dialogs fill their
// lists from other threads.
#include "app/script.h"

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>
#include <optional>

#include "app/desktop.h"
#include "core/host.h"
#include "unicode/utf.h"
#include "windowing/gtk/gtk_backend.h"
#include "windowing/controls.h"
#include "windowing/testing/user_driver.h"
#include "windowing/windowing.h"

namespace {

using windowing::WindowHandle;
using windowing::testing::CUserDriver;
using windowing::testing::WindowQuery;

// How long a command waits for what it needs until the script's own "patience" command sets
// another time.
constexpr std::chrono::milliseconds kDefaultPatience{10000};
constexpr long kMaxPatienceSeconds = 600;
constexpr long kMaxPaceMs = 10000;

// The carriage return counts as blank, so a script with Windows line ends parses the same. Text of
// nothing but blanks gives an empty string.
std::string Trim(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t\r");
  return std::string(text.substr(begin, end - begin + 1));
}

// The whole text must be a number within low and high: "12" passes, while "12x", "+5", an empty
// text and a number too large for a long do not. On failure out keeps its value, so callers set it
// beforehand.
bool ParseCount(std::string_view text, long low, long high, long& out) {
  long value = 0;
  auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || stop != text.data() + text.size() || value < low || value > high)
    return false;
  out = value;
  return true;
}

// What each verb takes: none, any non-empty text, or one of a few words.
struct VerbRule {
  // The kind decides which fields count. A kText rule must have its "what", since CheckArgument
  // appends it to the error and a null there would be undefined behaviour; a kChoice rule needs
  // its choices.
  enum Kind { kNone, kText, kChoice, kNumber } kind;
  std::vector<std::string> choices;  // kChoice
  const char* what;                  // kText: what the text is, for the error
};

// The table that decides which verbs exist. A new verb needs a row here and a branch in Execute;
// with the row alone it would parse, be echoed and do nothing. A verb that has to wait for the
// screen also needs a case in Ready.
const std::map<std::string, VerbRule>& Rules() {
  static const std::map<std::string, VerbRule> rules = {
      {"open-file", {VerbRule::kText, {}, "a file's path"}},
      {"file-page", {VerbRule::kChoice, {"open", "saveas"}, nullptr}},
      {"choose-place", {VerbRule::kText, {}, "a place's name or title"}},
      {"remove-place", {VerbRule::kText, {}, "a place's name or title"}},
      {"screenshot", {VerbRule::kText, {}, "the path of a PNG file"}},
      {"wait-drawn", {VerbRule::kNone, {}, nullptr}},
      {"menu", {VerbRule::kText, {}, "a menu item's labels, such as 'File > Save'"}},
      {"action", {VerbRule::kText, {}, "an action's name or title"}},
      {"in-dialog", {VerbRule::kText, {}, "'click' and a control's id or text"}},
      {"type", {VerbRule::kText, {}, "the text to type"}},
      {"clear", {VerbRule::kNone, {}, nullptr}},
      {"double-click-row", {VerbRule::kText, {}, "a row's text"}},
      {"header-click", {VerbRule::kText, {}, "a column's title or number"}},
      {"press", {VerbRule::kChoice, {"Enter", "Escape"}, nullptr}},
      {"answer", {VerbRule::kChoice, {"Yes", "No", "OK", "Cancel"}, nullptr}},
      {"save", {VerbRule::kNone, {}, nullptr}},
      {"save-as", {VerbRule::kText, {}, "a file's path"}},
      {"rotate", {VerbRule::kNone, {}, nullptr}},
      {"close", {VerbRule::kNone, {}, nullptr}},
      {"recent", {VerbRule::kText, {}, "'open' and an entry's number"}},
      {"dump", {VerbRule::kNone, {}, nullptr}},
      {"expect", {VerbRule::kText, {}, "the text to look for"}},
      {"expect-no", {VerbRule::kText, {}, "the text that must not be there"}},
      {"patience", {VerbRule::kNumber, {}, nullptr}},
      {"pace", {VerbRule::kText, {}, "a whole number of milliseconds from 0 to 10000"}},
      {"quit", {VerbRule::kNone, {}, nullptr}},
  };
  return rules;
}

// Gives the error text, or an empty string when the argument is fine. The verb must be in the
// table, as at() throws otherwise; ParseScript looks it up first. Execute relies on these checks
// when it cuts "click " and "open " off without looking again.
std::string CheckArgument(const std::string& verb, const std::string& argument) {
  const VerbRule& rule = Rules().at(verb);
  switch (rule.kind) {
    case VerbRule::kNone:
      return argument.empty() ? "" : verb + " takes nothing after it, not '" + argument + "'";
    case VerbRule::kText:
      if (argument.empty()) return verb + " needs " + rule.what;
      // Arguments arrive trimmed, so "click" alone lacks the blank after it and is refused here.
      if (verb == "in-dialog" && (argument.rfind("click ", 0) != 0 || Trim(argument.substr(6)).empty()))
        return "in-dialog needs 'click' and a control's id or text, not '" + argument + "'";
      if (verb == "pace") {
        long ms = 0;
        if (!ParseCount(argument, 0, kMaxPaceMs, ms))
          return "pace needs a whole number of milliseconds from 0 to 10000, not '" + argument + "'";
      }
      if (verb == "recent") {
        long n = 0;
        if (argument.rfind("open ", 0) != 0 || !ParseCount(Trim(argument.substr(5)), 1, 1000, n))
          return "recent needs 'open' and an entry's number from 1, not '" + argument + "'";
      }
      return {};
    case VerbRule::kChoice: {
      if (std::find(rule.choices.begin(), rule.choices.end(), argument) != rule.choices.end()) return {};
      std::string list;
      for (const std::string& c : rule.choices) list += (list.empty() ? "" : "|") + c;
      return verb + " needs " + list + ", not '" + argument + "'";
    }
    case VerbRule::kNumber: {
      long n = 0;
      if (ParseCount(argument, 0, kMaxPatienceSeconds, n)) return {};
      return verb + " needs a whole number of seconds from 0 to 600, not '" + argument + "'";
    }
  }
  return {};
}

// The first page, a quarter turn clockwise: the page a host without a desktop shows.
bool RotateFirstPage(HostDocument& d) {
  std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*d.pdf).getAllPages();
  if (pages.empty()) return false;
  pages.front().rotatePage(90, /*relative=*/true);
  d.modified = true;
  return true;
}

// A control's text as a person reads it: without the '&' of its access key.
std::u16string Readable(std::u16string text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Skips the mark and keeps the character after it: "&Yes" reads "Yes" and "A && B" reads "A &
    // B". A lone "&" at the end stays.
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// A window dump as a person reads the screen: a list item shows the first
// line of its text; the lines after it (a host list's folder links) are the
// item's data, not drawn.
std::string AsRead(std::string dump) {
  // Goes through the dump line by line. In a line such as item 0: "Report\nfolder", where the line
  // break is written as a backslash and an n, it cuts from the backslash to the last quote and
  // leaves item 0: "Report". Lines without an item, or with a single line of text, stay as they
  // are.
  size_t start = 0;
  while (start < dump.size()) {
    size_t end = dump.find('\n', start);
    if (end == std::string::npos) end = dump.size();
    size_t item = dump.find("item ", start);
    size_t text = item < end ? dump.find(": \"", item) : std::string::npos;
    size_t cut = text < end ? dump.find("\\n", text) : std::string::npos;
    size_t quote = dump.rfind('"', end);
    if (cut < end && quote != std::string::npos && quote > cut) {
      dump.erase(cut, quote - cut);
      // The line has become shorter, so its end moves back by as much; otherwise the next search
      // would start inside a later line.
      end -= quote - cut;
    }
    start = end + 1;
  }
  return dump;
}

// Plays one script. Play queues the commands as steps of the user driver; each waits in Ready and
// then runs in Execute, which finds its target again with the Find methods. Execute can be entered
// again while an outer one is still inside a dialog's loop, so after a call that may open a dialog
// the members, above all stopped_, may have changed.
class CScriptPlayer {
 public:
  CScriptPlayer(Host& host, CDesktop* desktop, std::FILE* out, std::FILE* err)
      : host_(host), desktop_(desktop), out_(out), err_(err) {}

  int Play(const std::vector<ScriptCommand>& commands);

 private:
  WindowHandle Main() const { return host_.MainWindow(); }
  // The window a person acts on: the innermost dialog or message box, else the main window.
  WindowHandle Front() const {
    // With no dialog open the modal window is the main window or none, and both cases give the
    // main window. Every search starts here, so a command cannot reach a window behind an open
    // dialog.
    WindowHandle modal = windowing::GetModalWindow();
    return modal && modal != Main() ? modal : Main();
  }
  std::string Screen();
  bool Ready(const ScriptCommand& c);
  void Execute(const ScriptCommand& c, CUserDriver& user);
  void Fail(const ScriptCommand& c, const std::string& why);
  void Print(const std::string& text) { std::fputs(text.c_str(), out_); }
  // The progress texts the host showed since the last call, as the user saw them go by.
  void PrintProgress();

  WindowHandle FindControl(const std::string& what) const;
  WindowHandle FindEdit() const;
  std::optional<std::pair<WindowHandle, int>> FindRow(const std::string& text) const;
  std::optional<std::pair<WindowHandle, int>> FindColumn(const std::string& what) const;
  const FilePlace* FindPlace(const std::string& what);
  const FileAction* FindAction(const std::string& what) const;
  HostDocument* Active() const { return host_.Documents().Active(); }
  std::vector<std::string> ShownFilePage() const;

  Host& host_;
  CDesktop* desktop_;
  std::FILE* out_;
  std::FILE* err_;
  // Points at the driver local to Play and is null outside it. Ready and the Find methods that use
  // it may be called only while the loop runs.
  CUserDriver* user_ = nullptr;
  // An index into the trace, moved forward by PrintProgress, so that no progress text is printed
  // twice.
  size_t traced_ = 0;  // the host's trace lines looked at for progress texts
  bool stopped_ = false;  // quit, or a command failed: the rest are skipped
  int result_ = 0;
  std::chrono::milliseconds patience_ = kDefaultPatience;
  // The least time between two commands, so that a person can follow them.
  std::chrono::milliseconds pace_{0};
  // When the last command finished. The pace is counted from here, so the time a command itself
  // takes is not part of the pause.
  std::chrono::steady_clock::time_point lastDone_{};
};

std::vector<std::string> CScriptPlayer::ShownFilePage() const {
  std::vector<std::string> shown;
  CFilePage& page = host_.FilePageModel();
  if (!page.IsOpen()) return shown;
  bool inShown = false;
  for (const std::string& line : page.Render()) {
    // A line that does not begin with a space starts a new section. Only the section headed by the
    // shown page's name and a colon is kept, together with its heading and the indented lines
    // below it.
    if (line.empty() || line[0] != ' ') inShown = line == page.ShownPage() + ":";
    if (inShown) shown.push_back(line);
  }
  return shown;
}

std::string CScriptPlayer::Screen() {
  WindowHandle front = Front();
  // While a dialog is open the text is that dialog alone. An "expect" for a document or a recent
  // entry therefore cannot be met until the dialog has closed.
  if (front != Main()) return AsRead(windowing::DumpWindowTree(front));
  std::string text = AsRead(windowing::DumpWindowTree(Main()));
  std::vector<std::string> page = ShownFilePage();
  if (!page.empty()) {
    text += "File page:\n";
    for (const std::string& line : page) text += "  " + line + "\n";
  }
  text += "documents:\n";
  for (const auto& d : host_.Documents().All())
    text += "  " + d->path + " (" + std::to_string(d->pages) + " page(s)" + (d->modified ? ", modified" : "") +
            (d.get() == Active() ? ", active" : "") + ")\n";
  text += "recent documents:\n";
  for (const std::string& line : host_.Recent().RenderTitles()) text += "  " + line + "\n";
  return text;
}

WindowHandle CScriptPlayer::FindControl(const std::string& what) const {
  WindowQuery query;
  query.within = Front();
  query.visibleOnly = true;
  long id = 0;
  // A number from 0 to 65535 is taken as a control's id and never as its text, so a button
  // labelled "5" cannot be found by that label.
  if (ParseCount(what, 0, 0xffff, id)) {
    query.id = static_cast<int>(id);
    return user_->Find(query);
  }
  std::u16string text = unicode::Utf8ToUtf16(what);
  for (WindowHandle w : user_->FindAll(query)) {
    if (Readable(windowing::GetWindowText(w)) != text) continue;
    // A control the host draws sits in a container that answers with the
    // control's text; a person clicks the control, not the frame around it.
    for (bool inner = true; inner;) {
      // Steps down to a visible child with the same text, and again from there, until no child
      // matches. The innermost one is what gets the click.
      inner = false;
      for (WindowHandle child : windowing::GetChildren(w))
        if (windowing::IsWindowVisible(child) && Readable(windowing::GetWindowText(child)) == text) {
          w = child;
          inner = true;
          break;
        }
    }
    return w;
  }
  return windowing::kNoWindow;
}

WindowHandle CScriptPlayer::FindEdit() const {
  // The field that has the focus wins, provided it is in the front window; this is how a click on
  // a field decides where "type" goes. Otherwise it is the first visible field that accepts input.
  WindowHandle focus = windowing::GetFocus();
  if (focus && windowing::GetWindowClassName(focus) == windowing::kEditClass &&
      windowing::GetTopLevel(focus) == Front())
    return focus;
  WindowQuery query;
  query.within = Front();
  query.className = windowing::kEditClass;
  query.visibleOnly = true;
  for (WindowHandle w : user_->FindAll(query))
    if (windowing::AcceptsInput(w)) return w;
  return windowing::kNoWindow;
}

std::optional<std::pair<WindowHandle, int>> CScriptPlayer::FindRow(const std::string& text) const {
  WindowQuery query;
  query.within = Front();
  query.className = windowing::kListViewClass;
  query.visibleOnly = true;
  // The text must equal the first column's exactly, and the first such row of the first list wins.
  std::u16string wanted = unicode::Utf8ToUtf16(text);
  for (WindowHandle list : user_->FindAll(query))
    for (int row = 0; row < windowing::ListViewGetItemCount(list); ++row)
      if (windowing::ListViewGetItemText(list, row, 0) == wanted) return std::pair{list, row};
  return std::nullopt;
}

std::optional<std::pair<WindowHandle, int>> CScriptPlayer::FindColumn(const std::string& what) const {
  WindowQuery query;
  query.within = Front();
  query.className = windowing::kListViewClass;
  query.visibleOnly = true;
  long number = 0;
  // Columns are numbered from 1, so "2" means index 1. A list with too few columns is passed over
  // for the next one. Anything that is not a number from 1 to 1000 is compared with the titles.
  bool byNumber = ParseCount(what, 1, 1000, number);
  std::u16string wanted = unicode::Utf8ToUtf16(what);
  for (WindowHandle list : user_->FindAll(query)) {
    int columns = windowing::ListViewGetColumnCount(list);
    if (byNumber) {
      if (number <= columns) return std::pair{list, static_cast<int>(number - 1)};
      continue;
    }
    for (int column = 0; column < columns; ++column)
      if (auto c = windowing::ListViewGetColumn(list, column); c && c->text == wanted) return std::pair{list, column};
  }
  return std::nullopt;
}

const FilePlace* CScriptPlayer::FindPlace(const std::string& what) {
  // Looks only at the page now shown, by name or by title. The pointer leads into the host's list,
  // so callers copy the name before doing anything that may change the places.
  FilePageView* view = host_.FilePageModel().View(host_.FilePageModel().ShownPage());
  if (!view) return nullptr;
  for (const FilePlace& place : view->places)
    if (place.name == what || unicode::Utf16ToUtf8(place.title) == what) return &place;
  return nullptr;
}

const FileAction* CScriptPlayer::FindAction(const std::string& what) const {
  // The same test as for the desktop's buttons: pageIndex 0 is the Open page, any other value Save
  // As. A script can thus choose only what that page would offer.
  bool openPage = host_.FilePageModel().ShownPage() == CFilePage::kOpenPage;
  for (const FileAction& action : host_.FilePageModel().Actions())
    if ((action.pageIndex == 0) == openPage && (action.name == what || unicode::Utf16ToUtf8(action.title) == what))
      return &action;
  return nullptr;
}

// Whether what the command acts on is on the screen yet.
bool CScriptPlayer::Ready(const ScriptCommand& c) {
  // Called again and again while the loop idles, so it must only look and not act. Verbs not named
  // here are ready at once.
  const std::string& a = c.argument;
  if (c.verb == "in-dialog") {
    // Being there is not enough: a button that is still disabled keeps the command waiting. "click
    // " is six characters, so "click OK" looks for "OK".
    WindowHandle w = FindControl(Trim(a.substr(6)));
    return w && windowing::AcceptsInput(w);
  }
  if (c.verb == "type" || c.verb == "clear") return FindEdit() != windowing::kNoWindow;
  if (c.verb == "double-click-row") return FindRow(a).has_value();
  if (c.verb == "header-click") return FindColumn(a).has_value();
  if (c.verb == "answer") return user_->MessageBoxWindow() != windowing::kNoWindow;
  if (c.verb == "expect") return Screen().find(a) != std::string::npos;
  // Waits for the text to go away, the reverse of "expect". If it never showed, the command passes
  // at once.
  if (c.verb == "expect-no") return Screen().find(a) == std::string::npos;
  return true;
}

void CScriptPlayer::Fail(const ScriptCommand& c, const std::string& why) {
  std::fprintf(err_, "pdfhost: script line %d (%s): %s\n", c.line, c.text.c_str(), why.c_str());
  // The exit result turns to 1 and every step still queued does nothing. The loop is not ended
  // here; the last step does that, or the driver when the steps run out.
  result_ = 1;
  stopped_ = true;
}

void CScriptPlayer::PrintProgress() {
  const std::vector<std::string>& trace = host_.Trace();
  for (; traced_ < trace.size(); ++traced_)
    if (trace[traced_].rfind("progress: ", 0) == 0) Print("  " + trace[traced_] + "\n");
}

void CScriptPlayer::Execute(const ScriptCommand& c, CUserDriver& user) {
  // What went on while the command before waited (a folder listed, a file downloaded).
  PrintProgress();
  Print("> " + c.text + "\n");
  // Failures are counted from here, so at the end only those added during this command are blamed
  // on it.
  size_t failuresBefore = user.Failures().size();
  const std::string& a = c.argument;
  const std::string seen = "; the screen shows:\n";

  if (c.verb == "open-file") {
    PhDocument document = host_.OpenDocument(a);
    HostDocument* d = host_.Documents().Find(document);
    // A file that does not open prints the host's last trace line and the script goes on, and so
    // does a save that fails. A script that depends on the result should follow it with an
    // "expect".
    Print(d ? "opened " + d->path + " (" + std::to_string(d->pages) + " page(s))\n"
            : "cannot open " + a + ": " + host_.Trace().back() + "\n");
    if (d && desktop_) desktop_->ShowDocuments();
  } else if (c.verb == "file-page") {
    const char* page = a == "open" ? CFilePage::kOpenPage : CFilePage::kSaveAsPage;
    if (desktop_) {
      desktop_->ShowFilePage(page);
    } else {
      host_.OpenFilePage();
      host_.FilePageModel().Show(page);
    }
    if (!host_.FilePageModel().IsOpen()) return Fail(c, "this host has no File page");
    for (const std::string& line : ShownFilePage()) Print(line + "\n");
  } else if (c.verb == "choose-place" && desktop_ && a == CDesktop::kComputerPlace) {
    // The chooser runs GTK's own loop, where no script step runs: it is a person's.
    return Fail(c, "the Computer place's file chooser is for a person; a script opens local files with open-file "
                   "and saves them with save-as");
  } else if (c.verb == "choose-place" || c.verb == "remove-place") {
    const FilePlace* place = FindPlace(a);
    if (!place) return Fail(c, "the File page shows no place '" + a + "'" + seen + Screen());
    // The removal may take the place off the list the pointer leads into, so the name is copied
    // first.
    std::string name = place->name;
    if (c.verb == "remove-place") {
      if (!desktop_) return Fail(c, "this host shows no File page to remove places from");
      Print(desktop_->RemovePlace(name) ? "removed " + name + "\n" : "kept " + name + "\n");
      // RemovePlace was called directly and not through a button, so no rebuild was posted.
      // Showing the page again brings its buttons up to date.
      desktop_->ShowFilePage(host_.FilePageModel().ShownPage());
    } else {
      // With a desktop the place is chosen as its button would do it, and the pane is then asked
      // for; without one the host returns the pane itself.
      WindowHandle pane = desktop_ ? (desktop_->ChoosePlace(name), host_.FilePageModel().PaneWindow())
                                   : host_.SelectFilePlace(host_.FilePageModel().ShownPage(), name);
      Print(pane ? AsRead(windowing::DumpWindowTree(pane)) : "the place " + name + " shows no pane\n");
    }
  } else if (c.verb == "menu") {
    if (!desktop_ || !desktop_->OnDisplay()) return Fail(c, "the menu needs a display");
    if (!desktop_->ActivateMenu(a)) return Fail(c, "the menu has no item '" + a + "'");
  } else if (c.verb == "screenshot") {
    if (!windowing::gtk::GtkBackendActive()) return Fail(c, "screenshots need a display");
    WindowHandle front = Front();
    if (!windowing::gtk::WaitUntilDrawn(front) || !windowing::gtk::SaveScreenshot(front, a))
      return Fail(c, "the screenshot could not be written to " + a);
    Print("screenshot " + a + "\n");
  } else if (c.verb == "wait-drawn") {
    if (!windowing::gtk::GtkBackendActive()) return Fail(c, "drawing needs a display");
    if (!windowing::gtk::WaitUntilDrawn(Front())) return Fail(c, "the window was not drawn");
  } else if (c.verb == "action") {
    const FileAction* action = FindAction(a);
    if (!action) return Fail(c, "the File page shows no action '" + a + "'" + seen + Screen());
    std::string name = action->name;
    // May run the action's dialog, and then this call returns only once the dialog has closed.
    // Later commands have run by then, and one of them may have failed or quit, which is why the
    // lines below look at stopped_ again.
    host_.ChooseFilePageAction(name);
    // An action adds places: the page is drawn again.
    if (desktop_ && !stopped_) desktop_->ShowFilePage(host_.FilePageModel().ShownPage());
    if (!stopped_) Print("back on the File page:\n");
    for (const std::string& line : ShownFilePage())
      if (!stopped_) Print(line + "\n");
  } else if (c.verb == "in-dialog") {
    std::string what = Trim(a.substr(6));
    WindowHandle w = FindControl(what);
    // Ready may have given up at its deadline, so the target is looked up anew and can still be
    // missing. The failure then shows the screen as it is at that moment. The other commands that
    // wait work the same way.
    if (!w) return Fail(c, "no control '" + what + "' is there" + seen + Screen());
    user.Click(w);
  } else if (c.verb == "type") {
    WindowHandle edit = FindEdit();
    if (!edit) return Fail(c, "there is no field to type into" + seen + Screen());
    user.TypeText(edit, unicode::Utf8ToUtf16(a));
  } else if (c.verb == "clear") {
    WindowHandle edit = FindEdit();
    if (!edit) return Fail(c, "there is no field to clear" + seen + Screen());
    // A person's Backspace, once per character, from the end of the field.
    user.TypeText(edit, std::u16string(windowing::GetWindowText(edit).size(), u'\b'));
  } else if (c.verb == "double-click-row") {
    auto row = FindRow(a);
    if (!row) return Fail(c, "no list shows a row '" + a + "'" + seen + Screen());
    user.DoubleClickItem(row->first, row->second);
  } else if (c.verb == "header-click") {
    auto column = FindColumn(a);
    if (!column) return Fail(c, "no list has a column '" + a + "'" + seen + Screen());
    user.ClickColumnHeader(column->first, column->second);
  } else if (c.verb == "press") {
    if (a == "Enter")
      user.PressEnter();
    else
      user.PressEscape();
  } else if (c.verb == "answer") {
    WindowHandle box = user.MessageBoxWindow();
    if (!box) return Fail(c, "no message box is shown" + seen + Screen());
    // Printed before the answer, since the box and its question are gone afterwards.
    Print(windowing::DumpWindowTree(box));
    int id = a == "Yes" ? kIdYes : a == "No" ? kIdNo : a == "OK" ? kIdOk : kIdCancel;
    user.AnswerMessageBox(id);
  } else if (c.verb == "save" || c.verb == "save-as" || c.verb == "rotate" || c.verb == "close") {
    HostDocument* d = Active();
    if (!d) return Fail(c, "no document is open");
    auto handle = reinterpret_cast<PhDocument>(d);
    if (c.verb == "save") {
      bool saved = host_.SaveDocument(handle);
      Print(saved ? "saved " + d->path + "\n" : "not saved: " + host_.Trace().back() + "\n");
    } else if (c.verb == "save-as") {
      bool saved = host_.SaveDocumentAs(handle, a, /*overwrite=*/true);
      Print(saved ? "saved as " + d->path + "\n" : "not saved: " + host_.Trace().back() + "\n");
    } else if (c.verb == "rotate") {
      // The desktop's own method is used when there is one, because it also makes the tabs draw
      // the page again.
      if (desktop_ ? !desktop_->RotateActive() : !RotateFirstPage(*d)) return Fail(c, d->path + " has no page to rotate");
      Print("rotated page 1 of " + d->path + "\n");
    } else {
      // The document may be gone once it is closed, so its path is copied for the message.
      std::string path = d->path;
      host_.CloseDocument(handle);
      Print("closed " + path + "\n");
    }
  } else if (c.verb == "recent") {
    long n = 0;
    ParseCount(Trim(a.substr(5)), 1, 1000, n);
    const std::vector<RecentEntryInfo>& entries = host_.Recent().Entries();
    // ParseScript has made sure that n is at least 1, so only the upper end needs a check: with
    // two entries, "open 3" fails here.
    if (static_cast<size_t>(n) > entries.size())
      return Fail(c, "the recent list has " + std::to_string(entries.size()) + " entries" + seen + Screen());
    // A copy, as opening the entry may reorder the recent list while its provider and entry are
    // still being passed along.
    RecentEntryInfo entry = entries[n - 1];
    std::string title = unicode::Utf16ToUtf8(CRecentDocuments::Title(entry));
    Print("opening " + title + "\n");
    // Commands played inside a dialog of this entry may already have stopped the script. Their
    // failure has been reported, and a second message would only hide the cause.
    if (!host_.OpenRecentEntry(entry.provider, entry.entry) && !stopped_)
      return Fail(c, "nothing loaded can open " + title + " now");
  } else if (c.verb == "dump") {
    Print(Screen());
  } else if (c.verb == "expect") {
    std::string screen = Screen();
    if (screen.find(a) == std::string::npos) return Fail(c, "expected '" + a + "'" + seen + screen);
  } else if (c.verb == "expect-no") {
    std::string screen = Screen();
    if (screen.find(a) != std::string::npos) return Fail(c, "expected no '" + a + "'" + seen + screen);
  } else if (c.verb == "patience") {
    long seconds = 0;
    // The argument was checked when the script was parsed, so the result needs no test here. The
    // new patience counts for waits that begin afterwards.
    ParseCount(a, 0, kMaxPatienceSeconds, seconds);
    patience_ = std::chrono::seconds(seconds);
  } else if (c.verb == "pace") {
    long ms = 0;
    ParseCount(a, 0, kMaxPaceMs, ms);
    pace_ = std::chrono::milliseconds(ms);
  } else if (c.verb == "quit") {
    // Skips the rest without making the run a failure. The queued steps still pass through the
    // driver, each doing nothing, until the last one ends the main loop.
    stopped_ = true;
  }
  PrintProgress();
  // Each command's text leaves at once: a reader of a pipe sees it as it happens.
  std::fflush(out_);
  // Brings the tabs and the status bar in line before the next command looks at the screen.
  // Without a display no timer would do it.
  if (desktop_) desktop_->Refresh();
  // The driver only notes what it could not do, so it is turned into a failure of the script here.
  // If a command inside this one has stopped the script, the cause has been printed and nothing is
  // added.
  if (!stopped_ && user.Failures().size() > failuresBefore)
    Fail(c, (user.Stalled() ? "the dialog it opened was left open: " : "a person could not do this: ") +
                user.Failures().back());
}

int CScriptPlayer::Play(const std::vector<ScriptCommand>& commands) {
  CUserDriver user;
  user_ = &user;
  // What the host traced before the script began is not the script's progress, so it is skipped.
  traced_ = host_.Trace().size();
  // A deadline per waiting command, started when it first waits.
  std::vector<std::optional<std::chrono::steady_clock::time_point>> deadlines(commands.size());
  // Nothing runs in this loop; it only queues the steps. They hold references to the commands, the
  // deadlines and this player, all of which must stay in place until RunModalLoop returns. That is
  // why the deadlines get their full size beforehand and are not appended one by one.
  for (size_t i = 0; i < commands.size(); ++i) {
    const ScriptCommand& c = commands[i];
    auto ready = [this, &c, &deadline = deadlines[i]] {
      auto now = std::chrono::steady_clock::now();
      // The loop keeps running meanwhile: the windows stay drawn and alive.
      if (!stopped_ && now < lastDone_ + pace_) return false;
      // Once the script has stopped, each step left is ready at once, so neither pace nor patience
      // delays the end.
      if (stopped_ || Ready(c)) return true;
      // The time starts at the first failed look, not when the script starts. With a patience of 0
      // the deadline is already reached in the same call, so the command looks just once. Passing
      // the deadline also counts as ready: Execute then runs and reports what is missing.
      if (!deadline) deadline = now + patience_;
      return now >= *deadline;
    };
    // The player keeps its own deadline; the driver's is only a backstop.
    user.ThenWhen(ready, [this, &c](CUserDriver& d) {
      if (!stopped_) Execute(c, d);
      lastDone_ = std::chrono::steady_clock::now();
    }, std::chrono::hours(1));
  }
  bool ranOut = true;
  user.Then([&](CUserDriver&) {
    // Reached only when the driver got through every step. If it is not, ranOut stays true and the
    // message below is printed, unless the script had already stopped.
    ranOut = false;
    windowing::EndModal(Main(), 0);
  });
  // All the commands run inside this call. It returns when the main window's loop is ended, by the
  // last step or by the user closing the window.
  windowing::RunModalLoop(Main());
  user_ = nullptr;
  // The driver ends a dialog the script left waiting (the steps ran out):
  // that is the script's fault, unless it failed or quit before.
  if (!stopped_ && (ranOut || user.Stalled())) {
    std::fprintf(err_, "pdfhost: the script ended while a window was waiting for the user: %s",
                 user.FailureText().c_str());
    result_ = 1;
  }
  return result_;
}

}  // namespace

ScriptParse ParseScript(const std::string& text) {
  ScriptParse parse;
  size_t start = 0;
  int line = 0;
  // A text that ends in a line break gives one more, empty line, which is skipped like any other
  // blank one.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // Blank lines and comments are counted too, so the numbers in messages match those an editor
    // shows.
    ++line;
    std::string trimmed = Trim(std::string_view(text).substr(start, end - start));
    start = end + 1;
    // "#" starts a comment only at the beginning of a line; in "expect #1" it is part of the text.
    if (trimmed.empty() || trimmed[0] == '#') continue;
    ScriptCommand command;
    command.line = line;
    command.text = trimmed;
    size_t space = trimmed.find_first_of(" \t");
    command.verb = trimmed.substr(0, space);
    // The first blank ends the verb and the rest is the argument, trimmed: "menu File > Save"
    // gives "menu" and "File > Save". Text for "type" or "expect" can therefore not begin or end
    // with blanks.
    command.argument = space == std::string::npos ? "" : Trim(trimmed.substr(space));
    // A bad line is noted and parsing goes on, so one pass reports every mistake. The commands
    // that were fine are returned as well, so a caller must look at errors before it runs them.
    std::string wrong = Rules().count(command.verb) ? CheckArgument(command.verb, command.argument)
                                                    : "unknown command '" + command.verb + "'";
    if (wrong.empty())
      parse.commands.push_back(std::move(command));
    else
      parse.errors.push_back("line " + std::to_string(line) + ": " + wrong);
  }
  return parse;
}

int RunScript(Host& host, CDesktop* desktop, const std::vector<ScriptCommand>& commands, std::FILE* out,
              std::FILE* err) {
  // The player, with its patience, pace and result, lasts for one run only. The desktop may be
  // null; commands then go straight to the host, and those that need a desktop fail.
  CScriptPlayer player(host, desktop, out, err);
  return player.Play(commands);
}
