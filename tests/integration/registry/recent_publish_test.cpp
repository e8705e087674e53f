// The built plug-in module over a settings store that already holds
// remembered documents: start-up publishes them to the host's list, pins and
// removals made in the host reach the store, and after unload the host never
// calls into the closed module.
#include <gtest/gtest.h>

#include "core/host.h"
#include "util/util_test_env.h"

namespace {

const std::string kPluginPath = std::string(DRIVE_LIB_DIR) + "/libgoogledrive.so";
const std::string kEntries = "Google-Docs\\RecentFile";
const std::string kPins = "Google-Docs\\RecentFile\\Pinned";
// A remembered document is one string: account, space, files URL with the id, then the title. The
// title may itself contain a slash: kNew splits after "NEW/", leaving "2024/Plan.pdf" whole.
const std::string kOld = "ann@x.com https://www.googleapis.com/drive/v2/files/OLD/Old notes.pdf";
const std::string kNew = "ann@x.com https://www.googleapis.com/drive/v2/files/NEW/2024/Plan.pdf";

TEST(RecentDocumentsModule, StartUpPublishesTheStoredDocumentsNewestFirst) {
  CTempDir temp;
  CScopedEnv env;
  env.Set("XDG_CONFIG_HOME", temp / "user");
  HostOptions options;
  options.configFolder = temp / "host";
  {
    // This host exists only to fill the store; it is destroyed before the next one opens the same
    // folder, so the entries must survive on disk.
    Host host(options);
    host.Settings().Write(kEntries, "1700000000", kOld);
    // Entries are named by stamp. The larger one is written last yet must be listed first.
    host.Settings().Write(kEntries, "1700000100", kNew);
    // A pin is keyed by the document string itself, with an empty value.
    host.Settings().Write(kPins, kOld, "");
  }
  Host host(options);
  ASSERT_TRUE(host.LoadPlugin(kPluginPath));
  ASSERT_EQ(host.Plugin()->initResult, 1);
  EXPECT_EQ(host.RenderRecentList(),
            (std::vector<std::string>{
                "Google Drive: 2024/Plan.pdf - https://www.googleapis.com/drive/v2/files/NEW/",
                "Google Drive: Old notes.pdf - https://www.googleapis.com/drive/v2/files/OLD/ [pinned]"}));

  EXPECT_TRUE(host.PinRecentEntry("Google Drive", u"ann@x.com https://www.googleapis.com/drive/v2/files/NEW/2024/Plan.pdf", true));
  // The seeded pin for kOld plus the new one for kNew.
  EXPECT_EQ(host.Settings().Names(kPins).size(), 2u);
  EXPECT_TRUE(host.RemoveRecentEntry("Google Drive", u"ann@x.com https://www.googleapis.com/drive/v2/files/OLD/Old notes.pdf"));
  // Removal is asked for by document string, yet it must delete the value named by stamp:
  // 1700000000 goes, 1700000100 stays.
  EXPECT_EQ(host.Settings().Names(kEntries), (std::vector<std::string>{"1700000100"}));
  EXPECT_TRUE(host.OpenRecentEntry("Google Drive", u"ann@x.com https://www.googleapis.com/drive/v2/files/NEW/2024/Plan.pdf"));

  host.UnloadPlugin();
  EXPECT_FALSE(host.OpenRecentEntry("Google Drive", u"ann@x.com https://www.googleapis.com/drive/v2/files/NEW/2024/Plan.pdf"))
      << "the module is closed: its open callback is gone";
  // The remaining line is kNew's, since kOld was removed above.
  EXPECT_EQ(host.RenderRecentList().size(), 1u) << "the host still shows what it had";
  EXPECT_EQ(host.Objects().LiveCount(), 0u);
}

}  // namespace
