// The desktop host's main window; see desktop.h.
#include "app/desktop.h"

#include <gtk/gtk.h>
#include <poppler.h>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <filesystem>

#include "unicode/utf.h"
#include "windowing/backend.h"
#include "windowing/controls.h"
#include "windowing/gtk/gtk_backend.h"

namespace {

using windowing::Rect;
using windowing::WindowHandle;

// The window class of the File page. It has its own class so that its procedure, set in the
// constructor, can take the button clicks and kMsgRebuild; the plain areas around it use the
// container class.
constexpr const char* kFilePageClass = "PdfHostFilePage";
constexpr int kMenuHeight = 28;
constexpr int kStatusHeight = 26;
constexpr int kButtonsWidth = 260;
constexpr int kButtonHeight = 30;
// A File page button's id is this plus its index in buttonJobs_, so 2003 is job 3. The page's
// heading takes 1999, just below the range, and therefore maps to no job.
constexpr int kFirstButtonId = 2000;
// Posted to the File page to draw its buttons again once the click that
// changed the places is over (a button is not destroyed in its own click).
constexpr std::uint32_t kMsgRebuild = windowing::kMsgUser + 1;

// The one desktop that the GTK callbacks and the File page's window procedure reach, since they
// carry no pointer to it. The constructor sets it and the destructor clears it, so callers test it
// first; a second desktop at the same time would take over the callbacks of the first.
CDesktop* g_desktop = nullptr;

WindowHandle Child(const char* className, const std::u16string& text, std::uint32_t style, const Rect& rect,
                   WindowHandle parent, int id) {
  return windowing::CreateWindow(className, text, windowing::kStyleChild | style, 0, rect, parent, id);
}

std::string FileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The document as it is now, edits included, as PDF bytes for poppler.
GBytes* CurrentBytes(HostDocument& document) {
  // Writing to memory leaves the file on disk alone, so unsaved edits show in the tabs.
  // g_bytes_new copies the data, which lets the qpdf buffer go at return; the caller owns the
  // result and must unref it. A document qpdf cannot write gives null, not an exception.
  try {
    QPDFWriter writer(*document.pdf);
    writer.setOutputMemory();
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return g_bytes_new(buffer->getBuffer(), buffer->getSize());
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

// ---------------------------------------------------------------- the GTK widgets

// The menu bar and the document tabs, on the GTK backend only.
struct CDesktop::CGtkParts {
  GtkWidget* menuBar = nullptr;
  GtkWidget* notebook = nullptr;
  GtkWidget* recentMenu = nullptr;
  guint refreshTimer = 0;
  std::string shownSignature;  // the documents the tabs show, to rebuild only on a change
  bool rebuilding = false;     // tabs switch while they are rebuilt: not the user's choice

  // Stops the timer, whose callback would otherwise go on calling Refresh. The widgets are not
  // destroyed here.
  ~CGtkParts() {
    if (refreshTimer) g_source_remove(refreshTimer);
  }
};

namespace {

// What one tab draws from: a poppler copy of the document as it was when the tab was built. Later
// edits to the HostDocument do not reach it, so Refresh has to build a new tab to show them. The
// document stays null when it could not be written or read.
struct CPageView {
  PopplerDocument* document = nullptr;
  ~CPageView() {
    if (document) g_object_unref(document);
  }
};

// Draws every page, one under the other, on white, at 96 dpi.
gboolean OnPagesDraw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* view = static_cast<CPageView*>(data);
  cairo_set_source_rgb(cr, 0.55, 0.57, 0.6);
  cairo_paint(cr);
  if (!view->document) return FALSE;
  // Page sizes are in points, 72 to the inch, so 96/72 turns them into pixels. A Letter page of
  // 612 x 792 points becomes 816 x 1056; the first starts at y 16 and the next at 16 + 1056 + 16 =
  // 1088. PagesWidget adds up the same margins for the size of the area, so change both together.
  double y = 16;
  for (int i = 0; i < poppler_document_get_n_pages(view->document); ++i) {
    PopplerPage* page = poppler_document_get_page(view->document, i);
    if (!page) continue;
    double width = 0, height = 0;
    poppler_page_get_size(page, &width, &height);
    double scale = 96.0 / 72.0;
    cairo_save(cr);
    cairo_translate(cr, 16, y);
    cairo_scale(cr, scale, scale);
    // Poppler draws only what the page contains, not the paper, so the white sheet goes down
    // first. The save and restore around it keep one page's offset and scale from adding to the
    // next one's.
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    poppler_page_render(page, cr);
    cairo_restore(cr);
    y += height * scale + 16;
    g_object_unref(page);
  }
  return FALSE;
}

// Runs when the draw handler's closure is released along with its widget, which ties the life of
// the view to the drawing area.
void FreePageView(gpointer data, GClosure*) { delete static_cast<CPageView*>(data); }

// Builds the scrollable content of one tab. The drawing area asks for the full size of all pages,
// so that the scrolled window has something to scroll: one Letter page needs 816 + 32 = 848 by 16
// + 1056 + 16 = 1088 pixels. A document that gives no bytes, or none poppler can read, keeps the
// 400 x 300 default and draws as plain grey.
GtkWidget* PagesWidget(HostDocument& document) {
  auto* view = new CPageView;
  if (GBytes* bytes = CurrentBytes(document)) {
    view->document = poppler_document_new_from_bytes(bytes, nullptr, nullptr);
    g_bytes_unref(bytes);
  }
  int width = 400, height = 300;
  if (view->document) {
    double w = 0, total = 16;
    for (int i = 0; i < poppler_document_get_n_pages(view->document); ++i) {
      PopplerPage* page = poppler_document_get_page(view->document, i);
      double pw = 0, ph = 0;
      poppler_page_get_size(page, &pw, &ph);
      w = std::max(w, pw);
      total += ph * 96.0 / 72.0 + 16;
      g_object_unref(page);
    }
    width = static_cast<int>(w * 96.0 / 72.0) + 32;
    height = static_cast<int>(total);
  }
  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_set_size_request(area, width, height);
  g_signal_connect_data(area, "draw", G_CALLBACK(OnPagesDraw), view, &FreePageView,
                        GConnectFlags(0));
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_container_add(GTK_CONTAINER(scroll), area);
  // The tab must be visible before Refresh selects it: GtkNotebook does not switch to a page whose
  // child is hidden.
  gtk_widget_show_all(scroll);
  return scroll;
}

using MenuAction = void (*)(CDesktop&);

void OnMenuItem(GtkMenuItem*, gpointer data) {
  // The action travels as the signal's data pointer, which works only for plain functions and for
  // lambdas that capture nothing. The desktop is therefore looked up at the time of the click.
  if (g_desktop) reinterpret_cast<MenuAction>(data)(*g_desktop);
}

GtkWidget* AddItem(GtkWidget* menu, const char* label, MenuAction action) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
  g_signal_connect(item, "activate", G_CALLBACK(OnMenuItem), reinterpret_cast<gpointer>(action));
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

// A recent entry's item carries its index in the host's list.
void OnRecentOpen(GtkMenuItem* item, gpointer) {
  if (!HasCurrentHost()) return;
  size_t index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(item), "recent-index"));
  // A copy of the list, because opening an entry may change the host's own list while its strings
  // are still in use. The index was stored when the menu was filled, so it is checked against the
  // length the list has now.
  std::vector<RecentEntryInfo> entries = CurrentHost().Recent().Entries();
  if (index < entries.size()) CurrentHost().OpenRecentEntry(entries[index].provider, entries[index].entry);
  if (g_desktop) g_desktop->Refresh();
}

void OnRecentPin(GtkMenuItem* item, gpointer) {
  if (!HasCurrentHost()) return;
  size_t index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(item), "recent-index"));
  std::vector<RecentEntryInfo> entries = CurrentHost().Recent().Entries();
  if (index < entries.size())
    CurrentHost().PinRecentEntry(entries[index].provider, entries[index].entry, !entries[index].pinned);
}

