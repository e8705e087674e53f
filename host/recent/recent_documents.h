// The host's recent-documents list: the entries that providers (plug-ins)
// contribute under a provider name, each with a pin mark, in list order.
//
// Providers register (20/86) and then add their entries (20/142) with an open
// callback; they drop one (20/87) or all of theirs (20/89). When the user
// pins, unpins or removes an entry, the host tells the providers through the
// callbacks of their provider records (20/143); picking an entry calls its
// open callback (Host::PinRecentEntry, RemoveRecentEntry, ClearRecentEntries,
// OpenRecentEntry).
//
// The list is kept in the settings store's file, so the host shows it again
// after a restart, before any plug-in loaded. Open callbacks cannot outlive
// the module they point into: they are forgotten when the plug-in unloads and
// come back when its provider publishes again. Changes are saved in one
// transaction by Save (the host calls it after user actions, at unload and
// at exit), so publishing fifty entries costs one write, not fifty.
#pragma once

#include <string>
#include <vector>

#include "settings/settings_store.h"
#include "plugin_host_sdk.h"

struct RecentProviderInfo {
  std::string name;        // byte text, compared exactly
  std::string extension;   // ".pdf"
  std::u16string title;    // the group's heading
  int icon = -1;
};

struct RecentEntryInfo {
  std::string provider;
  std::u16string entry;      // the provider's identifying text
  std::u16string display;    // what the list shows (may hold a line break)
  std::u16string shortText;  // the tooltip
  PhRecentOpenFn open = nullptr;  // null until the provider publishes in this run
  bool removable = true;
  bool pinned = false;
};

class CRecentDocuments {
 public:
  explicit CRecentDocuments(CSettingsStore& store);  // loads the saved list
  ~CRecentDocuments();  // saves pending changes

  // 20/86. Refused for an empty name.
  bool RegisterProvider(const std::string& name, const std::string& extension, const std::u16string& title, int icon);
  bool IsRegistered(const std::string& name) const;
  // 20/142. Refused for a provider that did not register or an empty entry;
  // an entry already listed is replaced where it stands.
  bool AddEntry(RecentEntryInfo entry);
  // 20/87: false when the provider has no such entry.
  bool DropEntry(const std::string& provider, const std::u16string& entry);
  // 20/89.
  void DropProvider(const std::string& provider);
  // 20/114.
  void Redraw() { ++redraws_; }
  int Redraws() const { return redraws_; }

  RecentEntryInfo* Find(const std::string& provider, const std::u16string& entry);
  const std::vector<RecentEntryInfo>& Entries() const { return entries_; }
  const std::vector<RecentProviderInfo>& Providers() const { return providers_; }
  void SetPinnedMark(RecentEntryInfo& entry, bool pinned);
  // The module that gave the callbacks is going away.
  void ForgetCallbacks();

  // The list as the headless host shows it: one line per entry, in list
  // order: "<provider title>: <display text> [pinned]", a line break of the
  // display text shown as " - ".
  std::vector<std::string> Render() const;
  // The list as a person reads it: the same lines with the display text's
  // first line only (the second is the provider's location, for Google
  // Drive an API link).
  std::vector<std::string> RenderTitles() const;
  // The first line of an entry's display text.
  static std::u16string Title(const RecentEntryInfo& entry);

  // Writes the list to the settings file in one transaction when it changed.
  bool Save();

 private:
  void Load();
  std::vector<std::string> RenderLines(bool titlesOnly) const;

  CSettingsStore& store_;
  std::vector<RecentProviderInfo> providers_;
  std::vector<RecentEntryInfo> entries_;
  bool dirty_ = false;
  int redraws_ = 0;
};
