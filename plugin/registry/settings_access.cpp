/*
 * Turns the host's settings services into functions on UTF-16 strings, with a nonzero answer read
 * as success. Nothing is cached, so each call on the store goes to the host. The two Tell
 * functions report failures to the user as error messages.
 */
#include "registry/settings_access.h"

#include "registry/token_protection.h"
#include "security/sealing.h"
#include "base/host_api.h"
#include "base/plugin_messages.h"
#include "unicode/utf.h"
#include "resources/resource_ids.h"

bool WriteSetting(const std::u16string& key, const std::u16string& name, const std::u16string& data) {
  return HOST(20, 47, key.c_str(), name.c_str(), data.c_str()) != 0;
}

bool ReadSetting(const std::u16string& key, const std::u16string& name, CHostWideString& data) {
  return HOST(20, 50, key.c_str(), name.c_str(), data.Get()) != 0;
}

int CountSettings(const std::u16string& key) { return HOST(20, 51, key.c_str()); }

// Callers count from 0 up to CountSettings minus 1 and skip an index that gives false.
bool SettingNameAt(const std::u16string& key, int index, CHostWideString& name) {
  return HOST(20, 52, key.c_str(), index, name.Get()) != 0;
}

bool DeleteSettingsKey(const std::u16string& key) { return HOST(20, 53, key.c_str()) != 0; }

bool DeleteSetting(const std::u16string& key, const std::u16string& name) {
  return HOST(20, 54, key.c_str(), name.c_str()) != 0;
}

bool IsUsableAccountKey(const std::u16string& key) {
  return !key.empty() && key.find(u'\\') == std::u16string::npos;
}

void TellNotStored(int whatId, const std::u16string& subject, const std::u16string& key) {
  // Two steps: the subject is put into the text for what was lost, and that result becomes the
  // first argument of the outer message.
  std::u16string what = FormatPluginString(whatId, {subject});
  ShowPluginMessage(FormatPluginString(kStringNotStored, {what, key}), kStyleError);
}

void TellKeyNotKept(int whatId, const std::u16string& subject, int sealCode) {
  std::u16string what = FormatPluginString(whatId, {subject});
  std::u16string why = unicode::Utf8ToUtf16(security::SealCodeText(sealCode));
  ShowPluginMessage(FormatPluginString(kStringKeyNotKept, {what, unicode::Utf8ToUtf16(TokenKeyFolder()), why}), kStyleError);
}
