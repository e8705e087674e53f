// The accounts ("sites") of each cloud service, kept in the host's settings
// store, ordered by last use, at most ten per service.
//
// Layout in the settings store (\ is one backslash):
//   <sites key>                      one value per account: name "<stamp>@<key>",
//                                    data the account's site data, sealed
//   <sites key>\<key>                its recent folders: name "<stamp>@<folder text>",
//                                    data the folder id
//   <sites key>\<key>\token          OneDrive only: "accesstoken", "Refreshtoken", sealed
// with the sites key "Google-Docs\Sites", "OneDrive-Personal\Sites" or
// "OneDrive-Business\Sites" by site type. Stamps are decimal seconds since
// 1970 (registry_clock.h); a touch writes now + 1.
//
// Each flow sets the site type it needs before it uses the registry. A
// type's list is read from the store the first time it is used. An account
// key is never empty and holds no backslash: such keys are refused (an empty
// one would turn the account's path into the sites key itself).
//
// Observers hear of a changed account (currentSiteKey) and of an evicted one
// (siteRemoved set for the duration of that notification).
#pragma once

#include <map>
#include <vector>
#include <memory>
#include <string>

#include "registry/subject_observer.h"
#include "services/oauth_token.h"

inline constexpr const char16_t* kSiteTypeGoogleDrive = u"Google Drive";
inline constexpr const char16_t* kSiteTypeOneDrivePersonal = u"OneDrive-Personal";
inline constexpr const char16_t* kSiteTypeOneDriveBusiness = u"OneDrive-Business";

struct DocStoreSiteInfo {
  std::u16string siteData;  // for Google Drive: the account's refresh token
  std::u16string stamp;     // last use
  std::u16string siteData2; // a second copy of siteData
  // "<stamp>@<folder text>" -> folder id, ordinal order (oldest stamp first).
  std::map<std::u16string, std::u16string> recentFolders;
  // The stored token has the sealed form but does not unseal (the sealing
  // key was lost or replaced): siteData is empty and the user must sign in
  // to the account again.
  bool signInUnreadable = false;
};

using SiteList = std::map<std::u16string, DocStoreSiteInfo>;

// Walks one list oldest stamp first, and the current account's recent folders.
class CRegistryIterator {
 public:
  explicit CRegistryIterator(SiteList* list) : list_(list) {}

  // Orders the accounts by (stamp, key): accounts with equal stamps all keep
  // their place. Positions on the first; with an empty list the position is
  // at the end and the current account stays as it was.
  void Reset();
  void Next();
  bool AtEnd() const { return !order_.empty() ? position_ == order_.end() : true; }
  // Makes that account current; false, changing nothing, when it is not listed.
  bool Seek(const std::u16string& key);
  std::u16string CurrentKey() const { return currentKey_; }
  DocStoreSiteInfo* Current() const;

  // The current account's recent folders, oldest first.
  void ResetFolders() { folderIndex_ = 0; }
  void NextFolder() { ++folderIndex_; }
  void SeekFolder(size_t index) { folderIndex_ = index; }
  size_t FolderCount() const;
  bool AtFoldersEnd() const { return folderIndex_ >= FolderCount(); }
  // The part of the folder's value name after its first "@", and its data.
  std::u16string FolderText() const;
  std::u16string FolderId() const;

 private:
  struct OrderKey {
    std::u16string stamp, key;
    bool operator<(const OrderKey& other) const;
  };
  const std::pair<const std::u16string, std::u16string>* CurrentFolder() const;

  SiteList* list_;
  std::u16string currentKey_;
  bool hasCurrent_ = false;
  size_t folderIndex_ = 0;
  std::map<OrderKey, std::u16string> order_;
  std::map<OrderKey, std::u16string>::iterator position_ = order_.end();
};

class CDocStoreSiteInfoRegistry : public CSubject {
 public:
  CDocStoreSiteInfoRegistry();

  void SetSiteType(const std::u16string& siteType) { siteType_ = siteType; }
  std::u16string GetSiteType() const { return siteType_; }

  // Reads the list of the current type from the store; false when the sites
  // key holds no values (or the type keeps no list).
  bool LoadSites();
  // LoadSites, then a fresh iterator for that list.
  void ReloadSites();
  void LoadSiteFolders(const std::u16string& key, DocStoreSiteInfo& site);

  // Adds an account with the current stamp. For an account already listed
  // the result is false: a non-empty `siteData` (a new sign-in) replaces its
  // stored one under a renewed stamp, an empty one only touches it.
  bool AddSite(const std::u16string& key, const std::u16string& siteData);
  // Renews the account's stamp to now + 1; false when not listed, when the
  // write failed or when the stamp did not change. The new value is written
  // before the old one is deleted (the store has no transactions): a crash in
  // between leaves two values of one account, which loading, touching and
  // removing all take as one.
  bool TouchSite(const std::u16string& key);
  // Forgets the account (every stored value that names it), its folders and
  // tokens. No notification.
  void RemoveSite(const std::u16string& key);
  // Evicts the oldest accounts beyond ten, notifying once for each.
  void TrimSites();
  void AddRecentFolder(const std::u16string& key, const std::u16string& folderText, const std::u16string& folderId);

  // The account's site data; "" when not listed.
  std::u16string GetSiteData(const std::u16string& key);
  // The key when exactly that account is listed, else "".
  std::u16string FindSiteKey(const std::u16string& key);

  bool SaveTokens(const std::u16string& key, const OAuthToken& token);
  // The stored refresh token, "" when there is none. `unreadable` (when
  // given) tells a token that is stored but cannot be unsealed: also "".
  std::u16string LoadRefreshToken(const std::u16string& key, bool* unreadable = nullptr);
  // True when the account is listed and its stored sign-in cannot be read.
  bool SignInUnreadable(const std::u16string& key);

  std::u16string GetCurrentSiteKey() const { return currentSiteKey_; }
  bool SiteRemoved() const { return siteRemoved_; }

  // The list and iterator of the current type (null for a type without a
  // list). The list is loaded first when it was not yet.
  SiteList* Sites();
  std::shared_ptr<CRegistryIterator> Iterator();

  // The sites key of the current type ("" for an unknown type).
  std::u16string SitesKey() const;

 private:
  struct TypeList {
    SiteList sites;
    std::shared_ptr<CRegistryIterator> iterator;
    bool loaded = false;
  };
  TypeList* ListOf(const std::u16string& siteType);
  TypeList* CurrentList();
  TypeList* LoadedList();
  std::u16string AccountPath(const std::u16string& key) const { return SitesKey() + u"\\" + key; }
  // The names of every value under the sites key that names `key`.
  std::vector<std::u16string> StoredNamesOf(const std::u16string& key) const;
  // Writes `siteData` under a new stamp, then deletes every other value of the account.
  bool StoreSite(const std::u16string& key, DocStoreSiteInfo& site, const std::u16string& stamp,
                 const std::u16string& siteData);

  TypeList oneDrivePersonal_;
  TypeList googleDrive_;
  std::u16string currentSiteKey_;
  bool siteRemoved_ = false;
  std::u16string siteType_;
};

// The one registry of the process, created on first use.
CDocStoreSiteInfoRegistry& GetSiteRegistry();
// Drops the registry so that the next GetSiteRegistry builds a new one from
// the store, as a new process would (tests of a restart).
void ResetSiteRegistry();
