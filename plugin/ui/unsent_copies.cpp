/*
 * Keeps copies with unsent changes, and the small text records beside them, until they are
 * uploaded or discarded. OfferUnsentCopies drives the start-up pass: it moves leftover copies
 * through KeepCopy into the kept folder, asks about each one, dispatches to upload, discard or
 * open, and finally publishes the list to the host. The state lives on disk, in the copies and
 * their records; only the provider's registration is held in memory. File locks tell whether a
 * host still has a copy open, and a record is written before, and removed after, the step it
 * protects.
 */
#include "ui/unsent_copies.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "locale/locale.h"
#include "base/host_api.h"
#include "base/host_strings.h"
#include "base/plugin_messages.h"
#include "ui/document_saved_handler.h"
#include "ui/open_google_doc_cmd.h"
#include "unicode/utf.h"
#include "util/temp_file_path.h"
#include "resources/resource_ids.h"

namespace {

constexpr std::string_view kTempFolderName = "googledrive";
constexpr std::string_view kRecordSuffix = ".unsent";
constexpr std::string_view kRecordHeader = "googledrive-unsent 1";
constexpr size_t kRecordLimit = 64 * 1024;
constexpr const char* kKeptProvider = "GoogleDrive-NotUploaded";

// Set once the host accepted the provider; while it is false, PublishKeptCopies registers before
// it adds entries.
bool g_providerRegistered = false;

std::string RecordPath(const std::u16string& copy) { return unicode::Utf16ToUtf8(copy) + std::string(kRecordSuffix); }

bool EndsWith(const std::string& s, std::string_view end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// One value per line: a line break inside a value would start a new field.
std::string OneLine(const std::u16string& value) {
  std::string text = unicode::Utf16ToUtf8(value);
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// A single write may take only part of the bytes, so the loop goes on from where it stopped. An
// interrupted call is repeated; any other error, or a write of nothing, ends in false.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Gives nothing when the file cannot be opened, which includes a symbolic link as the last part of
// the path. The block that would pass kRecordLimit is not added: sixteen full blocks of 4096 bytes
// make exactly 65536 and still fit, a seventeenth does not.
std::optional<std::string> ReadSmallFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || bytes.size() + static_cast<size_t>(n) > kRecordLimit) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// True when some host has the file open (it holds a lock on it).
bool InUse(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  // The attempt asks for an exclusive lock without waiting, so even a shared lock held elsewhere
  // makes it fail. A lock gained here goes with the close below.
  bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return locked;
}

std::string PrivateFolder() {
  auto folder = locale::UserTempFolder(kTempFolderName);
  return folder.ok() ? folder.value() : std::string();
}

// The regular files of `folder` that have a record beside them.
std::vector<std::string> FilesWithRecords(const std::string& folder) {
  std::vector<std::string> files;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return files;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (!EndsWith(name, kRecordSuffix)) continue;
    // The name comes from the record alone: "a.pdf.unsent" gives "a.pdf" whether or not that file
    // exists, so the caller has to check. `folder` must end in "/".
    files.push_back(folder + name.substr(0, name.size() - kRecordSuffix.size()));
  }
  ::closedir(dir);
  std::sort(files.begin(), files.end());
  return files;
}

// lstat looks at the name itself, so a link to a regular file does not count as one.
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::u16string FileName(const std::u16string& path) {
  size_t slash = path.rfind(u'/');
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

std::u16string TitleOf(const std::u16string& path, const std::optional<UnsentRecord>& record) {
  return record && !record->title.empty() ? record->title : FileName(path);
}

// The host calls this with the path that PublishKeptCopies registered for the entry.
int KeptRecentOpen(const PhWChar* entry) {
  if (entry) OpenKeptCopy(entry);
  return 1;
}

}  // namespace

bool WriteUnsentRecord(const std::u16string& copy, const UnsentRecord& record) {
  const std::string path = RecordPath(copy);
  std::string text = std::string(kRecordHeader) + "\n";
  text += "id=" + OneLine(record.fileId) + "\n";
  text += "selfLink=" + OneLine(record.selfLink) + "\n";
  text += "title=" + OneLine(record.title) + "\n";
  text += "owner=" + OneLine(record.ownerEmail) + "\n";
  text += "reason=" + OneLine(record.reason) + "\n";
  text += "etag=" + OneLine(record.base.etag) + "\n";
  text += "md5=" + OneLine(record.base.md5Checksum) + "\n";
  // A negative size means that none is known; the line is left out and the reader keeps the
  // field's default.
  if (record.base.fileSize >= 0) text += "size=" + std::to_string(record.base.fileSize) + "\n";
  // A new file beside it takes the old one's place in one step: a crash
  // leaves the old record or the new one, never half of one.
  std::string temporary = path + ".XXXXXX";
  // mkostemp fills in the X's in place. The file lies in the same folder as the record, so the
  // rename below stays within one file system.
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // The bytes must be on disk before the rename, or a crash could leave the record's name on a
  // file without its content.
  bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
  // close stands first so that it runs even after a failed write; its own failure counts as well.
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

std::optional<UnsentRecord> ReadUnsentRecord(const std::u16string& copy) {
  std::optional<std::string> text = ReadSmallFile(RecordPath(copy));
  // The header must be the whole first line. A file of another kind or format number counts as no
  // record.
  if (!text || text->rfind(std::string(kRecordHeader) + "\n", 0) != 0) return std::nullopt;
  UnsentRecord record;
  size_t at = kRecordHeader.size() + 1;
  while (at < text->size()) {
    size_t end = text->find('\n', at);
    if (end == std::string::npos) end = text->size();
    std::string line = text->substr(at, end - at);
    at = end + 1;
    // Only the first "=" divides the line, so "title=a=b" gives the title "a=b". Lines without one
    // are skipped, and so are unknown names.
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string name = line.substr(0, equals);
    std::u16string value = unicode::Utf8ToUtf16(line.substr(equals + 1));
    if (name == "id") record.fileId = value;
    else if (name == "selfLink") record.selfLink = value;
    else if (name == "title") record.title = value;
    else if (name == "owner") record.ownerEmail = value;
    else if (name == "reason") record.reason = value;
    else if (name == "etag") record.base.etag = value;
    else if (name == "md5") record.base.md5Checksum = value;
    else if (name == "size") record.base.fileSize = std::strtoll(line.c_str() + equals + 1, nullptr, 10);
  }
  return record;
}

void RemoveUnsentRecord(const std::u16string& copy) { ::unlink(RecordPath(copy).c_str()); }

// Makes sure of the folder on each call. An empty result means that nothing can be kept, and
// callers must test for it before they append a name.
std::string KeptFolder() {
  std::string folder = PrivateFolder();
  if (folder.empty()) return folder;
  folder += "kept/";
  return locale::EnsurePrivateFolder(folder) == 0 ? folder : std::string();
}

// Compares path texts only and does not look at the disk. The file must lie directly in the
// folder: "kept/a.pdf" matches, "kept/x/a.pdf" and the folder itself do not.
bool IsKeptCopy(const std::u16string& path) {
  const std::string folder = KeptFolder();
  const std::string file = unicode::Utf16ToUtf8(path);
  return !folder.empty() && file.size() > folder.size() && file.compare(0, folder.size(), folder) == 0 &&
         file.find('/', folder.size()) == std::string::npos;
}

std::vector<std::u16string> KeptCopies() {
  std::vector<std::u16string> copies;
  const std::string folder = KeptFolder();
  DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
  if (!dir) return copies;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    // Records, a record being replaced, and names being reserved are no copies.
    if (name.empty() || name[0] == '.' || EndsWith(name, kRecordSuffix) ||
        name.find(std::string(kRecordSuffix) + ".") != std::string::npos)
      continue;
    if (IsRegularFile(folder + name)) copies.push_back(unicode::Utf8ToUtf16(folder + name));
  }
  ::closedir(dir);
  std::sort(copies.begin(), copies.end());
  return copies;
}

std::u16string KeepCopy(const std::u16string& copy) {
  if (IsKeptCopy(copy)) return copy;
  const std::string folder = KeptFolder();
  if (folder.empty()) return copy;
  // The reservation creates an empty file under a free name, so another host cannot take that name
  // before the rename below replaces the file.
  CTempFileReservation kept = ReserveTempFile(FileName(copy), folder);
  if (kept.Path().empty()) return copy;
  // The record goes first, under the new name, then the copy over the
  // reserved file: whatever a crash interrupts, a copy keeps a record.
  std::optional<UnsentRecord> record = ReadUnsentRecord(copy);
  if (record) WriteUnsentRecord(kept.Path(), *record);
  if (::rename(unicode::Utf16ToUtf8(copy).c_str(), unicode::Utf16ToUtf8(kept.Path()).c_str()) != 0) {
    // The old record has not been touched yet, so removing the new record and the reserved file
    // restores the state before the call.
    RemoveUnsentRecord(kept.Path());
    ::unlink(unicode::Utf16ToUtf8(kept.Path()).c_str());
    return copy;
  }
  RemoveUnsentRecord(copy);
  return kept.Path();
}

void DeleteCopyAndRecord(const std::u16string& copy) {
  ::unlink(unicode::Utf16ToUtf8(copy).c_str());
  RemoveUnsentRecord(copy);
}

void ResetKeptCopiesProvider() { g_providerRegistered = false; }

void PublishKeptCopies() {
  std::vector<std::u16string> copies = KeptCopies();
  // The host keeps its list across sessions: entries of copies that went
  // are dropped even before this session registered.
  HOST(20, 89, kKeptProvider);
  if (copies.empty()) return;
  // Registration waits until there is a copy to list, and is tried again at the next publication
  // if the host refused it.
  if (!g_providerRegistered) {
    std::u16string title = LoadPluginString(kStringKeptTitle);
    g_providerRegistered = HOST(20, 86, kKeptProvider, ".pdf", 0, title.c_str(), -1) != 0;
  }
  const bool ribbon = HOST(20, 60) != 0;
  int position = 1;
  for (const std::u16string& copy : copies) {
    std::u16string name = FileName(copy);
    std::u16string folder = copy.substr(0, copy.size() - name.size());
    // With the ribbon an entry shows the name and, on a second line, the folder. Without it the
    // entry is one numbered line, such as "1 a.pdf".
    std::u16string prefix = ribbon ? u"" : unicode::Utf8ToUtf16(std::to_string(position) + " ");
    std::u16string display = prefix + name + (ribbon ? u"\n" + folder : u"");
    HOST(20, 142, kKeptProvider, copy.c_str(), display.c_str(), copy.c_str(), &KeptRecentOpen, 1, 0, 0);
    ++position;
  }
}

void OfferUnsentCopies() {
  // A killed host's copies with their records: into the kept folder, unless
  // some host still has them open.
  const std::string folder = PrivateFolder();
  if (!folder.empty()) {
    for (const std::string& copy : FilesWithRecords(folder)) {
      if (!IsRegularFile(copy)) {
        ::unlink((copy + std::string(kRecordSuffix)).c_str());  // the copy went: the record means nothing
        continue;
      }
      // A copy in use stays where it is with its record, so a later start finds it again.
      if (!InUse(copy)) KeepCopy(unicode::Utf8ToUtf16(copy));
    }
  }
  // The list is complete before the first question, so copies deleted by an answer do not disturb
  // the loop.
  for (const std::u16string& copy : KeptCopies()) {
    if (InUse(unicode::Utf16ToUtf8(copy))) continue;
    std::optional<UnsentRecord> record = ReadUnsentRecord(copy);
    std::u16string reason = record && !record->reason.empty() ? record->reason : LoadPluginString(kStringUnfinished);
    int answer = ShowPluginMessage(FormatPluginString(kStringOffer, {TitleOf(copy, record), reason, copy}),
                                   kStyleWarningYesNoCancel);
    // Yes uploads and Cancel discards after a second question. Any other answer opens the copy, so
    // an unexpected result deletes nothing.
    if (answer == kButtonYes)
      UploadKeptCopy(copy);
    else if (answer == kButtonCancel)
      DiscardKeptCopy(copy);
    else
      OpenKeptCopy(copy);
  }
  // Upload and discard publish only when they remove a copy; this call also lists the copies that
  // were just moved or left alone.
  PublishKeptCopies();
}

void OpenKeptCopy(const std::u16string& path) {
  // A copy that is already open is passed to the host by its document, so it never gets a second
  // entry in OpenedDocuments.
  for (const auto& d : OpenedDocuments()) {
    if (d->localPath == path) {
      HOST(20, 25, d->document);
      return;
    }
  }
  CHostByteString noPassword;
  PhDocument document = HOST(26, 0, path.c_str(), noPassword.Chars(), 1, 0);
  if (!document) return;
  std::optional<UnsentRecord> record = ReadUnsentRecord(path);
  if (!record || record->fileId.empty()) return;  // a local file now
  auto opened = std::make_unique<OpenedDocument>();
  opened->document = document;
  opened->fileRecord.id = record->fileId;
  opened->fileRecord.selfLink = record->selfLink;
  opened->fileRecord.title = record->title;
  opened->fileRecord.ownerEmail = record->ownerEmail;
  opened->localPath = path;
  // The reopened document starts as not uploaded and takes over the reason and base version from
  // the record.
  opened->savedBytesUploaded = false;
  opened->notUploadedReason = record->reason;
  opened->version = record->base;
  OpenedDocuments().push_back(std::move(opened));
}

bool UploadKeptCopy(const std::u16string& path) {
  std::optional<UnsentRecord> record = ReadUnsentRecord(path);
  std::u16string reason = LoadPluginString(kStringNoDriveFile);
  // Stands when there is no record or no file id: the upload is skipped, and the message below
  // gives the reason set above.
  UploadOutcome outcome = UploadOutcome::noAccount;
  if (record && !record->fileId.empty())
    outcome = UploadCopyToDrive(record->fileId, record->ownerEmail, path, reason, record->base);
  if (outcome == UploadOutcome::uploaded) {
    DeleteCopyAndRecord(path);
    PublishKeptCopies();
    return true;
  }
  // A failed request has shown its message; nobody to upload as, or another
  // version on Drive (opening the copy and saving it asks what to do), not.
  if (outcome == UploadOutcome::noAccount || outcome == UploadOutcome::conflict)
    ShowPluginMessage(FormatPluginString(kStringNotUploaded, {TitleOf(path, record), reason, path}), kStyleWarning);
  // The record takes the latest reason, which the next offer then shows. A copy without a record
  // gets none here, as no Drive file is known for it.
  if (record) {
    record->reason = reason;
    WriteUnsentRecord(path, *record);
  }
  return false;
}

// Any answer but Yes leaves the copy, its record and the published list unchanged.
void DiscardKeptCopy(const std::u16string& path) {
  std::optional<UnsentRecord> record = ReadUnsentRecord(path);
  if (ShowPluginMessage(FormatPluginString(kStringDiscard, {TitleOf(path, record)}), kStyleWarningYesNo) !=
      kButtonYes)
    return;
  DeleteCopyAndRecord(path);
  PublishKeptCopies();
}
