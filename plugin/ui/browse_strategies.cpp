/*
 * Gives the Drive browse dialog its two behaviours, Open and Save As, and holds the upload and
 * reopen steps behind saving. Open ends the dialog, then brings forward the document if it is
 * already open or fills the open command and executes it. Save As completes the typed name, ends
 * the dialog, uploads a temporary copy as a new file and reopens the document from Drive. In Save
 * As, SetUpDialog must run before FillFileTypes, because it finds the extension that chooses the
 * type. Requests use the access token in the app's currentToken.
 */
#include "ui/browse_strategies.h"

#include <sys/stat.h>
#include <unistd.h>

#include "registry/doc_store_site_info_registry.h"
#include "services/drive_metadata_cmds.h"
#include "services/drive_transfer_cmds.h"
#include "services/google_api.h"
#include "services/google_drive_app.h"
#include "base/host_api.h"
#include "base/host_strings.h"
#include "base/plugin_messages.h"
#include "ui/open_google_doc_cmd.h"
#include "unicode/utf.h"
#include "util/temp_file_path.h"
#include "windowing/controls.h"
#include "resources/resource_ids.h"

namespace {

using namespace windowing;

// The length test comes first, as the subtraction would wrap around for a text shorter than the
// suffix.
bool EndsWithIgnoringCase(const std::u16string& text, std::u16string_view suffix) {
  return text.size() >= suffix.size() && unicode::CompareIgnoringCase(std::u16string_view(text).substr(text.size() - suffix.size()), suffix) == 0;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Moves a control by dy pixels, keeping its size and z-order.
void MoveUp(PhWindow control, int dy) {
  auto r = GetWindowRectInParent(control);
  if (r) MoveWindow(control, {r->left, r->top - dy, r->right, r->bottom - dy});
}

}  // namespace

// Trims blanks at both ends and adds `extension` unless the name already ends in a known one. With
// ".pdf", " report " becomes "report.pdf", "a.PDF" stays, and "notes.txt" becomes "notes.txt.pdf".
// A blank name gives "", which Accept takes as nothing to save.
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
  // The distance between the two rows is the height to take out: with tops at 300 and 330, the
  // controls move up 30 and the window gets 30 shorter. Both rows are measured before anything
  // moves.
  int dy = typeRow->top - nameRow->top;
  for (int id : {kBrowseFileTypeLabelId, kBrowseFileTypeBoxId, kIdOk, kIdCancel}) MoveUp(dialog->Item(id), dy);
  if (auto r = GetWindowRect(window)) MoveWindow(window, {r->left, r->top, r->right, r->bottom - dy});
}

void CGOpenStrategy::FillFileTypes() {
  PhWindow box = dialog->FileTypeBox();
  // The order matters: PDF is at 1 and PPDF at 2, the same numbers CGSaveAsStrategy::FillFileTypes
  // gives fileTypeFilter.
  for (int id : {kStringAllFiles, kStringPdfFiles, kStringPpdfFiles}) ComboBoxAddString(box, LoadPluginString(id));
  ComboBoxSetCurSel(box, 0);
}

void CGOpenStrategy::Accept() {
  PhWindow list = dialog->List();
  std::vector<int> selected = ListViewGetSelectedItems(list);
  // A single row is opened whatever it is, and no selection does nothing. The sorting below is
  // only for several rows.
  if (selected.size() < 2) {
    if (!selected.empty()) dialog->OpenRow(selected.front());
    return;
  }
  std::vector<int> folders, files;
  for (int row : selected) {
    const DocStoreFileInfo* entry = dialog->RowEntry(row);
    if (entry) (entry->isFolder ? folders : files).push_back(row);
  }
  // Files and folders together have no one meaning, so nothing opens and the list gets the focus
  // back.
  if (!folders.empty() && !files.empty()) {
    SetFocus(list);
  } else if (!files.empty()) {
    for (int row : files) dialog->OpenRow(row);
  } else if (!folders.empty()) {
    // The dialog shows one folder at a time, so of several only the first is entered.
    dialog->OpenRow(folders.front());
  }
}