// The recent list is read each time the menu opens: the plug-in changes it.
void FillRecentMenu(GtkWidget* menu) {
  // Empties the menu before filling it. The call returns a new list of the children, so destroying
  // them while walking it is fine; only the list itself is left to free.
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* c = children; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
  g_list_free(children);
  const std::vector<RecentEntryInfo>& entries = CurrentHost().Recent().Entries();
  if (entries.empty()) {
    GtkWidget* none = gtk_menu_item_new_with_label("(none)");
    gtk_widget_set_sensitive(none, FALSE);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), none);
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string title = unicode::Utf16ToUtf8(CRecentDocuments::Title(entries[i]));
    // A title may hold carriage returns, which would break the label over lines, so each becomes a
    // space.
    std::replace(title.begin(), title.end(), '\r', ' ');
    GtkWidget* item = gtk_menu_item_new_with_label(((entries[i].pinned ? "\xF0\x9F\x93\x8C " : "") + title).c_str());
    GtkWidget* sub = gtk_menu_new();
    GtkWidget* open = gtk_menu_item_new_with_label("Open");
    GtkWidget* pin = gtk_menu_item_new_with_label(entries[i].pinned ? "Unpin" : "Pin");
    for (GtkWidget* w : {open, pin}) {
      // Both items of the submenu carry the entry's position, which holds only for the list as it
      // is now. That is why the menu is filled again at each showing instead of being kept.
      g_object_set_data(G_OBJECT(w), "recent-index", GSIZE_TO_POINTER(i));
      gtk_menu_shell_append(GTK_MENU_SHELL(sub), w);
    }
    g_signal_connect(open, "activate", G_CALLBACK(OnRecentOpen), nullptr);
    g_signal_connect(pin, "activate", G_CALLBACK(OnRecentPin), nullptr);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
}

