// Shared by the dialog tests and the dialogs demo: a reference host with the
// plug-in linked in, pointed at a cloud-emulator, with one signed-in Google
// account in the site registry, and helpers that read the dialogs as a user
// sees them.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "emulator_harness.h"
#include "core/host.h"
#include "linked_plugin_host.h"
#include "windowing/controls.h"
#include "windowing/windowing.h"

namespace dialogstest {

// Points the plug-in's settings at the emulator (before the plug-in reads them).
void PointPluginAt(const drivetest::CEmulatorHarness& emulator);

// A host with the plug-in loaded, its settings in a private folder, and the
// emulator's client registered.
class CDialogsSession {
 public:
  CDialogsSession(drivetest::CEmulatorHarness& emulator, HostOptions options = {});
  ~CDialogsSession();

  bool Ready() const { return ready_; }
  Host& HostApp() { return **linked_; }
  // Creates the account on the emulator (unless it is there already, seeded),
  // mints a refresh token and stores the account in the registry as signing
  // in would. Returns the refresh token, empty on failure.
  std::string AddAccount(const std::string& email, const std::string& name, std::string* rootId = nullptr);
  // The API link of a Drive file or folder ("https://<api host>/drive/v2/files/<id>").
  std::u16string FileLink(const std::string& id) const;

 private:
  drivetest::CEmulatorHarness& emulator_;
  std::filesystem::path folder_;
  std::unique_ptr<drivetest::CLinkedPluginHost> linked_;
  std::string clientId_;
  bool ready_ = false;
};

// The texts of one column of a list view, top to bottom.
std::vector<std::string> ColumnTexts(windowing::WindowHandle listView, int column);
// The header's sort arrows as one text per column: "^", "v" or "-".
std::string SortArrows(windowing::WindowHandle listView);
// The control a host-drawn container holds (the window a user clicks).
windowing::WindowHandle Inner(windowing::WindowHandle container);

}  // namespace dialogstest
