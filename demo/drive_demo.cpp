// drive_demo SEED_DIR: the Drive client as a user's session uses it, against
// a cloud emulator that serves SEED_DIR as the Drive of ada@example.com.
// Signs in through the sign-in pages, reads the account and its root, lists
// two folders the way the browse dialog shows them, opens a PDF in the host
// from a temporary copy, saves it back to Drive, closes it and reopens it
// from the recent-documents list. Then two saves that do not simply go
// through: one after another client changed the file on Drive (the user is
// asked and keeps both versions), and one that Drive refuses (the copy with
// the user's changes is kept when the document closes).
#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "demo_support.h"
#include "emulator_harness.h"
#include "google_signin.h"
#include "plugin_emulator.h"
#include <sys/stat.h>
#include <unistd.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "host/core/host.h"
#include "http/http_url.h"
#include "registry/doc_store_site_info_registry.h"
#include "services/drive_metadata_cmds.h"
#include "services/drive_transfer_cmds.h"
#include "services/google_api.h"
#include "services/google_token_cmd.h"
#include "shell/deployment_settings.h"
#include "shell/google_drive_app.h"
#include "shell/plugin_lifecycle.h"
#include "ui/open_google_doc_cmd.h"
#include "unicode/utf.h"
#include "util/date_value.h"
#include "util/size_text.h"
#include "util/temp_file_path.h"

namespace {

// Run compares the address the service reports with this text byte for byte, and the sign-in and
// the other client's token use it too, so it must match the emulator's account exactly, letter
// case included.
constexpr const char* kAccount = "ada@example.com";
constexpr const char* kPassword = "ada-emulator";

// The plug-in is linked into this program and not loaded from a module, so the steps below can
// read its state directly, such as OpenedDocuments() and the app object.
int LinkedEntry(int* version, PhHandshakeFn* slot) { return PluginEntry(version, slot); }

// Binary mode keeps the bytes as they are on disk, because the results are compared whole. A file
// that cannot be opened gives an empty string, just like an empty file, so two missing files would
// compare equal.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The digests are only printed; the checks themselves compare the full contents.
std::string Sha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  // Two hex digits and the terminating null. The zero padding matters: byte 0x0a gives "0a", so
  // the 32 digest bytes come out as 64 characters.
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

int Fail(const std::string& what) { return demo::Failed("drive_demo", what); }

// One folder as the browse dialog lists it: folders and documents with their
// dates and sizes in the user's locale.
bool ShowFolder(const std::u16string& title, const std::u16string& selfLink, DriveListing& listing) {
  // The children come in two steps: first their links, then the items behind those links. The
  // listing is emptied before either, so entries of a folder shown earlier cannot mix with this
  // one's. That also invalidates pointers FindByTitle returned from the same listing.
  std::vector<std::u16string> links;
  listing.clear();
  if (!ListGoogleChildren(selfLink + u"/children", links) || !FetchGoogleItems(links, listing)) return false;
  std::printf("\n  %s (%zu items)\n", Utf16ToUtf8(title).c_str(), listing.size());
  std::printf("    %-28s %-24s %s\n", "Name", "Date modified", "Size");
  for (const auto& [id, item] : listing) {
    std::string name = (item.isFolder ? "[folder] " : "") + Utf16ToUtf8(item.title);
    std::string size = item.isFolder ? "" : Utf16ToUtf8(FormatSizeText(item.size));
    std::printf("    %-28s %-24s %s\n", name.c_str(), Utf16ToUtf8(FormatDateText(item.modified)).c_str(),
                size.c_str());
  }
  return true;
}

// The match is exact and the first one wins when titles repeat. The pointer leads into the
// listing, so it holds only while that listing lives and is not cleared or refilled; null means no
// such title.
const DocStoreFileInfo* FindByTitle(const DriveListing& listing, const std::u16string& title) {
  for (const auto& [id, item] : listing)
    if (item.title == title) return &item;
  return nullptr;
}

// The messages the host showed, for a failure report.
std::string MessagesShown(Host& host) {
  // Each text gets a leading space and quotes, and an empty list gives " none", so callers append
  // the result straight after a colon.
  std::string texts;
  for (const MessageBoxRequest& box : host.Boxes().Shown()) texts += " \"" + Utf16ToUtf8(box.text) + "\"";
  return texts.empty() ? " none" : texts;
}

// The user's edit: the document gets a subject, as an edit in the host does.
void Edit(Host& host, PhDocument document, const std::string& subject) {
  // A document the host does not know is left alone without a word; the callers then notice
  // through their later checks.
  HostDocument* d = host.Documents().Find(document);
  if (!d) return;
  // The new dictionary takes the place of the whole /Info entry, so a title or author stored there
  // before is dropped. It is made an indirect object because PDF requires the trailer to refer to
  // /Info that way.
  QPDFObjectHandle info = QPDFObjectHandle::newDictionary();
  info.replaceKey("/Subject", QPDFObjectHandle::newUnicodeString(subject));
  d->pdf->getTrailer().replaceKey("/Info", d->pdf->makeIndirectObject(info));
  // The change goes straight into the QPDF object, past the host, so the flag is set by hand.
  // ShowFailedSaveKeepsTheCopy reads the same flag later to see whether the host counts the save
  // as done.
  d->modified = true;
}

void PrintMessage(const MessageBoxRequest& box) {
  std::string text = Utf16ToUtf8(box.text);
  // Each pass turns one line break into a new line with the margin: "A\r\nB" prints as "| A" and
  // "| B" on two lines. The replacement holds no "\r\n" itself, so the loop ends.
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, "\n    | ");
  std::printf("  the user reads:\n    | %s\n", text.c_str());
}

