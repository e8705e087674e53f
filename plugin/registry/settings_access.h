// The host's settings store as the registry and the recent-files list use it
// (services 20/47 and 20/50-20/54). Keys are backslash-separated paths; value
// names and data are opaque texts.
#pragma once

#include <string>

#include "base/host_strings.h"
#include "resources/resource_ids.h"

bool WriteSetting(const std::u16string& key, const std::u16string& name, const std::u16string& data);  // 20/47
// 20/50 into `data` (a host wide string the caller owns and may reuse).
bool ReadSetting(const std::u16string& key, const std::u16string& name, CHostWideString& data);
int CountSettings(const std::u16string& key);                                     // 20/51
bool SettingNameAt(const std::u16string& key, int index, CHostWideString& name);  // 20/52
bool DeleteSettingsKey(const std::u16string& key);                                // 20/53
bool DeleteSetting(const std::u16string& key, const std::u16string& name);        // 20/54

// An account key may name a path segment: not empty and without a backslash.
// (An empty key would make the account's path the sites key itself.)
bool IsUsableAccountKey(const std::u16string& key);

// A write that failed, told to the user in one message: `whatId` (a string
// with one "%s", filled with `subject`) could not be stored under `key` of
// the host's settings. Every flow that stores something tells its failure
// this way and then does not go on as if it had been stored.
void TellNotStored(int whatId, const std::u16string& subject, const std::u16string& key);
// The same when the key that seals a secret cannot be kept (`sealCode`).
void TellKeyNotKept(int whatId, const std::u16string& subject, int sealCode);

// The texts of what could not be stored.
enum : int {
  kStoredSignIn = kStringStoredSignIn,
  kStoredRecentFolder = kStringStoredRecentFolder,
  kStoredRecentDocument = kStringStoredRecentDocument,
  kStoredPin = kStringStoredPin,
  kStoredOneDriveSignIn = kStringStoredOneDriveSignIn,
};