void OnRecentShow(GtkWidget* menu, gpointer) { FillRecentMenu(menu); }

GtkWidget* BuildMenuBar(GtkWidget*& recentMenu) {
  GtkWidget* bar = gtk_menu_bar_new();
  GtkWidget* file = gtk_menu_item_new_with_mnemonic("_File");
  GtkWidget* menu = gtk_menu_new();
  AddItem(menu, "_Open\xE2\x80\xA6", [](CDesktop& d) { d.ShowFilePage(CFilePage::kOpenPage); });
  AddItem(menu, "_Save", [](CDesktop& d) { d.SaveActive(); });
  AddItem(menu, "Save _As\xE2\x80\xA6", [](CDesktop& d) { d.ShowFilePage(CFilePage::kSaveAsPage); });
  AddItem(menu, "_Close", [](CDesktop& d) { d.CloseActive(); });
  GtkWidget* recent = gtk_menu_item_new_with_mnemonic("_Recent Documents");
  recentMenu = gtk_menu_new();
  // Filled on "show", so the menu is empty until it first opens. ActivateMenu walks the menus
  // without showing them and has to call FillRecentMenu itself.
  g_signal_connect(recentMenu, "show", G_CALLBACK(OnRecentShow), nullptr);
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(recent), recentMenu);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), recent);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  AddItem(menu, "_Quit", [](CDesktop& d) { d.Quit(); });
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(file), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), file);

  GtkWidget* edit = gtk_menu_item_new_with_mnemonic("_Edit");
  GtkWidget* editMenu = gtk_menu_new();
  AddItem(editMenu, "_Rotate Page", [](CDesktop& d) { d.RotateActive(); });
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(edit), editMenu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), edit);
  gtk_widget_show_all(bar);
  return bar;
}

// The user picks a tab: its document becomes the active one.
void OnSwitchPage(GtkNotebook*, GtkWidget* page, guint, gpointer) {
  // The page widget carries its HostDocument as a bare pointer, put there by Refresh. The signal
  // also fires while tabs are added and removed, which OnTabChosen filters out.
  if (g_desktop) g_desktop->OnTabChosen(g_object_get_data(G_OBJECT(page), "host-document"));
}

// The plug-in opens documents on its own (from a place): the tabs follow.
gboolean OnRefreshTimer(gpointer) {
  if (g_desktop) g_desktop->Refresh();
  return G_SOURCE_CONTINUE;
}

}  // namespace

// ---------------------------------------------------------------- the desktop