// Another client changed the file on Drive since it was opened here; the
// user saves, is asked, and answers No: their version goes into a new file
// beside it, and the document is reopened from there.
int ShowConflict(drivetest::CEmulatorHarness& emulator, Host& pdfhost, const std::string& fileId,
                 const std::string& clientId) {
  std::printf("\nanother client uploads a new version of Welcome.pdf; the user edits it here and saves\n");
  // Needs the one document that Run has just reopened from the recent list.
  if (OpenedDocuments().size() != 1) return Fail("Welcome.pdf is not open");
  PhDocument document = OpenedDocuments()[0]->document;
  // The bytes of the open copy plus one PDF comment line. They differ from what was opened here,
  // so an overwrite shows in the comparison below. They are read before the edit and the save,
  // which change the local copy.
  const std::string others = ReadFile(Utf16ToUtf8(OpenedDocuments()[0]->localPath)) + "\n% another client's version\n";
  drivetest::CHttpCall put;
  put.method = "PUT";
  put.url = "/upload/drive/v2/files/" + fileId + "?uploadType=media";
  // The token is minted for the same account and client but used by the demo itself, so the upload
  // goes around the plug-in.
  put.headers = {"Authorization: Bearer " + emulator.MintToken(kAccount, clientId).accessToken,
                 "Content-Type: application/pdf"};
  put.body = others;
  put.sendControlToken = false;
  if (emulator.Call(put).status != 200) return Fail("the other client's upload did not reach the emulator");
  // The edit comes after the other upload, so the save meets a file that has changed on Drive
  // since it was opened.
  Edit(pdfhost, document, "edited while another client uploaded");
  // The question comes up inside SaveDocument, so the answer has to be queued before that call.
  // Clearing first makes the count of messages below cover this save alone.
  pdfhost.Boxes().Clear();
  pdfhost.Boxes().QueueAnswer(kIdNo);
  if (!pdfhost.SaveDocument(document)) return Fail("the host did not save the document");
  if (pdfhost.Boxes().Shown().size() != 1) return Fail("the user was not asked once; messages shown:" + MessagesShown(pdfhost));
  PrintMessage(pdfhost.Boxes().Shown()[0]);
  std::printf("  the user answers No\n");
  // Checked by file id, because the title would look the same after an overwrite.
  if (emulator.FileContent(fileId) != others) return Fail("the other client's version on Drive was overwritten");
  // From here on everything is read afresh from OpenedDocuments(): the open document now belongs
  // to a new Drive file, with its own id and its own local copy.
  if (OpenedDocuments().size() != 1 || OpenedDocuments()[0]->fileRecord.title != u"Welcome (your version).pdf")
    return Fail("the document was not reopened from \"Welcome (your version).pdf\"");
  const std::string mine = ReadFile(Utf16ToUtf8(OpenedDocuments()[0]->localPath));
  const std::string newId = Utf16ToUtf8(OpenedDocuments()[0]->fileRecord.id);
  if (emulator.FileContent(newId) != mine) return Fail("the new Drive file does not hold the user's version");
  std::printf("  Welcome.pdf on Drive keeps the other client's version (sha256 %s)\n", Sha256(others).c_str());
  std::printf("  \"Welcome (your version).pdf\" beside it holds the user's (sha256 %s), and is the open document now\n",
              Sha256(mine).c_str());
  return 0;
}

