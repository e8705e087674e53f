// Sealing secrets under a per-user key file.
#include "security/sealing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "../util/util_test_env.h"

namespace {

namespace fs = std::filesystem;
using namespace security;

// Seals and unseals text with CSealer in temporary folders and checks the codes, the key file and
// its permissions. Open finds or makes the 32-byte seal.key in a folder, Seal turns a secret into
// Base64 text, and Unseal reverses that or reports a SealCode. UnsealOrKeep hands back its input
// when it cannot be unsealed. The small helpers read, write and inspect files without going
// through CSealer, so the tests can plant bad keys and see what became of them.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& content, mode_t mode) {
  // The temporary stream is closed at the end of this statement, so the content is on file before
  // the mode is set. The chmod is needed because the umask would otherwise decide the mode.
  std::ofstream(path, std::ios::binary) << content;
  chmod(path.c_str(), mode);
}

mode_t Mode(const std::string& path) {
  struct stat st {};
  // lstat describes a link itself, not its target. The mask drops the file type bits, and a
  // missing file gives 0.
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Returns a sealer even when Open failed, since ASSERT cannot be used in a function with a result.
// The test then goes on with an empty sealer, which refuses to seal.
CSealer OpenOrFail(const std::string& folder) {
  CResult<CSealer, SealCode> s = CSealer::Open(folder);
  EXPECT_TRUE(s.ok()) << SealCodeText(s.code());
  return std::move(s.value());
}

TEST(Sealing, RoundTripsAnySecret) {
  CTempDir dir;
  const CSealer sealer = OpenOrFail(dir / "config/app");
  // The explicit length of 10 keeps the part after the NUL, where the plain constructor would stop
  // at three characters.
  const std::string secrets[] = {"", "1//0gAbC-dEf_GhI", std::string("nul\0inside", 10), std::string(100000, 'x'),
                                 "\xF0\x9F\x98\x80 unicode"};
  for (const std::string& secret : secrets) {
    const CResult<std::string, SealCode> sealed = sealer.Seal(secret);
    ASSERT_TRUE(sealed.ok());
    EXPECT_EQ(sealed.value().find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    // An empty string is found in every text, so the search says something only for the longer
    // secrets.
    if (secret.size() >= 8) {
      EXPECT_EQ(sealed.value().find(secret), std::string::npos);
    }
    const CResult<std::string, SealCode> back = sealer.Unseal(sealed.value());
    ASSERT_TRUE(back.ok()) << SealCodeText(back.code());
    EXPECT_EQ(back.value(), secret);
  }
  // A fresh nonce each time: the same secret never seals to the same text.
  EXPECT_NE(sealer.Seal("token").value(), sealer.Seal("token").value());
}

TEST(Sealing, KeyIsMadeOnceAsAPrivateFileAndKeptForLater) {
  CTempDir dir;
  const std::string folder = dir / "config/app";
  std::string sealed;
  {
    // The block ends the first sealer's life, so the later one can get the key only from the file.
    const CSealer first = OpenOrFail(folder);
    sealed = first.Seal("refresh-token").value();
  }
  // The folder did not exist before; Open made it, parents included, with access for the owner
  // alone.
  EXPECT_EQ(Mode(folder), 0700u);
  EXPECT_EQ(Mode(folder + "/seal.key"), 0600u);
  EXPECT_EQ(fs::file_size(folder + "/seal.key"), 32u);
  const std::string key = ReadFile(folder + "/seal.key");
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}), 1);

  const CSealer later = OpenOrFail(folder);
  EXPECT_EQ(later.Unseal(sealed).value(), "refresh-token");
  EXPECT_EQ(ReadFile(folder + "/seal.key"), key);
}

TEST(Sealing, OtherUsersKeyDoesNotUnsealAndTheStoredTextIsKept) {
  CTempDir dir;
  const CSealer mine = OpenOrFail(dir / "mine");
  const CSealer theirs = OpenOrFail(dir / "theirs");
  const std::string sealed = mine.Seal("refresh-token").value();

  const CResult<std::string, SealCode> wrongKey = theirs.Unseal(sealed);
  // A wrong key gives the same code as altered text; the two cannot be told apart here.
  EXPECT_EQ(wrongKey.code(), sealTampered);
  EXPECT_EQ(wrongKey.value(), "");
  EXPECT_EQ(theirs.UnsealOrKeep(sealed), sealed);
  EXPECT_EQ(mine.UnsealOrKeep(sealed), "refresh-token");
}

TEST(Sealing, TextThatIsNotSealedIsTakenAsItself) {
  CTempDir dir;
  const CSealer sealer = OpenOrFail(dir.path());
  std::string changed = sealer.Seal("refresh-token").value();
  // Swapping in A or B keeps the text valid Base64, so it fails as tampered and not while being
  // decoded.
  changed[10] = changed[10] == 'A' ? 'B' : 'A';
  struct Case {
    std::string stored;
    int code;
  };
  // The first two hold characters such as '-', '_' or '.', which standard Base64 does not have.
  // The others decode but fail at a later step, each with its own code.
  const Case cases[] = {
      {"1//0gAbC-dEf_GhI", sealNotBase64},
      {"ya29.a0AfH6SM", sealNotBase64},
      {"", sealNotSealed},
      {"dG9rZW4=", sealNotSealed},  // Base64 of a clear "token"
      {changed, sealTampered},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sealer.Unseal(c.stored).code(), c.code) << c.stored;
    EXPECT_EQ(sealer.UnsealOrKeep(c.stored), c.stored);
  }
}