CDesktop::CDesktop(Host& host) : host_(host) {
  // Set before any window is made, because the File page's window procedure works through it.
  g_desktop = this;
  WindowHandle main = host_.MainWindow();
  Rect client = windowing::GetClientRect(main).value_or(Rect{0, 0, 1280, 800});
  int width = client.Width(), height = client.Height();
  // Rects hold left, top, right and bottom. In a client area of 1280 x 800 the body runs from y 28
  // to 774, 746 pixels high, between the menu and the status bar. The documents and the File page
  // share this space, so one of them is hidden whenever the other shows.
  Rect body{0, kMenuHeight, width, height - kStatusHeight};
  if (!windowing::IsWindowClassRegistered(kFilePageClass))
    windowing::RegisterWindowClass(kFilePageClass, [](WindowHandle w, std::uint32_t m, std::uintptr_t wp,
                                                      std::intptr_t lp) -> std::intptr_t {
      // A command message packs the control's id in the low 16 bits and the notification code in
      // the high ones. Only clicks are taken; other messages go to the default procedure.
      if (m == windowing::kMsgCommand && (wp >> 16) == windowing::kButtonClicked && g_desktop)
        return g_desktop->OnFilePageCommand(static_cast<int>(wp & 0xffff));
      if (m == kMsgRebuild && g_desktop) {
        g_desktop->RebuildFilePage();
        return 0;
      }
      return windowing::DefWindowProc(w, m, wp, lp);
    });
  using windowing::kStyleVisible;
  menuArea_ = Child(windowing::kContainerClass, u"", kStyleVisible, Rect{0, 0, width, kMenuHeight}, main, 100);
  documentArea_ = Child(windowing::kContainerClass, u"", kStyleVisible, body, main, 101);
  filePage_ = Child(kFilePageClass, u"File page", 0, body, main, 102);
  paneArea_ = Child(windowing::kContainerClass, u"", kStyleVisible,
                    Rect{kButtonsWidth, 0, body.Width(), body.Height()}, filePage_, 110);
  statusBar_ = Child(windowing::kContainerClass, u"", kStyleVisible, Rect{0, height - kStatusHeight, width, height},
                     main, 103);
  statusText_ = Child(windowing::kStaticClass, u"No document", kStyleVisible, Rect{8, 4, width - 320, kStatusHeight - 4},
                      statusBar_, 120);
  progress_ = Child(windowing::kProgressClass, u"", 0, Rect{width - 300, 5, width - 8, kStatusHeight - 5}, statusBar_, 121);
  // The host needs the container before a place is selected, since the plug-in's pane is drawn
  // inside it. The destructor takes it and the progress bar back before the windows go.
  host_.SetFilePaneContainer(paneArea_);
  host_.Ui().progressBar = progress_;
  // The main window's close box quits, as File > Quit does: the documents
  // close and the plug-in unloads before the window goes.
  closeHook_ = windowing::AddMessageHook([main](const windowing::Message& m) {
    if (m.message != windowing::kMsgClose || m.window != main) return false;
    windowing::EndModal(main, 0);
    return true;
  });

  if (OnDisplay()) {
    gtk_ = std::make_unique<CGtkParts>();
    gtk_->menuBar = BuildMenuBar(gtk_->recentMenu);
    windowing::GetBackend().EmbedNativeWidget(menuArea_, gtk_->menuBar);
    gtk_->notebook = gtk_notebook_new();
    gtk_notebook_set_scrollable(GTK_NOTEBOOK(gtk_->notebook), TRUE);
    gtk_widget_set_size_request(gtk_->notebook, body.Width(), body.Height());
    gtk_widget_show(gtk_->notebook);
    g_signal_connect(gtk_->notebook, "switch-page", G_CALLBACK(OnSwitchPage), nullptr);
    windowing::GetBackend().EmbedNativeWidget(documentArea_, gtk_->notebook);
    // Every 300 ms Refresh compares the tabs with the open documents. This is cheap while
    // documents are open and unchanged, because it then returns before it rebuilds a tab. Without
    // a display there is no timer, and Refresh runs only when called.
    gtk_->refreshTimer = g_timeout_add(300, &OnRefreshTimer, nullptr);
  }
  Refresh();
}

CDesktop::~CDesktop() {
  windowing::RemoveMessageHook(closeHook_);
  // Stops the refresh timer before anything else is taken apart. The pane is then closed while its
  // container window still exists, and g_desktop is cleared last.
  gtk_.reset();
  host_.FilePageModel().ClosePane();
  host_.SetFilePaneContainer(0);
  host_.Ui().progressBar = 0;
  for (WindowHandle w : {statusBar_, filePage_, documentArea_, menuArea_})
    if (windowing::IsWindow(w)) windowing::DestroyWindow(w);
  g_desktop = nullptr;
}

bool CDesktop::OnDisplay() const { return windowing::gtk::GtkBackendActive(); }

void CDesktop::ShowFilePage(const std::string& pageName) {
  host_.OpenFilePage();
  // A host may have no File page to open, in which case the documents stay in view. Callers that
  // need to know ask IsOpen themselves.
  if (!host_.FilePageModel().IsOpen()) return;
  // Closes the pane of a place selected earlier, so the page starts with its buttons alone. This
  // is also where a pane that Refresh left behind is cleared away.
  host_.FilePageModel().ClosePane();
  host_.FilePageModel().Show(pageName);
  BuildFilePageButtons();
  windowing::ShowWindow(documentArea_, false);
  windowing::ShowWindow(filePage_, true);
}