// Drive refuses the save (503): the host keeps the document modified; when
// it closes, the copy with the user's changes is kept and the user told where.
int ShowFailedSaveKeepsTheCopy(drivetest::CEmulatorHarness& emulator, Host& pdfhost) {
  std::printf("\nthe user edits it again and saves while Google Drive answers 503\n");
  // Works on the document ShowConflict left open, so the file id below is that of "Welcome (your
  // version).pdf", not of Welcome.pdf.
  if (OpenedDocuments().size() != 1) return Fail("no document is open from Drive");
  PhDocument document = OpenedDocuments()[0]->document;
  const std::string fileId = Utf16ToUtf8(OpenedDocuments()[0]->fileRecord.id);
  const std::string before = emulator.FileContent(fileId);
  Edit(pdfhost, document, "edited while Drive was failing");
  pdfhost.Boxes().Clear();
  // The pattern covers uploads over any existing file. The count is above one so that a repeated
  // attempt within the same save would be refused as well.
  if (!emulator.InjectFault(drivetest::CEmuFault::On("PUT", "/upload/drive/v2/files/*").Status(503).Count(20)))
    return Fail("the emulator did not take the fault");
  // The result is kept and tested only after the faults are cleared, so that a failed save does
  // not leave them active for the requests made while closing.
  bool saved = pdfhost.SaveDocument(document);
  emulator.ClearFaults();
  // True is expected here although Drive refused the upload: the result does not tell whether the
  // file reached Drive. The modified flag and the emulator's content, checked below, do.
  if (!saved) return Fail("the host did not save the document");
  if (pdfhost.Boxes().Shown().size() != 1) return Fail("the failed upload was not told once; messages shown:" + MessagesShown(pdfhost));
  PrintMessage(pdfhost.Boxes().Shown()[0]);
  // Read while the document is still open, since closing it takes away the entry that knows the
  // path.
  const std::string edited = ReadFile(Utf16ToUtf8(OpenedDocuments()[0]->localPath));
  if (!pdfhost.Documents().Find(document)->modified) return Fail("the host counts the document as saved");
  if (emulator.FileContent(fileId) != before) return Fail("Drive changed although it refused the upload");
  std::printf("  the document stays modified in the host; Drive keeps its version\n");

  std::printf("\nclosing it\n");
  pdfhost.CloseDocument(document);
  // The messages were not cleared after the save, so the count is two: the failed upload at index
  // 0 and the close at index 1.
  if (pdfhost.Boxes().Shown().size() != 2) return Fail("the close did not tell where the changes are; messages shown:" + MessagesShown(pdfhost));
  PrintMessage(pdfhost.Boxes().Shown()[1]);
  const std::u16string text = pdfhost.Boxes().Shown()[1].text;
  // The path is the last line of the message: "Kept in:\r\n/tmp/a.pdf" gives "/tmp/a.pdf". Without
  // a line break rfind returns npos, adding 1 wraps to 0, and the whole text is taken as the path.
  const std::string kept = Utf16ToUtf8(text.substr(text.rfind(u'\n') + 1));
  // ReadFile returns an empty string for a missing file, so without the second test two failed
  // reads would pass as equal.
  if (ReadFile(kept) != edited || edited.empty()) return Fail("the kept copy " + kept + " does not hold the user's changes");
  std::printf("  the kept copy holds the user's changes (sha256 %s); the recent list shows:\n", Sha256(edited).c_str());
  for (const std::string& line : pdfhost.RenderRecentList()) std::printf("    %s\n", line.c_str());
  return 0;
}

