// Prints "name: value unit" lines: the time of the whole save-back of a
// 10 MiB document (the token renewal, the check of the file's record, the
// upload with If-Match, the verification of Drive's answer) and of the whole
// open (the download, its verification, the host opening the copy), each
// beside libcurl's easy interface in this process moving the same bytes to
// or from the same emulator (an upload from the file, a download into a
// file). Median of 5 rounds, ours and curl's alternating. DOCUMENT_BENCH_MIB
// changes the size. Measures only.
#include <curl/curl.h>
#include <openssl/evp.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../bench_measure.h"
#include "emulator_harness.h"
#include "core/host.h"
#include "linked_plugin_host.h"
#include "plugin_emulator.h"
#include "registry/doc_store_site_info_registry.h"
#include "services/drive_metadata_cmds.h"
#include "services/drive_transfer_cmds.h"
#include "services/google_api.h"
#include "base/deployment_settings.h"
#include "services/google_drive_app.h"
#include "shell/plugin_lifecycle.h"
#include "ui/document_saved_handler.h"
#include "ui/open_google_doc_cmd.h"
#include "unicode/utf.h"

namespace {

using bench::Clock;
using bench::Median;
using bench::Seconds;
constexpr const char* kEmail = "bench@example.com";
constexpr int kRounds = 5;

// A PDF of `mib` MiB: one page and a stream of random bytes the host keeps.
std::string MakePdf(int mib) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>");
  pdf.addPage(pdf.makeIndirectObject(page), true);
  std::mt19937 random(12);
  std::string filler(static_cast<size_t>(mib) << 20, '\0');
  for (char& c : filler) c = static_cast<char>(random());
  pdf.getRoot().replaceKey("/Filler", pdf.makeIndirectObject(QPDFObjectHandle::newStream(&pdf, filler)));
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }
size_t ToFile(char* data, size_t size, size_t count, void* file) {
  return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size;
}

// One kept-alive libcurl handle with the emulator's CA and the bearer token.
class CCurl {
 public:
  CCurl(const drivetest::CEmulatorHarness& emu, const std::string& token) : curl_(curl_easy_init()) {
    headers_ = curl_slist_append(nullptr, ("Authorization: Bearer " + token).c_str());
    headers_ = curl_slist_append(headers_, "Content-Type: application/pdf");
    curl_easy_setopt(curl_, CURLOPT_CAINFO, emu.CaFile().c_str());
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
  }
  ~CCurl() {
    curl_slist_free_all(headers_);
    curl_easy_cleanup(curl_);
  }
  // PUT of the file at `path`; true on 200.
  bool Upload(const std::string& url, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    std::fseek(file, 0, SEEK_END);
    long size = std::ftell(file);
    std::rewind(file);
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl_, CURLOPT_READDATA, file);
    curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Discard);
    bool ok = curl_easy_perform(curl_) == CURLE_OK && Status() == 200;
    std::fclose(file);
    return ok;
  }
  // GET into the file at `path`; true on 200.
  bool Download(const std::string& url, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &ToFile);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, file);
    bool ok = curl_easy_perform(curl_) == CURLE_OK && Status() == 200;
    ok = std::fclose(file) == 0 && ok;
    return ok;
  }

 private:
  long Status() {
    long status = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    return status;
  }
  CURL* curl_;
  curl_slist* headers_ = nullptr;
};

// What the browse dialog's Open does for the picked file.
bool OpenFromDrive(const DocStoreFileInfo& record) {
  COpenGoogleDocCmd& open = GetOpenDocCommand();
  open.fileRecord = record;
  open.downloadLink.SetUrl(record.selfLink + u"?alt=media");
  open.fileName = record.title;
  open.header = BearerHeader(GetGoogleDriveApp().currentToken.access_token);
  open.folderTitle.clear();
  open.folderLink.clear();
  open.localPath.clear();
  open.enabled = true;
  size_t before = OpenedDocuments().size();
  open.Execute();
  return OpenedDocuments().size() == before + 1;
}

bool ReadRecord(const std::string& id, DocStoreFileInfo& record) {
  HttpUrl link(GoogleApiUrl(unicode::Utf8ToUtf16("/drive/v2/files/" + id)));
  CGoogleDocsGetSubDirInfoCmd info(&link, GetGoogleDriveApp().currentToken.access_token);
  info.Execute();
  record = info.info;
  return !info.failed;
}

int Fail(const std::string& what) {
  std::printf("documents_bench: failed (%s)\n", what.c_str());
  return 0;
}

}  // namespace