void CDesktop::ShowDocuments() {
  host_.FilePageModel().ClosePane();
  host_.FilePageModel().Close();
  windowing::ShowWindow(filePage_, false);
  windowing::ShowWindow(documentArea_, true);
  Refresh();
}

// One button per action and place of the shown page, and "Remove" beside the
// removable places; "Computer" first, as the host's own place.
void CDesktop::BuildFilePageButtons() {
  // Everything is destroyed and made anew, so neither a button's handle nor its id means the same
  // after a call. It must not run inside a click on one of these buttons, hence the posted
  // kMsgRebuild.
  for (WindowHandle b : buttons_)
    if (windowing::IsWindow(b)) windowing::DestroyWindow(b);
  buttons_.clear();
  buttonJobs_.clear();
  CFilePage& page = host_.FilePageModel();
  bool openPage = page.ShownPage() == CFilePage::kOpenPage;
  int y = 8;
  auto button = [&](const std::u16string& text, CButton job, int x, int w) {
    // The id comes from the number of jobs, not of buttons, because the heading is in buttons_ but
    // has no job. Back gets 2000, Computer 2001 and the first place 2002. The id must be taken
    // before the job is added.
    int id = kFirstButtonId + static_cast<int>(buttonJobs_.size());
    buttonJobs_.push_back(std::move(job));
    buttons_.push_back(Child(windowing::kButtonClass, text, windowing::kStyleVisible | windowing::kStyleTabStop,
                             Rect{x, y, x + w, y + kButtonHeight - 4}, filePage_, id));
  };
  WindowHandle heading = Child(windowing::kStaticClass, openPage ? u"Open" : u"Save As", windowing::kStyleVisible,
                               Rect{8, y + 4, kButtonsWidth - 90, y + 24}, filePage_, 1999);
  buttons_.push_back(heading);
  button(u"Back", {CButton::kBack, ""}, kButtonsWidth - 78, 70);
  y += kButtonHeight + 4;
  button(u"Computer", {CButton::kPlace, kComputerPlace}, 8, kButtonsWidth - 16);
  y += kButtonHeight;
  if (FilePageView* view = page.View(page.ShownPage())) {
    for (const FilePlace& place : view->places) {
      // Bit 0 of the flags marks a place the user may remove. Its button shrinks from 244 to 170
      // pixels and ends at x 178, which leaves room for "Remove" from 182 to 252.
      bool removable = place.flags & 1;
      button(place.title, {CButton::kPlace, place.name}, 8, kButtonsWidth - (removable ? 90 : 16));
      if (removable) button(u"Remove", {CButton::kRemove, place.name}, kButtonsWidth - 78, 70);
      y += kButtonHeight;
    }
  }
  for (const FileAction& action : page.Actions()) {
    // An action belongs to the Open page when its pageIndex is 0 and to Save As otherwise; those
    // of the page not shown are left out.
    if ((action.pageIndex == 0) != openPage) continue;
    button(u"+ " + action.title, {CButton::kAction, action.name}, 8, kButtonsWidth - 16);
    y += kButtonHeight;
  }
}

std::intptr_t CDesktop::OnFilePageCommand(int id) {
  size_t index = static_cast<size_t>(id - kFirstButtonId);
  if (id < kFirstButtonId || index >= buttonJobs_.size()) return 0;
  // A copy, because the calls below may run a dialog's loop, and a rebuild handled there clears
  // buttonJobs_ while the name is still in use.
  CButton job = buttonJobs_[index];
  switch (job.kind) {
    case CButton::kAction:
      host_.ChooseFilePageAction(job.name);
      break;
    case CButton::kPlace:
      ChoosePlace(job.name);
      break;
    case CButton::kRemove:
      RemovePlace(job.name);
      break;
    case CButton::kBack:
      ShowDocuments();
      break;
  }
  // An action adds places, a removal takes one away.
  windowing::PostMessage(filePage_, kMsgRebuild, 0, 0);
  Refresh();
  return 0;
}

void CDesktop::RebuildFilePage() {
  // The message may arrive after the click has already led back to the documents, and a hidden
  // page needs no buttons; ShowFilePage builds them when it is next shown.
  if (windowing::IsWindowVisible(filePage_)) BuildFilePageButtons();
}

