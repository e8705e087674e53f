// The user's private temporary folder.
#include "locale/locale.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace locale {
namespace {

// mkdir -p with mode 0700 for every folder it makes.
int MakeFolders(const std::string& path) {
  if (path.empty()) return ENOENT;
  // Starting at 1 skips the leading slash: "/a/b" makes "/a", then "/a/b".
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    const std::string part = path.substr(0, pos);
    // EEXIST does not tell a folder from a file, so EnsurePrivateFolder still has to look at the
    // last one.
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  return 0;
}

std::string WithSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path + "/";
}

std::string EnvFolder(const char* name) {
  const char* v = std::getenv(name);
  // A relative value counts as unset, so the result never depends on the working directory.
  return v != nullptr && v[0] == '/' ? std::string(v) : std::string();
}

}  // namespace

int EnsurePrivateFolder(const std::string& path) {
  if (const int err = MakeFolders(path); err != 0) return err;
  struct stat st {};
  // lstat looks at a link itself, which then fails the folder test. UserTempFolder passes the name
  // without a closing slash, because with one the link would be followed.
  if (lstat(path.c_str(), &st) != 0) return errno;
  // Mode 0755 leaves 055 under the mask and is refused; 0700 leaves 0.
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) return EPERM;
  return 0;
}

CResult<std::string> UserTempFolder(std::string_view appName) {
  if (appName.empty() || appName.find('/') != std::string_view::npos) return CResult<std::string>::Failure(EINVAL);
  const std::string app(appName);

  std::string first;
  if (const std::string runtime = EnvFolder("XDG_RUNTIME_DIR"); !runtime.empty()) {
    first = WithSlash(runtime) + app;
  } else {
    std::string tmp = EnvFolder("TMPDIR");
    if (tmp.empty()) tmp = "/tmp";
    // The user id keeps the names of different users apart in a folder they share.
    first = WithSlash(tmp) + app + "-" + std::to_string(geteuid());
  }
  int err = EnsurePrivateFolder(first);
  if (err == 0) return WithSlash(first);

  // The shared name is taken or unusable: fall back to the user's own cache.
  std::string cache = EnvFolder("XDG_CACHE_HOME");
  if (cache.empty()) {
    const std::string home = EnvFolder("HOME");
    // Without a home there is no second place to try, so the first folder's error is returned.
    if (home.empty()) return CResult<std::string>::Failure(err);
    cache = WithSlash(home) + ".cache";
  }
  const std::string second = WithSlash(cache) + app + "/tmp";
  err = EnsurePrivateFolder(second);
  if (err != 0) return CResult<std::string>::Failure(err);
  return WithSlash(second);
}

}  // namespace locale