// The document flow; a non-zero result once a step did not have its effect.
int Run(drivetest::CEmulatorHarness& emulator, const std::string& seed, Host& pdfhost) {
  // Both are the plug-in's own objects. The steps below put the token and the root folder into
  // app, as its own sign-in would find them, and the later steps read them from there.
  const DeploymentSettings& settings = GetDeploymentSettings();
  CGoogleDriveApp& app = GetGoogleDriveApp();
  std::string clientId = Utf16ToUtf8(app.googleClientId + settings.googleClientIdSuffix);
  std::string redirect = Utf16ToUtf8(settings.googleRedirectUri);
  // This has to come before the sign-in: an OAuth server refuses an unknown client or redirect
  // address. The id is put together from the app's part and the deployment's suffix, and the same
  // value goes to the sign-in pages.
  if (!emulator.RegisterClient(clientId, Utf16ToUtf8(app.googleClientSecret), {redirect}))
    return Fail("the emulator did not take the plug-in's OAuth client");

  std::printf("\nsigning in as %s on the sign-in page\n", kAccount);
  std::string code = drivetest::SignInForCode(emulator, clientId, redirect, Utf16ToUtf8(settings.googleScope),
                                              kAccount, kPassword);
  if (code.empty()) return Fail("the sign-in pages gave no authorization code");
  // Both tokens are needed: the access token authorizes the requests that follow, and the refresh
  // token is what gets stored with the account.
  if (!ExchangeGoogleAuthCode(Utf8ToUtf16(code), app.currentToken) || app.currentToken.access_token.empty() ||
      app.currentToken.refresh_token.empty())
    return Fail("the authorization code did not buy an access token and a refresh token");
  std::printf("  signed in: a %s token for %s seconds, and a refresh token for later\n",
              Utf16ToUtf8(app.currentToken.token_type).c_str(), Utf16ToUtf8(app.currentToken.expires_in).c_str());

  std::u16string email;
  if (!FetchGoogleAbout(app.currentToken.access_token, email) ||
      !FetchGoogleRoot(app.currentToken.access_token, app.currentRootFolder))
    return Fail("the account and its root folder could not be read");
  if (Utf16ToUtf8(email) != kAccount) return Fail("the account reads as " + Utf16ToUtf8(email) + ", not " + kAccount);
  std::printf("  account: %s, root folder \"%s\"\n", Utf16ToUtf8(email).c_str(),
              Utf16ToUtf8(app.currentRootFolder.title).c_str());

  // Two listings, because folder and welcome point into root. It must stay untouched until Run
  // ends, as welcome is still used for the reopening and the conflict.
  DriveListing root, reports;
  if (!ShowFolder(app.currentRootFolder.title, app.currentRootFolder.selfLink, root))
    return Fail("the root folder could not be listed");
  const DocStoreFileInfo* folder = FindByTitle(root, u"Reports");
  if (!folder || !folder->isFolder) return Fail("the root folder lists no folder \"Reports\"");
  if (!ShowFolder(u"Reports", folder->selfLink, reports)) return Fail("the folder \"Reports\" could not be listed");
  if (!FindByTitle(reports, u"Quarterly report.pdf")) return Fail("\"Reports\" lists no \"Quarterly report.pdf\"");
  const DocStoreFileInfo* welcome = FindByTitle(root, u"Welcome.pdf");
  if (!welcome) return Fail("the root folder lists no \"Welcome.pdf\"");

  // The account is kept, as adding it through the File page does.
  CDocStoreSiteInfoRegistry& sites = GetSiteRegistry();
  sites.SetSiteType(kSiteTypeGoogleDrive);
  // The lookup confirms that the stored account can be found by its address, which is how the
  // recent-documents entry names it later.
  if (!sites.AddSite(email, app.currentToken.refresh_token) || sites.FindSiteKey(email).empty())
    return Fail("the account " + Utf16ToUtf8(email) + " was not stored");

  std::printf("\nopening Welcome.pdf as the browse dialog's Open does\n");
  // The command object is shared, so the fields for this file are set before Execute. With
  // alt=media the link returns the file's bytes instead of its metadata. Execute gives no result
  // here; success is read from OpenedDocuments().
  COpenGoogleDocCmd& open = GetOpenDocCommand();
  open.fileRecord = *welcome;
  open.downloadLink.SetUrl(welcome->selfLink + u"?alt=media");
  open.fileName = welcome->title;
  open.header = BearerHeader(app.currentToken.access_token);
  open.folderTitle = app.currentRootFolder.title;
  open.folderLink = app.currentRootFolder.selfLink;
  open.enabled = true;
  open.Execute();
  if (OpenedDocuments().size() != 1)
    return Fail("opening Welcome.pdf opened " + std::to_string(OpenedDocuments().size()) +
                " documents; messages shown:" + MessagesShown(pdfhost));
  PhDocument document = OpenedDocuments()[0]->document;
  // A copy of the path, not a reference: it is needed after the close, when the entry it came from
  // is gone.
  std::u16string local = OpenedDocuments()[0]->localPath;
  std::string copy = ReadFile(Utf16ToUtf8(local)), original = ReadFile(seed + "/Welcome.pdf");
  std::printf("  the host opened the copy %s (%zu bytes, sha256 %s)\n  the seed file: sha256 %s (%s)\n",
              Utf16ToUtf8(local).c_str(), copy.size(), Sha256(copy).c_str(), Sha256(original).c_str(),
              copy == original ? "the same bytes" : "DIFFERENT");
  if (copy != original) return Fail("the temporary copy does not hold the bytes of the Drive file");
  std::vector<std::string> recent = pdfhost.RenderRecentList();
  for (const std::string& line : recent) std::printf("  recent documents: %s\n", line.c_str());
  // Exactly one entry can be expected because the configuration folder is new for this run.
  if (recent.size() != 1 || recent[0].find("Welcome.pdf") == std::string::npos)
    return Fail("the recent-documents list does not show Welcome.pdf alone");

  std::printf("\nsaving it in the host\n");
  if (!pdfhost.SaveDocument(document)) return Fail("the host did not save the document");
  // The upload is compared with the local file as it is after the save, not with the seed file,
  // since the host may write the PDF differently from how it read it.
  std::string saved = ReadFile(Utf16ToUtf8(local));
  std::string onDrive = emulator.FileContent(Utf16ToUtf8(welcome->id));
  std::printf("  uploaded over the same Drive file: Drive now holds %zu bytes, sha256 %s (%s)\n", onDrive.size(),
              Sha256(onDrive).c_str(), onDrive == saved ? "what the host saved" : "DIFFERENT");
  if (onDrive != saved) return Fail("Drive does not hold what the host saved; messages shown:" + MessagesShown(pdfhost));

  std::printf("\nclosing it\n");
  // The copy is known by its file, not its name: once it is gone, another
  // host of this user may take the same name for a copy of its own.
  struct stat before {}, after {};
  if (::stat(Utf16ToUtf8(local).c_str(), &before) != 0) return Fail("the temporary copy is gone before the close");
  pdfhost.CloseDocument(document);
  // The same device and inode are not enough, as a freed inode number can be used again at once;
  // the change time tells a new file from the old one. A failing stat means the copy is gone.
  bool copyLeft = ::stat(Utf16ToUtf8(local).c_str(), &after) == 0 && after.st_dev == before.st_dev &&
                  after.st_ino == before.st_ino && after.st_ctim.tv_sec == before.st_ctim.tv_sec &&
                  after.st_ctim.tv_nsec == before.st_ctim.tv_nsec;
  std::printf("  the temporary copy is %s\n", copyLeft ? "still there" : "gone");
  if (copyLeft) return Fail("closing the document left its temporary copy " + Utf16ToUtf8(local));
  if (!OpenedDocuments().empty()) return Fail("the plug-in still counts the closed document as open");

  std::printf("\nreopening it from the recent-documents list\n");
  // The form of a recent entry is account, space, link, slash, title, so it ends in "/Welcome.pdf"
  // here. It has to match what the plug-in stored when the document was opened.
  std::u16string entry = email + u" " + welcome->selfLink + u"/" + welcome->title;
  bool reopened = pdfhost.OpenRecentEntry("Google Drive", entry);
  std::printf("  %zu document(s) open from Drive; the host shows %s\n", OpenedDocuments().size(),
              OpenedDocuments().empty() ? "nothing" : Utf16ToUtf8(OpenedDocuments()[0]->localPath).c_str());
  if (!reopened || OpenedDocuments().size() != 1)
    return Fail("reopening Welcome.pdf from the recent list opened " + std::to_string(OpenedDocuments().size()) +
                " documents; messages shown:" + MessagesShown(pdfhost));
  std::string again = ReadFile(Utf16ToUtf8(OpenedDocuments()[0]->localPath));
  // Nothing has been uploaded since onDrive was read, so it still stands for the content on Drive.
  if (again != onDrive) return Fail("the reopened copy does not hold what Drive holds");
  std::printf("  it holds what Drive holds (sha256 %s)\n", Sha256(again).c_str());

  int requests = 0, withSecrets = 0;
  for (const auto& r : emulator.Requests()) {
    // Requests under this prefix are the harness talking to the emulator, not the plug-in using
    // the service.
    if (r.path.rfind("/_emulator/", 0) == 0) continue;
    ++requests;
    std::string url = r.path + "?" + r.query;
    if (url.find(Utf16ToUtf8(app.currentToken.access_token)) != std::string::npos || url.find(code) != std::string::npos)
      ++withSecrets;
  }
  std::printf("\nthe emulator saw %d service requests; %d of them carried a token or code in the URL\n", requests,
              withSecrets);
  // With an empty log the check for secrets would pass without having looked at anything.
  if (requests == 0) return Fail("the emulator's request log is empty");
  if (withSecrets) return Fail("a token or an authorization code travelled in a URL");
  std::printf("messages shown to the user: %zu\n", pdfhost.Boxes().Shown().size());
  // This has to be tested before the two scenarios below, because both make the host show
  // messages.
  if (!pdfhost.Boxes().Shown().empty()) return Fail("the user was shown messages:" + MessagesShown(pdfhost));

  // The order matters: the failed save works on the document that the conflict leaves open.
  if (int failed = ShowConflict(emulator, pdfhost, Utf16ToUtf8(welcome->id), clientId)) return failed;
  return ShowFailedSaveKeepsTheCopy(emulator, pdfhost);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: drive_demo SEED_DIR\n");
    return 2;
  }
  std::string seed = argv[1];
  drivetest::CEmulatorHarness::COptions options;
  options.seedDir = seed;
  // Declared before the host, so it is destroyed after it and still answers while documents are
  // closed and the plug-in is unloaded.
  drivetest::CEmulatorHarness emulator(options);
  if (!emulator.Running()) return Fail("the emulator did not start: " + emulator.Error());
  std::printf("cloud emulator at %s, serving %s as the Drive of %s\n", emulator.BaseUrl().c_str(), seed.c_str(),
              kAccount);
  drivetest::PointPluginAt(emulator);

  demo::CTempFolder config("drive-demo");
  if (config.Path().empty()) return Fail("no temporary configuration folder could be made");
  // The copies, kept ones included, go with the demo's folder.
  setenv("XDG_RUNTIME_DIR", config.Path().c_str(), 1);
  // The host is created after the environment is set, and after config, so its folder outlasts it.
  HostOptions hostOptions;
  hostOptions.configFolder = config.Path();
  Host pdfhost(hostOptions);
  if (!pdfhost.LoadPluginFromEntry(&LinkedEntry, "the Google Drive plug-in")) return Fail("the plug-in did not start");
  // The result is held back until the end, so that a failed step still leads through closing the
  // documents and unloading the plug-in.
  int result = Run(emulator, seed, pdfhost);
  while (!OpenedDocuments().empty()) pdfhost.CloseDocument(OpenedDocuments()[0]->document);
  pdfhost.UnloadPlugin();
  return result;
}
