// drive_demo SEED_DIR: the Drive client as a user's session uses it, against
// a cloud emulator that serves SEED_DIR as the Drive of ada@example.com.
// Signs in through the sign-in pages, reads the account and its root,
// lists two folders the way the browse dialog shows them, and downloads a
// PDF into the private temporary folder, comparing its bytes with the seed.
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "emulator_harness.h"
#include "google_signin.h"
#include "plugin_emulator.h"
#include "host/core/host.h"
#include "http/http_url.h"
#include "services/drive_metadata_cmds.h"
#include "services/drive_transfer_cmds.h"
#include "services/google_api.h"
#include "services/google_token_cmd.h"
#include "shell/deployment_settings.h"
#include "shell/google_drive_app.h"
#include "shell/plugin_lifecycle.h"
#include "unicode/utf.h"
#include "util/date_value.h"
#include "util/size_text.h"
#include "util/temp_file_path.h"

namespace {

constexpr const char* kAccount = "ada@example.com";
constexpr const char* kPassword = "ada-emulator";

int LinkedEntry(int* version, PhHandshakeFn* slot) { return PluginEntry(version, slot); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string Sha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

// One folder as the browse dialog lists it: folders and documents with their
// dates and sizes in the user's locale.
bool ShowFolder(const std::u16string& title, const std::u16string& selfLink, DriveListing& listing) {
  std::vector<std::u16string> links;
  listing.clear();
  if (!ListGoogleChildren(selfLink + u"/children", links) || !FetchGoogleItems(links, listing)) {
    std::printf("  could not list %s\n", Utf16ToUtf8(title).c_str());
    return false;
  }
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

const DocStoreFileInfo* FindByTitle(const DriveListing& listing, const std::u16string& title) {
  for (const auto& [id, item] : listing)
    if (item.title == title) return &item;
  return nullptr;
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
  drivetest::CEmulatorHarness emulator(options);
  if (!emulator.Running()) {
    std::fprintf(stderr, "drive_demo: the emulator did not start: %s\n", emulator.Error().c_str());
    return 1;
  }
  std::printf("cloud emulator at %s, serving %s as the Drive of %s\n", emulator.BaseUrl().c_str(), seed.c_str(),
              kAccount);
  drivetest::PointPluginAt(emulator);

  Host pdfhost;
  pdfhost.LoadPluginFromEntry(&LinkedEntry, "the Google Drive plug-in");
  const DeploymentSettings& settings = GetDeploymentSettings();
  CGoogleDriveApp& app = GetGoogleDriveApp();
  std::string clientId = Utf16ToUtf8(app.googleClientId + settings.googleClientIdSuffix);
  std::string redirect = Utf16ToUtf8(settings.googleRedirectUri);
  emulator.RegisterClient(clientId, Utf16ToUtf8(app.googleClientSecret), {redirect});

  std::printf("\nsigning in as %s on the sign-in page\n", kAccount);
  std::string code = drivetest::SignInForCode(emulator, clientId, redirect, Utf16ToUtf8(settings.googleScope),
                                              kAccount, kPassword);
  if (code.empty() || !ExchangeGoogleAuthCode(Utf8ToUtf16(code), app.currentToken)) {
    std::printf("  sign-in failed\n");
    return 1;
  }
  std::printf("  signed in: a %s token for %s seconds, and a refresh token for later\n",
              Utf16ToUtf8(app.currentToken.token_type).c_str(), Utf16ToUtf8(app.currentToken.expires_in).c_str());

  std::u16string email;
  if (!FetchGoogleAbout(app.currentToken.access_token, email) ||
      !FetchGoogleRoot(app.currentToken.access_token, app.currentRootFolder)) {
    std::printf("  could not read the account\n");
    return 1;
  }
  std::printf("  account: %s, root folder \"%s\"\n", Utf16ToUtf8(email).c_str(),
              Utf16ToUtf8(app.currentRootFolder.title).c_str());

  DriveListing root, reports;
  if (!ShowFolder(app.currentRootFolder.title, app.currentRootFolder.selfLink, root)) return 1;
  if (const DocStoreFileInfo* folder = FindByTitle(root, u"Reports")) ShowFolder(u"Reports", folder->selfLink, reports);

  const DocStoreFileInfo* welcome = FindByTitle(root, u"Welcome.pdf");
  if (!welcome) return 1;
  std::u16string local = MakeTempFilePath(welcome->title);
  HttpUrl download(welcome->selfLink + u"?alt=media");
  CDownloadFileCmd get(&download);
  get.localPath = local;
  get.headerText = BearerHeader(app.currentToken.access_token);
  get.Execute();
  if (get.failed) return 1;
  std::string copy = ReadFile(Utf16ToUtf8(local)), original = ReadFile(seed + "/Welcome.pdf");
  std::printf("\ndownloaded Welcome.pdf to %s\n  %zu bytes, sha256 %s\n  the seed file: sha256 %s (%s)\n",
              Utf16ToUtf8(local).c_str(), copy.size(), Sha256(copy).c_str(), Sha256(original).c_str(),
              copy == original ? "the same bytes" : "DIFFERENT");

  int requests = 0, withSecrets = 0;
  for (const auto& r : emulator.Requests()) {
    if (r.path.rfind("/_emulator/", 0) == 0) continue;
    ++requests;
    std::string url = r.path + "?" + r.query;
    if (url.find(Utf16ToUtf8(app.currentToken.access_token)) != std::string::npos || url.find(code) != std::string::npos)
      ++withSecrets;
  }
  std::printf("\nthe emulator saw %d service requests; %d of them carried a token or code in the URL\n", requests,
              withSecrets);
  std::printf("messages shown to the user: %zu\n", pdfhost.Boxes().Shown().size());
  pdfhost.UnloadPlugin();
  return copy == original ? 0 : 1;
}
