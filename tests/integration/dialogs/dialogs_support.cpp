/*
 * Runs the plug-in in a linked host against the emulator for the dialog tests, and reads back what
 * its list windows show. A session makes a private folder, loads the host with its configuration
 * there, and registers the plug-in's OAuth client with the emulator. Adding an account then mints
 * a refresh token for that client and stores it in the site registry. The registry and the request
 * holder are reached through global functions rather than owned by the session, so its destructor
 * resets them.
 */
#include "dialogs_support.h"

#include "plugin_emulator.h"

#include <stdlib.h>

#include "http/http_request.h"
#include "registry/doc_store_site_info_registry.h"
#include "services/google_api.h"
#include "base/deployment_settings.h"
#include "services/google_drive_app.h"
#include "shell/plugin_lifecycle.h"
#include "unicode/utf.h"

namespace dialogstest {
namespace {

// mkdtemp replaces the X's in the string's own buffer, so the pattern must be writable and holds
// the real name afterwards. An empty path means failure.
std::filesystem::path MakePrivateFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "dialogs-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

}  // namespace

void PointPluginAt(const drivetest::CEmulatorHarness& emulator) { drivetest::PointPluginAt(emulator); }

// Each failed step returns early, before ready_ is assigned from the client's registration.
CDialogsSession::CDialogsSession(drivetest::CEmulatorHarness& emulator, HostOptions options) : emulator_(emulator) {
  folder_ = MakePrivateFolder();
  if (folder_.empty()) return;
  options.configFolder = (folder_ / "host").string();
  options.recordCalls = true;  // the tests read the calls
  linked_ = std::make_unique<drivetest::CLinkedPluginHost>(std::move(options));
  if (!linked_->Loaded()) return;
  SetHttpTransport(nullptr);
  const DeploymentSettings& s = GetDeploymentSettings();
  clientId_ = unicode::Utf16ToUtf8(GetGoogleDriveApp().googleClientId + s.googleClientIdSuffix);
  ready_ = emulator_.RegisterClient(clientId_, unicode::Utf16ToUtf8(GetGoogleDriveApp().googleClientSecret),
                                    {unicode::Utf16ToUtf8(s.googleRedirectUri)});
}

// The host goes before the folder, because its configuration lies inside. The error code keeps a
// failed removal from throwing out of the destructor.
CDialogsSession::~CDialogsSession() {
  SharedRequestHolder().Reset();
  linked_.reset();
  ResetSiteRegistry();
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

std::string CDialogsSession::AddAccount(const std::string& email, const std::string& name, std::string* rootId) {
  // An account the emulator was seeded with is only signed in.
  bool created = emulator_.CreateAccount(email, name, "correct horse", rootId);
  drivetest::CMintedToken minted = emulator_.MintToken(email, clientId_);
  // The root id comes from creating the account, so asking for it with an account that already
  // exists fails with an empty result.
  if (minted.refreshToken.empty() || (!created && rootId)) return {};
  CDocStoreSiteInfoRegistry& registry = GetSiteRegistry();
  registry.SetSiteType(kSiteTypeGoogleDrive);
  registry.AddSite(unicode::Utf8ToUtf16(email), unicode::Utf8ToUtf16(minted.refreshToken));
  return minted.refreshToken;
}

std::u16string CDialogsSession::FileLink(const std::string& id) const {
  return GoogleApiUrl(u"/drive/v2/files/" + unicode::Utf8ToUtf16(id));
}

std::vector<std::string> ColumnTexts(windowing::WindowHandle listView, int column) {
  std::vector<std::string> texts;
  for (int i = 0; i < windowing::ListViewGetItemCount(listView); ++i)
    texts.push_back(windowing::ToUtf8(windowing::ListViewGetItemText(listView, i, column)));
  return texts;
}

// Gives one character per column from the left: three columns with the second sorted downwards
// read "-v-".
std::string SortArrows(windowing::WindowHandle listView) {
  std::string out;
  for (int c = 0; c < windowing::ListViewGetColumnCount(listView); ++c) {
    windowing::SortArrow a = windowing::ListViewGetSortArrow(listView, c);
    out += a == windowing::SortArrow::Up ? "^" : (a == windowing::SortArrow::Down ? "v" : "-");
  }
  return out;
}

// Falls back to the window itself when it has no content.
windowing::WindowHandle Inner(windowing::WindowHandle container) {
  windowing::WindowHandle content = windowing::ContainerGetContent(container);
  return content ? content : container;
}

}  // namespace dialogstest