TEST(Sealing, BadKeyFilesAreRefusedAndLeftAlone) {
  struct Case {
    const char* what;
    std::string content;
    mode_t mode;
    int code;
  };
  const std::string good(32, 'k');
  // The permission cases have good content and the size cases have mode 0600, so each is refused
  // for a single reason.
  const Case cases[] = {
      {"readable by the group", good, 0640, sealKeyFileUnsafe},
      {"readable by all", good, 0644, sealKeyFileUnsafe},
      {"writable by others", good, 0602, sealKeyFileUnsafe},
      {"executable", good, 0700, sealKeyFileUnsafe},
      {"too short", std::string(31, 'k'), 0600, sealKeyFileWrongSize},
      {"too long", std::string(33, 'k'), 0600, sealKeyFileWrongSize},
      {"empty", "", 0600, sealKeyFileWrongSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CTempDir dir;
    const std::string key = dir / "seal.key";
    WriteFile(key, c.content, c.mode);
    const CResult<CSealer, SealCode> sealer = CSealer::Open(dir.path());
    EXPECT_EQ(sealer.code(), c.code) << SealCodeText(sealer.code());
    // The value of a failed Open is an empty sealer, which must not seal under a bad key.
    EXPECT_FALSE(sealer.value().Seal("x").ok());
    // Replacing a refused key would make everything sealed under it unreadable, so content and
    // mode must be as before.
    EXPECT_EQ(ReadFile(key), c.content);
    EXPECT_EQ(Mode(key), c.mode);
  }
  // A good key file, for comparison.
  CTempDir dir;
  // Read-only for the owner is enough; the key need not be writable.
  WriteFile(dir / "seal.key", good, 0400);
  EXPECT_TRUE(CSealer::Open(dir.path()).ok());
}

TEST(Sealing, LinksAndOpenFoldersAreRefused) {
  CTempDir elsewhere;
  WriteFile(elsewhere / "real.key", std::string(32, 'k'), 0600);

  CTempDir linked;
  // The target has the right size and mode, so it is the link itself that is refused.
  fs::create_symlink(elsewhere / "real.key", linked / "seal.key");
  EXPECT_EQ(CSealer::Open(linked.path()).code(), sealKeyFileUnsafe);

  CTempDir folderKey;
  fs::create_directory(folderKey / "seal.key");
  EXPECT_EQ(CSealer::Open(folderKey.path()).code(), sealKeyFileUnsafe);

  CTempDir open;
  // Anyone could swap the key in a folder open to all. The refusal must come before a key is made,
  // as the last check shows.
  chmod(open.path().c_str(), 0777);
  EXPECT_EQ(CSealer::Open(open.path()).code(), sealFolderUnsafe);
  EXPECT_FALSE(fs::exists(open / "seal.key"));

  CTempDir notFolder;
  WriteFile(notFolder / "file", "x", 0600);
  EXPECT_EQ(CSealer::Open(notFolder / "file").code(), sealFolderUnusable);
}

// Two processes starting at once on a fresh folder end up with one key.
TEST(Sealing, RacingFirstUsesAgreeOnOneKey) {
  // The outcome depends on timing, so the race is run twenty times, each in a fresh folder.
  for (int round = 0; round < 20; ++round) {
    CTempDir dir;
    CResult<CSealer, SealCode> a;
    CResult<CSealer, SealCode> b;
    std::thread other([&] { b = CSealer::Open(dir.path()); });
    a = CSealer::Open(dir.path());
    other.join();
    ASSERT_TRUE(a.ok() && b.ok()) << SealCodeText(a.code()) << " / " << SealCodeText(b.code());
    // Text sealed by one and unsealed by the other proves that both hold the same key.
    EXPECT_EQ(b.value().Unseal(a.value().Seal("token").value()).value(), "token") << "round " << round;
  }
}

TEST(Sealing, EmptySealerSealsNothing) {
  // A default sealer has no key. Sealing and unsealing fail, and stored text passes through
  // unchanged.
  const CSealer none;
  EXPECT_FALSE(none.Seal("x").ok());
  EXPECT_FALSE(none.Unseal("x").ok());
  EXPECT_EQ(none.UnsealOrKeep("stored"), "stored");
}

TEST(Sealing, ConfigFolderFollowsXdg) {
  CScopedEnv env;
  env.Set("XDG_CONFIG_HOME", "/cfg/home");
  env.Set("HOME", "/home/ann");
  EXPECT_EQ(UserConfigFolder("app"), "/cfg/home/app/");
  // The XDG rules accept only absolute paths, so a relative one counts as unset and HOME is used.
  env.Set("XDG_CONFIG_HOME", "relative/path");
  EXPECT_EQ(UserConfigFolder("app"), "/home/ann/.config/app/");
  env.Set("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(UserConfigFolder("app"), "/home/ann/.config/app/");
  // With neither variable to go by, the empty result tells the caller there is no folder.
  env.Set("HOME", std::nullopt);
  EXPECT_EQ(UserConfigFolder("app"), "");
}

}  // namespace