// The dialog ends first; the document opens from Drive (or is brought
// forward when it already is open, and then the File page closes).
void CGOpenStrategy::OpenFile(const DocStoreFileInfo& entry, const std::u16string& folderTitle,
                              const std::u16string& folderLink) {
  dialog->EndDialog(kIdOk);
  if (ActivateOpenedDocument(entry.id)) {
    if (PhFilePage filePage = HOST(20, 80, 0)) HOST(151, 14, filePage);
    return;
  }
  COpenGoogleDocCmd& open = GetOpenDocCommand();
  // With alt=media Drive answers with the file's content; the bare selfLink gives its metadata.
  open.downloadLink.SetUrl(entry.selfLink + u"?alt=media");
  open.header = BearerHeader(GetGoogleDriveApp().currentToken.access_token);
  open.fileName = entry.title;
  open.fileRecord = entry;
  open.folderTitle = folderTitle;
  open.folderLink = folderLink;
  // The command object is reached through a getter and keeps its fields, so a path from an earlier
  // open must not stay in it.
  open.localPath.clear();
  open.enabled = true;
  open.Execute();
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

// Sets `documentName` and `extension`, which FillFileTypes and Accept use later. With no document
// both stay as they were, and the name box is not filled.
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
  // Only the last dot counts: "plan.v2.pdf" gives ".pdf". A name without a dot gives "", and then
  // Accept adds nothing to the typed name.
  extension = dot == std::u16string::npos ? u"" : fileName.substr(dot);

  PhWindow box = dialog->NameBox();
  SetWindowText(box, fileName);
  SetWindowPos(box, ZPlace::Top, {}, kPosNoMove | kPosNoSize);
  SetFocus(box);
  // Selects the whole name, so that typing replaces it.
  EditSetSelection(box, 0, -1);
}

void CGSaveAsStrategy::FillFileTypes() {
  PhWindow box = dialog->FileTypeBox();
  if (unicode::CompareIgnoringCase(extension, u".pdf") == 0) {
    ComboBoxAddString(box, LoadPluginString(kStringPdfFiles));
    // The box holds just this one type, at index 0, so the filter number cannot be read from its
    // position and is set here.
    dialog->fileTypeFilter = 1;
  } else if (unicode::CompareIgnoringCase(extension, u".ppdf") == 0) {
    ComboBoxAddString(box, LoadPluginString(kStringPpdfFiles));
    dialog->fileTypeFilter = 2;
  }
  ComboBoxSetCurSel(box, 0);
}

// Drive titles are plain text: the name box gets the title as it is.
void CGSaveAsStrategy::SelectFile(const DocStoreFileInfo& entry) { SetWindowText(dialog->NameBox(), entry.title); }

// Opening a file while saving means taking its title as the name. The upload still makes a new
// Drive file, so the entry itself is not overwritten.
void CGSaveAsStrategy::OpenFile(const DocStoreFileInfo& entry, const std::u16string&, const std::u16string&) {
  SelectFile(entry);
  Accept();
}

void CGSaveAsStrategy::Accept() {
  std::u16string name = CompleteSaveAsName(GetWindowText(dialog->NameBox()), extension);
  // A blank name leaves the dialog open for another try.
  if (name.empty()) return;
  chosenFolder = dialog->currentFolder.Text();
  chosenName = name;
  // The window ends before the upload starts, but UploadSavedCopy still reads the folder and its
  // title from `dialog`, so that object must outlive this call.
  dialog->EndDialog(kIdOk);
  UploadSavedCopy(chosenFolder, name);
}

// A copy of the active document goes up as a new file in the folder; then
// the folder is remembered and the document is reopened from Drive, so later
// saves go there.
bool CGSaveAsStrategy::UploadSavedCopy(const std::u16string& folderLink, const std::u16string& name) {
  PhDocument document = HOST(20, 24);
  if (!document) return false;
  // The folder's id is what follows the last slash: ".../files/abc" gives "abc". Without a slash,
  // rfind's npos plus one wraps to 0 and the whole text is taken.
  std::u16string id = UploadDocumentAsNewFile(document, folderLink.substr(folderLink.rfind(u'/') + 1), name);
  if (id.empty()) return false;
  newFileId = id;
  documentName = name;
  const std::u16string accessToken = GetGoogleDriveApp().currentToken.access_token;
  std::u16string email;
  // Remembering the folder needs the account's address. If that request fails the step is skipped,
  // and the uploaded file is still reopened.
  if (FetchGoogleAbout(accessToken, email)) {
    std::u16string folderText = dialog->currentFolderTitle.empty() ? email : dialog->currentFolderTitle;
    GetSiteRegistry().SetSiteType(kSiteTypeGoogleDrive);
    RememberFolder(email, dialog->currentFolder.Text(), folderText, false);
  }
  ReopenFromDrive(document, newFileId, name);
  return true;
}

