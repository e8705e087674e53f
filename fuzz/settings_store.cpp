// The host's settings store (SQLite, here in memory): key paths and value
// names as outside texts, given to the store itself and through the host
// services the plug-in calls (UTF-16, NUL-terminated). Promises: a write is
// taken exactly when the key path is usable; what is written reads back as
// it was written, is listed under its key once, and is gone after it is
// deleted.
#include <algorithm>

#include "fuzz_host.h"
#include "settings/settings_store.h"
#include "registry/settings_access.h"
#include "unicode/utf.h"

namespace {

CSettingsStore& Store() {
  static std::unique_ptr<CSettingsStore> store = [] {
    SettingsOpenReport report;
    // No folder can be made below a device file: the store lives in memory,
    // as it does for a user whose configuration folder cannot be written.
    auto opened = CSettingsStore::Open("/dev/null/fuzz-settings", report);
    FUZZ_CHECK(report.inMemory, "the store did not open in memory");
    return opened;
  }();
  return *store;
}

// The same through the plug-in's settings access, on the host's own store.
void CheckThroughTheHost(std::string_view key, std::string_view name, std::string_view value) {
  auto text = [](std::string_view bytes) {
    std::u16string wide = unicode::Utf8ToUtf16(bytes);
    wide.resize(std::min(wide.size(), wide.find(u'\0')));  // host strings end at a NUL
    return wide;
  };
  std::u16string wideKey = text(key), wideName = text(name), wideValue = text(value);
  fuzz::CFuzzHost& host = fuzz::CFuzzHost::Get();
  host.Begin(200, "");
  {
    bool written = WriteSetting(wideKey, wideName, wideValue);
    FUZZ_CHECK(written == IsUsableKeyPath(unicode::Utf16ToUtf8(wideKey)), "the host took or refused a write against its key");
    CHostWideString back;
    if (written) {
      FUZZ_CHECK(ReadSetting(wideKey, wideName, back) && back.Text() == wideValue,
                 "a value stored through the host did not read back as written");
      FUZZ_CHECK(DeleteSettingsKey(wideKey), "a usable key could not be deleted through the host");
    }
    FUZZ_CHECK(!ReadSetting(wideKey, wideName, back), "a deleted or refused value reads through the host");
  }
  host.End();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // "key NUL name NUL data"
  auto [key, rest] = fuzz::SplitAtNul(fuzz::Bytes(data, size));
  auto [name, value] = fuzz::SplitAtNul(rest);
  CSettingsStore& store = Store();

  bool written = store.Write(key, name, value);
  FUZZ_CHECK(written == IsUsableKeyPath(key), "a write was taken or refused against its key path");
  CheckThroughTheHost(key, name, value);
  if (!written) {
    FUZZ_CHECK(!store.Read(key, name).has_value(), "a refused write can be read");
    return 0;
  }
  std::optional<std::string> back = store.Read(key, name);
  FUZZ_CHECK(back && *back == value, "a stored value did not read back as written");
  std::vector<std::string> names = store.Names(key);
  FUZZ_CHECK(std::count(names.begin(), names.end(), std::string(name)) == 1, "a stored name is not listed once");
  FUZZ_CHECK(store.Count(key) == static_cast<int>(names.size()), "the count and the names disagree");

  // Writing again keeps one value with the new data.
  FUZZ_CHECK(store.Write(key, name, "again"), "a rewrite was refused");
  FUZZ_CHECK(store.Read(key, name) == std::optional<std::string>("again"), "a rewrite did not read back");
  FUZZ_CHECK(store.Count(key) == static_cast<int>(names.size()), "a rewrite added a value");

  FUZZ_CHECK(store.DeleteValue(key, name), "a stored value could not be deleted");
  FUZZ_CHECK(!store.Read(key, name).has_value(), "a deleted value still reads");
  FUZZ_CHECK(store.DeleteKey(key), "a usable key could not be deleted");
  FUZZ_CHECK(store.Count(key) == 0, "a deleted key still has values");
  return 0;
}
