#include "ui/browse_strategies.h"

#include "shell/host_api.h"
#include "shell/host_strings.h"
#include "shell/plugin_messages.h"
#include "unicode/utf.h"
#include "windowing/controls.h"

namespace {

using namespace windowing;

constexpr int kStringOpen = 1019;
constexpr int kStringSaveAs = 1020;
constexpr int kStringAllFiles = 1021;
constexpr int kStringPdfFiles = 1022;
constexpr int kStringPpdfFiles = 1023;
constexpr int kStringSave = 1028;

bool EndsWithIgnoringCase(const std::u16string& text, std::u16string_view suffix) {
  return text.size() >= suffix.size() && CompareIgnoringCase(std::u16string_view(text).substr(text.size() - suffix.size()), suffix) == 0;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Moves a control by dy pixels, keeping its size and z-order.
void MoveUp(PhWindow control, int dy) {
  auto r = GetWindowRectInParent(control);
  if (r) MoveWindow(control, {r->left, r->top - dy, r->right, r->bottom - dy});
}

}  // namespace

std::u16string CompleteSaveAsName(const std::u16string& typed, const std::u16string& extension) {
  size_t first = 0, last = typed.size();
  while (first < last && IsBlank(typed[first])) ++first;
  while (last > first && IsBlank(typed[last - 1])) --last;
  std::u16string name = typed.substr(first, last - first);
  if (name.empty()) return name;
  if (EndsWithIgnoringCase(name, u".pdf") || EndsWithIgnoringCase(name, u".ppdf")) return name;
  return name + extension;
}

// ---------------------------------------------------------------- Open

void CGOpenStrategy::SetUpDialog() {
  PhWindow window = dialog->Window();
  SetWindowText(window, LoadPluginString(kStringOpen));
  // The hidden name row leaves the layout: what is below it moves up.
  auto nameRow = GetWindowRect(dialog->Item(kBrowseNameLabelId));
  auto typeRow = GetWindowRect(dialog->Item(kBrowseFileTypeLabelId));
  if (!nameRow || !typeRow) return;
  int dy = typeRow->top - nameRow->top;
  for (int id : {kBrowseFileTypeLabelId, kBrowseFileTypeBoxId, kIdOk, kIdCancel}) MoveUp(dialog->Item(id), dy);
  if (auto r = GetWindowRect(window)) MoveWindow(window, {r->left, r->top, r->right, r->bottom - dy});
}

void CGOpenStrategy::FillFileTypes() {
  PhWindow box = dialog->FileTypeBox();
  for (int id : {kStringAllFiles, kStringPdfFiles, kStringPpdfFiles}) ComboBoxAddString(box, LoadPluginString(id));
  ComboBoxSetCurSel(box, 0);
}

void CGOpenStrategy::Accept() {
  PhWindow list = dialog->List();
  std::vector<int> selected = ListViewGetSelectedItems(list);
  if (selected.size() < 2) {
    if (!selected.empty()) dialog->OpenRow(selected.front());
    return;
  }
  std::vector<int> folders, files;
  for (int row : selected) {
    const DocStoreFileInfo* entry = dialog->RowEntry(row);
    if (entry) (entry->isFolder ? folders : files).push_back(row);
  }
  if (!folders.empty() && !files.empty()) {
    SetFocus(list);
  } else if (!files.empty()) {
    for (int row : files) dialog->OpenRow(row);
  } else if (!folders.empty()) {
    dialog->OpenRow(folders.front());
  }
}

void CGOpenStrategy::OpenFile(const DocStoreFileInfo&, const std::u16string&, const std::u16string&) {
  dialog->EndDialog(kIdOk);
}

// ---------------------------------------------------------------- Save As

void CGSaveAsStrategy::SetUpDialog() {
  SetWindowText(dialog->Window(), LoadPluginString(kStringSaveAs));
  ShowWindow(dialog->Item(kBrowseNameLabelId), true);
  ShowWindow(dialog->NameBox(), true);
  PresetFileName();
  SetWindowText(dialog->Item(kIdOk), LoadPluginString(kStringSave));
  // The list comes last when tabbing.
  SetWindowPos(dialog->List(), ZPlace::Bottom, {}, kPosNoMove | kPosNoSize);
}

void CGSaveAsStrategy::PresetFileName() {
  PhDocument document = HOST(20, 24);
  if (!document) return;
  CHostWideString path;
  HOST(26, 27, document, path.Get());
  documentName = path.Text();
  // The host reports native paths: either separator ends the folder part.
  size_t slash = documentName.find_last_of(u"\\/");
  std::u16string fileName = slash == std::u16string::npos ? documentName : documentName.substr(slash + 1);
  size_t dot = fileName.rfind(u'.');
  extension = dot == std::u16string::npos ? u"" : fileName.substr(dot);

  PhWindow box = dialog->NameBox();
  SetWindowText(box, fileName);
  SetWindowPos(box, ZPlace::Top, {}, kPosNoMove | kPosNoSize);
  SetFocus(box);
  EditSetSelection(box, 0, -1);
}

void CGSaveAsStrategy::FillFileTypes() {
  PhWindow box = dialog->FileTypeBox();
  if (CompareIgnoringCase(extension, u".pdf") == 0) {
    ComboBoxAddString(box, LoadPluginString(kStringPdfFiles));
    dialog->fileTypeFilter = 1;
  } else if (CompareIgnoringCase(extension, u".ppdf") == 0) {
    ComboBoxAddString(box, LoadPluginString(kStringPpdfFiles));
    dialog->fileTypeFilter = 2;
  }
  ComboBoxSetCurSel(box, 0);
}

// Drive titles are plain text: the name box gets the title as it is.
void CGSaveAsStrategy::SelectFile(const DocStoreFileInfo& entry) { SetWindowText(dialog->NameBox(), entry.title); }

void CGSaveAsStrategy::OpenFile(const DocStoreFileInfo& entry, const std::u16string&, const std::u16string&) {
  SelectFile(entry);
  Accept();
}

void CGSaveAsStrategy::Accept() {
  std::u16string name = CompleteSaveAsName(GetWindowText(dialog->NameBox()), extension);
  if (name.empty()) return;
  chosenFolder = dialog->currentFolder.Text();
  chosenName = name;
  dialog->EndDialog(kIdOk);
}