// ---------------------------------------------------------------- shared with the save-back

std::u16string CreateEmptyDriveFile(const std::u16string& parentId, const std::u16string& name) {
  HttpUrl files(GoogleApiUrl(u"/drive/v2/files"));
  CGoogleDocsCreateFileCmd create(&files);
  create.title = name;
  create.parentId = parentId;
  create.Execute();
  return create.failed ? std::u16string() : create.createdId;
}

namespace {

// The local copy at `path` as a new Drive file (see UploadDocumentAsNewFile).
std::u16string UploadCopyAsNewFile(const std::u16string& path, const std::u16string& parentId,
                                   const std::u16string& name) {
  const std::u16string bearer = BearerHeader(GetGoogleDriveApp().currentToken.access_token);
  bool refusedSession = false;
  struct stat info;
  // If the size cannot be read, the copy takes the second way below: an empty file first, then its
  // content.
  if (::stat(unicode::Utf16ToUtf8(path).c_str(), &info) == 0 && UsesResumableUpload(static_cast<uint64_t>(info.st_size))) {
    HttpUrl upload(GoogleApiUrl(u"/upload/drive/v2/files?uploadType=resumable"));
    CGoogleDocsUploadNewFileCmd put(&upload, path);
    put.headerText = bearer;
    put.title = name;
    put.parentId = parentId;
    put.Execute();
    if (!put.failed) return put.createdId;
    // Only a refused session goes on to the second way; after any other failure the upload ends
    // here with "".
    if (!put.refused) return {};
    // A service that takes no resumable session: create, then upload in one request.
    refusedSession = true;
  }
  std::u16string id = CreateEmptyDriveFile(parentId, name);
  if (id.empty()) return {};
  HttpUrl upload(GoogleApiUrl(u"/upload/drive/v2/files/" + id + u"?uploadType=media"));
  CUploadFileCmd put(&upload, path);
  put.headerText = bearer;
  // After a refusal this command is told not to use a resumable session again.
  put.resumable = !refusedSession;
  put.Execute();
  // The id is returned only once the content is up, so a caller never reopens a file whose upload
  // failed.
  return put.failed ? std::u16string() : id;
}

}  // namespace

std::u16string UploadDocumentAsNewFile(PhDocument document, const std::u16string& parentId,
                                       const std::u16string& name) {
  // The copy stays locked while it exists, so no other host takes its name.
  CTempFileReservation copy = ReserveTempFile(name);
  if (copy.Path().empty()) return {};
  std::u16string id;
  // The upload runs only if the host call succeeds. The copy is unlinked on either outcome, while
  // the reservation is still held, since `copy` lives until the function returns.
  if (HOST(26, 69, document, copy.Path().c_str(), 0, 0, 1, 0)) id = UploadCopyAsNewFile(copy.Path(), parentId, name);
  ::unlink(unicode::Utf16ToUtf8(copy.Path()).c_str());
  return id;
}

void ReopenFromDrive(PhDocument document, const std::u16string& fileId, const std::u16string& name) {
  HOST(26, 3, document, 0, 0, 0);
  const std::u16string accessToken = GetGoogleDriveApp().currentToken.access_token;
  // One link serves twice: as it is it fetches the file's record, and with "?alt=media" added it
  // becomes the download address.
  std::u16string link = GoogleApiUrl(u"/drive/v2/files/" + fileId);
  HttpUrl record(link);
  CGoogleDocsGetSubDirInfoCmd info(&record, accessToken);
  info.Execute();
  // Without the record there is nothing to fill the open command with, so no document is opened.
  if (info.failed) return;
  COpenGoogleDocCmd& open = GetOpenDocCommand();
  open.downloadLink.SetUrl(link + u"?alt=media");
  open.header = BearerHeader(accessToken);
  open.fileName = name;
  open.fileRecord = info.info;
  open.localPath.clear();
  // No folder is known here, so the title and link left by an earlier open are cleared and not
  // tied to this document.
  open.folderTitle.clear();
  open.folderLink.clear();
  open.enabled = true;
  open.Execute();
}