bool CDesktop::ChoosePlace(const std::string& placeName) {
  CFilePage& page = host_.FilePageModel();
  // For a plug-in's place the result tells whether it gave a pane; for Computer it tells whether a
  // file was opened or saved. Computer gives false without a display.
  if (placeName != kComputerPlace) return host_.SelectFilePlace(page.ShownPage(), placeName) != 0;
  page.ClosePane();
  if (!OnDisplay()) return false;
  bool open = page.ShownPage() == CFilePage::kOpenPage;
  GtkWidget* chooser = gtk_file_chooser_dialog_new(
      open ? "Open" : "Save As", nullptr, open ? GTK_FILE_CHOOSER_ACTION_OPEN : GTK_FILE_CHOOSER_ACTION_SAVE,
      "_Cancel", GTK_RESPONSE_CANCEL, open ? "_Open" : "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, "PDF documents");
  gtk_file_filter_add_mime_type(filter, "application/pdf");
  gtk_file_filter_add_pattern(filter, "*.pdf");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
  // The chooser asks before it replaces a file, which is why the save below passes overwrite as
  // true. Taking this line out would overwrite files without a question.
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  HostDocument* active = host_.Documents().Active();
  if (!open && active) gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), active->path.c_str());
  bool done = false;
  if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    if (chosen) {
      std::string path = chosen;
      g_free(chosen);
      if (open)
        done = host_.OpenDocument(path) != nullptr;
      else if (active)
        done = host_.SaveDocumentAs(reinterpret_cast<PhDocument>(active), path, /*overwrite=*/true);
    }
  }
  gtk_widget_destroy(chooser);
  // Only a finished job leads back to the documents. After a cancel or a failed open or save the
  // File page stays, with no pane.
  if (done) ShowDocuments();
  return done;
}

// The plug-in asks its own question when told of the removal, and takes its
// place off the page when the user agrees.
bool CDesktop::RemovePlace(const std::string& placeName) {
  FilePageView* view = host_.FilePageModel().View(host_.FilePageModel().ShownPage());
  if (!view || !view->Find(placeName)) return false;
  host_.FilePageModel().ClosePane();
  host_.RemoveFilePlace(placeName);
  // The view is looked up again because the removal may have changed the page. If the user
  // refuses, the place is still found and the result is false; a page with no view any more counts
  // as removed.
  view = host_.FilePageModel().View(host_.FilePageModel().ShownPage());
  return !view || !view->Find(placeName);
}

void CDesktop::SaveActive() {
  if (HostDocument* d = host_.Documents().Active()) host_.SaveDocument(reinterpret_cast<PhDocument>(d));
  Refresh();
}

void CDesktop::CloseActive() {
  if (HostDocument* d = host_.Documents().Active()) host_.CloseDocument(reinterpret_cast<PhDocument>(d));
  Refresh();
}

bool CDesktop::RotateActive() {
  HostDocument* d = host_.Documents().Active();
  if (!d) return false;
  std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*d->pdf).getAllPages();
  if (pages.empty()) return false;
  pages.front().rotatePage(90, /*relative=*/true);
  d->modified = true;
  // The signature holds only paths and marks, so a second turn of a document already marked
  // modified would not change it. Clearing it forces the tabs to be drawn again.
  if (gtk_) gtk_->shownSignature.clear();  // the pages look different now
  Refresh();
  return true;
}

