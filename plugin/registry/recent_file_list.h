// The documents opened from a cloud service, remembered in the host's
// settings store and shown in the host's recent-documents list under the
// provider name of their service, at most maxEntries (50) per service, with
// the user's pins.
//
// Layout in the settings store (\ is one backslash), for "Google Drive"
// under "Google-Docs", for "OneDrive-Personal" under "OneDrive-Personal":
//   ...\RecentFile            one value per document: name its stamp, data its entry text
//   ...\RecentFile\Pinned     one value per pinned document: name its entry text, data ""
//   OneDrive-Personal\RecentFile\Sites, ...\ParentID
//                             per entry text: the account key and the parent folder id
//
// An entry text is the caller's text, "/", and the title. For Google Drive
// the caller's text is the owner's address, a space and the file's API link
// (".../files/<id>"), so an entry reads "ann@x.com https://.../files/ID/Title".
// Titles may hold "/" themselves: the link ends at the id after "/files/".
//
// Two documents opened in the same second get distinct stamps (the second
// one takes the next free second).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "registry/registry_clock.h"

// A Google entry text taken apart.
struct GoogleEntryParts {
  std::u16string owner;   // before the first space
  std::u16string link;    // the file's API link
  std::u16string fileId;  // the link's last segment
  std::u16string title;   // after the link and its "/"
  std::u16string parentPath;  // the text after the owner up to and including the "/" after the link
};
GoogleEntryParts SplitGoogleEntry(const std::u16string& entry);

class RecentFileList {
 public:
  RecentFileList() = default;

  int maxEntries = 50;

  void SetSiteType(const std::u16string& siteType) { siteType_ = siteType; }
  std::u16string GetSiteType() const { return siteType_; }

  // Forgets which providers the host accepted (start-up registers them again).
  void ClearProviderRegistered() { registeredProviders_.clear(); }
  bool ProviderRegistered() const { return registeredProviders_.count(siteType_) > 0; }

  void LoadRecentFiles();
  void RegisterRecentProvider();
  void PublishRecentFiles();
  bool AddRecentFile(const std::u16string& callerText, const std::u16string& title, const std::u16string& siteData,
                     const std::u16string& parentId, bool keepDuplicates);
  void RemoveRecentFile(const std::u16string& entry);
  void TrimRecentFiles();
  // Drops the Google entries of an account: those whose text begins with the
  // key and a space. Refused for an empty key or one with a backslash.
  void RemoveAccountFiles(const std::u16string& accountKey);
  void SetPinned(const std::u16string& entry, int pin);
  int OnHostRemovedEntry(const std::u16string& entry);

  // The current type's entries (stamp -> entry text, oldest first) and pins.
  const std::map<std::u16string, std::u16string, StampLess>& Entries();
  const std::vector<std::u16string>& Pinned();

  // Settings keys of the current type ("" for a type that keeps no entries).
  std::u16string EntriesKey() const;
  std::u16string PinKey() const;

 private:
  struct TypeEntries {
    std::map<std::u16string, std::u16string, StampLess> entries;
    std::vector<std::u16string> pinned;
    bool loaded = false;
  };
  TypeEntries* Current();
  TypeEntries* Loaded();
  bool IsPinned(const TypeEntries& list, const std::u16string& entry) const;
  void PublishEntry(int position, const std::u16string& entry, const TypeEntries& list);
  bool DeleteEntry(TypeEntries& list, const std::u16string& stamp, const std::u16string& entry);

  TypeEntries oneDrivePersonal_;
  TypeEntries googleDrive_;
  std::set<std::u16string> registeredProviders_;  // one flag per site type
  std::u16string siteType_;
};

RecentFileList& GetRecentFileList();
// Drops the list so that the next GetRecentFileList builds a new one, as a
// new process would (tests of a restart).
void ResetRecentFileList();

// The two callbacks of the recent-file provider record: the user pinned or
// unpinned an entry, or removed one. 0 when the provider is one of ours.
int RecentProviderSetPinned(uintptr_t reserved, const char* provider, uintptr_t reserved2, const char16_t* entry,
                            int pin);
int RecentProviderEntryRemoved(uintptr_t reserved, const char* provider, uintptr_t reserved2,
                               const char16_t* entry);

// The open callbacks handed to the host with each entry; both return 1.
int GoogleRecentOpen(const char16_t* entry);
int OneDriveRecentOpen(const char16_t* entry);

// What opening a remembered document does. The document flows install these
// (the Google one brings an open document forward or downloads and opens the
// file; the OneDrive one runs the OneDrive open); until then picking an
// entry opens nothing.
using GoogleRecentOpenHook = std::function<void(const std::u16string& entry, const std::u16string& fileId)>;
using OneDriveRecentOpenHook = std::function<void(const std::u16string& entry, const std::u16string& accountKey)>;
void SetGoogleRecentOpenHook(GoogleRecentOpenHook hook);
void SetOneDriveRecentOpenHook(OneDriveRecentOpenHook hook);
