#include "registry/settings_access.h"

#include "shell/host_api.h"

bool WriteSetting(const std::u16string& key, const std::u16string& name, const std::u16string& data) {
  return HOST(20, 47, key.c_str(), name.c_str(), data.c_str()) != 0;
}

bool ReadSetting(const std::u16string& key, const std::u16string& name, CHostWideString& data) {
  return HOST(20, 50, key.c_str(), name.c_str(), data.Get()) != 0;
}

int CountSettings(const std::u16string& key) { return HOST(20, 51, key.c_str()); }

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