void CDesktop::Refresh() {
  // The paths tell whether a document was opened, closed or saved under another name. An edit
  // alone does not change them, so it does not send the user away from the File page.
  std::string paths;
  for (const auto& d : host_.Documents().All()) paths += d->path + "\n";
  if (paths != documentPaths_) {
    documentPaths_ = paths;
    // The pane stays until the File page is shown again: the plug-in's code
    // that opened the document may still be running in it.
    if (windowing::IsWindowVisible(filePage_)) {
      host_.FilePageModel().Close();
      windowing::ShowWindow(filePage_, false);
      windowing::ShowWindow(documentArea_, true);
    }
  }
  HostDocument* active = host_.Documents().Active();
  std::u16string status = u"No document";
  if (active)
    status = unicode::Utf8ToUtf16(FileName(active->path) + " \xE2\x80\x94 " + std::to_string(active->pages) + " page(s)" +
                         (active->modified ? ", modified" : ""));
  // Refresh runs several times a second on a display, so the text is set only when it differs.
  if (windowing::GetWindowText(statusText_) != status) windowing::SetWindowText(statusText_, status);
  if (!gtk_) return;
  // One line per document: its path, "*" if modified, "<" if active, as in "/a.pdf*<". Any
  // difference rebuilds every tab, so switching tabs does too. With no documents the signature is
  // empty and never counts as shown, so the notebook is emptied each time.
  std::string signature;
  for (const auto& d : host_.Documents().All())
    signature += d->path + (d->modified ? "*" : "") + (d.get() == active ? "<" : "") + "\n";
  if (signature == gtk_->shownSignature && !gtk_->shownSignature.empty()) return;
  gtk_->shownSignature = signature;
  GtkNotebook* notebook = GTK_NOTEBOOK(gtk_->notebook);
  // Removing and adding pages makes GTK report tab switches. Without this flag OnTabChosen would
  // activate those documents and call Refresh again in the middle of the loop.
  gtk_->rebuilding = true;
  while (gtk_notebook_get_n_pages(notebook) > 0) gtk_notebook_remove_page(notebook, -1);
  int activeIndex = -1;
  for (const auto& d : host_.Documents().All()) {
    GtkWidget* label = gtk_label_new((FileName(d->path) + (d->modified ? " *" : "")).c_str());
    GtkWidget* pages = PagesWidget(*d);
    g_object_set_data(G_OBJECT(pages), "host-document", d.get());
    int index = gtk_notebook_append_page(notebook, pages, label);
    if (d.get() == active) activeIndex = index;
  }
  if (activeIndex >= 0) gtk_notebook_set_current_page(notebook, activeIndex);
  gtk_->rebuilding = false;
}

void CDesktop::OnTabChosen(void* document) {
  if (gtk_ && gtk_->rebuilding) return;
  // The pointer is only compared with the open documents and never followed, so a tab whose
  // document has closed in the meantime activates nothing.
  for (const auto& d : host_.Documents().All())
    if (d.get() == document) host_.Documents().Activate(d.get());
  Refresh();
}

namespace {

// A menu item's label as a person reads it: no mnemonic marks, no ellipsis.
std::string MenuLabel(GtkWidget* item) {
  const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
  std::string text = label ? label : "";
  // Labels are compared without their marks, so "Save _As" with its ellipsis is found as "Save
  // As". A label that is nothing but an ellipsis is kept.
  text.erase(std::remove(text.begin(), text.end(), '_'), text.end());
  for (const std::string& tail : {std::string("\xE2\x80\xA6"), std::string("...")})
    if (text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
      text.erase(text.size() - tail.size());
  return text;
}

}  // namespace

bool CDesktop::ActivateMenu(const std::string& path) {
  if (!gtk_) return false;
  std::vector<std::string> names;
  // Splits at ">" and strips the spaces around each name: "File > Save" gives "File" and "Save".
  // The loop goes on while start equals the length, so an empty path or one ending in ">" yields
  // an empty name at the end.
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('>', start);
    if (end == std::string::npos) end = path.size();
    std::string name = path.substr(start, end - start);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    names.push_back(name);
    start = end + 1;
  }
  GtkWidget* shell = gtk_->menuBar;
  for (size_t i = 0; i < names.size(); ++i) {
    // Walking the menus shows none of them, so the "show" signal that fills the recent list does
    // not come; without this call the names would be looked up in an old or empty list.
    if (shell == gtk_->recentMenu) FillRecentMenu(shell);
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* c = children; c && !found; c = c->next)
      if (GTK_IS_MENU_ITEM(c->data) && gtk_widget_is_sensitive(GTK_WIDGET(c->data)) &&
          MenuLabel(GTK_WIDGET(c->data)) == names[i])
        found = GTK_WIDGET(c->data);
    g_list_free(children);
    if (!found) return false;
    if (i + 1 == names.size()) {
      // Only the last name is activated, and its handler runs before this returns. The names
      // before it must each lead to a submenu, and items that are greyed out are not found.
      gtk_menu_item_activate(GTK_MENU_ITEM(found));
      return true;
    }
    shell = gtk_menu_item_get_submenu(GTK_MENU_ITEM(found));
    if (!shell) return false;
  }
  return false;
}

// Only ends the main window's loop; closing the documents is not done here.
void CDesktop::Quit() { windowing::EndModal(host_.MainWindow(), 0); }