int main() {
  // The plug-in's private folders and the host's settings live in a folder
  // of this run, never the user's.
  std::string home = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/bench-documents-XXXXXX";
  if (!::mkdtemp(home.data())) return Fail("no temporary folder");
  ::setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  struct CRemove {
    std::string path;
    ~CRemove() {
      std::error_code error;
      std::filesystem::remove_all(path, error);
    }
  } removeHome{home};
  const char* size = std::getenv("DOCUMENT_BENCH_MIB");
  const int mib = size && std::atoi(size) > 0 ? std::atoi(size) : 10;
  drivetest::CEmulatorHarness emu;
  if (!emu.Running()) return Fail(emu.Error());
  drivetest::PointPluginAt(emu);
  emu.CreateAccount(kEmail, "Bench", "pw");
  const std::string pdf = MakePdf(mib);
  const std::string fileId = emu.PutFile(kEmail, "Large.pdf", "%PDF-1.4\n");

  HostOptions options;
  options.configFolder = home;
  drivetest::CLinkedPluginHost linked(options);
  if (!linked.Loaded()) return Fail("the plug-in did not start");
  Host& pdfhost = *linked;
  // The account as the plug-in keeps it, with a refresh token its client can renew.
  const DeploymentSettings& settings = GetDeploymentSettings();
  CGoogleDriveApp& app = GetGoogleDriveApp();
  const std::string clientId = unicode::Utf16ToUtf8(app.googleClientId + settings.googleClientIdSuffix);
  emu.RegisterClient(clientId, unicode::Utf16ToUtf8(app.googleClientSecret), {unicode::Utf16ToUtf8(settings.googleRedirectUri)});
  drivetest::CMintedToken minted = emu.MintToken(kEmail, clientId);
  GetSiteRegistry().SetSiteType(kSiteTypeGoogleDrive);
  GetSiteRegistry().AddSite(unicode::Utf8ToUtf16(kEmail), unicode::Utf8ToUtf16(minted.refreshToken));
  app.currentToken.access_token = unicode::Utf8ToUtf16(minted.accessToken);

  CCurl curl(emu, minted.accessToken);
  const std::string scratch = home + "/curl.pdf";
  { std::ofstream(scratch, std::ios::binary) << pdf; }
  const std::string uploadUrl = emu.BaseUrl() + "/upload/drive/v2/files/" + fileId + "?uploadType=media";
  const std::string downloadUrl = emu.BaseUrl() + "/drive/v2/files/" + fileId + "?alt=media";
  if (!curl.Upload(uploadUrl, scratch)) return Fail("libcurl could not upload the document");

  // The open: download, verify, open in the host; then closed (its copy goes).
  std::vector<double> opens, curlDownloads;
  DocStoreFileInfo record;
  for (int round = 0; round < kRounds; ++round) {
    if (!ReadRecord(fileId, record)) return Fail("the file's record could not be read");
    auto start = Clock::now();
    if (!OpenFromDrive(record)) return Fail("the document did not open");
    opens.push_back(Seconds(start));
    pdfhost.CloseDocument(OpenedDocuments().back()->document);
    start = Clock::now();
    if (!curl.Download(downloadUrl, scratch)) return Fail("libcurl could not download the document");
    curlDownloads.push_back(Seconds(start));
  }

  // The save-back of the open document's saved copy, as after the host's Save.
  if (!ReadRecord(fileId, record) || !OpenFromDrive(record)) return Fail("the document did not open");
  PhDocument document = OpenedDocuments().back()->document;
  const std::string copy = unicode::Utf16ToUtf8(OpenedDocuments().back()->localPath);
  std::vector<double> saves, curlUploads;
  for (int round = 0; round < kRounds; ++round) {
    pdfhost.Boxes().Clear();
    auto start = Clock::now();
    OnDocumentSaved(0, document, 0);
    saves.push_back(Seconds(start));
    if (!pdfhost.Boxes().Shown().empty() || !OpenedDocuments().back()->savedBytesUploaded) {
      return Fail("the save-back did not upload: " + unicode::Utf16ToUtf8(pdfhost.Boxes().Shown().empty()
                                                                       ? u"no message"
                                                                       : pdfhost.Boxes().Shown()[0].text));
    }
    start = Clock::now();
    if (!curl.Upload(uploadUrl, copy)) return Fail("libcurl could not upload the document");
    curlUploads.push_back(Seconds(start));
    // libcurl's upload made a new version: the next save-back starts from it, as after a save of its own.
    if (!ReadRecord(fileId, record)) return Fail("the file's record could not be read");
    OpenedDocuments().back()->version = record.version;
  }
  pdfhost.CloseDocument(document);

  // The download command alone (with its verification), into a file.
  std::vector<double> downloads;
  for (int round = 0; round < kRounds; ++round) {
    HttpUrl link(unicode::Utf8ToUtf16(downloadUrl));
    CDownloadFileCmd download(&link);
    download.headerText = BearerHeader(app.currentToken.access_token);
    download.localPath = unicode::Utf8ToUtf16(scratch);
    download.expected = record.version;
    auto start = Clock::now();
    download.Execute();
    downloads.push_back(Seconds(start));
    if (download.failed) return Fail("the download command failed");
  }
  // The verification's own cost: the MD5 of the bytes, computed in one go.
  std::vector<double> digests;
  for (int round = 0; round < kRounds; ++round) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    auto start = Clock::now();
    EVP_Digest(pdf.data(), pdf.size(), digest, &length, EVP_md5(), nullptr);
    digests.push_back(Seconds(start));
  }
  // The host's own part of the open: opening the same bytes from a local file.
  { std::ofstream(scratch, std::ios::binary) << pdf; }
  std::vector<double> hostOpens;
  for (int round = 0; round < kRounds; ++round) {
    auto start = Clock::now();
    PhDocument local = pdfhost.OpenDocument(scratch);
    hostOpens.push_back(Seconds(start));
    if (local) pdfhost.CloseDocument(local);
  }
  std::printf("documents_bench_mib: %d\n", mib);
  std::printf("save_back_10mib_time_s: %.4f\n", Median(saves));
  std::printf("curl_upload_10mib_time_s: %.4f\n", Median(curlUploads));
  std::printf("save_back_10mib_time_ratio_vs_curl: %.3f\n", Median(saves) / Median(curlUploads));
  std::printf("open_10mib_time_s: %.4f\n", Median(opens));
  std::printf("curl_download_10mib_time_s: %.4f\n", Median(curlDownloads));
  std::printf("open_10mib_time_ratio_vs_curl: %.3f\n", Median(opens) / Median(curlDownloads));
  std::printf("download_cmd_10mib_time_s: %.4f\n", Median(downloads));
  std::printf("md5_10mib_time_s: %.4f\n", Median(digests));
  std::printf("host_open_local_10mib_time_s: %.4f\n", Median(hostOpens));
  pdfhost.UnloadPlugin();
  return 0;
}
