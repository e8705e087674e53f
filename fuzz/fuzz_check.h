// What every fuzz target shares: the check that stops the run when a parser
// breaks a promise (libFuzzer keeps the input that did it), the input read
// as the texts the parsers take, and a private folder for the run.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#define FUZZ_CHECK(condition, what)                                                   \
  do {                                                                                \
    if (!(condition)) {                                                               \
      std::fprintf(stderr, "fuzz: broken promise at %s:%d: %s\n", __FILE__, __LINE__, \
                   what);                                                             \
      std::abort();                                                                   \
    }                                                                                 \
  } while (false)

namespace fuzz {

inline std::string_view Bytes(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Splits the input at the first NUL: two texts for parsers that take two
// (a text and the address it came from, a name and a value). Without a NUL
// the second is empty.
inline std::pair<std::string_view, std::string_view> SplitAtNul(std::string_view input) {
  size_t nul = input.find('\0');
  if (nul == std::string_view::npos) return {input, {}};
  return {input.substr(0, nul), input.substr(nul + 1)};
}

// A folder of this run's own in $TMPDIR (mode 0700), made on first use and
// removed with everything in it when the process ends.
inline const std::string& RunFolder() {
  static const struct Folder {
    Folder() {
      const char* base = std::getenv("TMPDIR");
      path = std::string(base && *base ? base : "/tmp") + "/fuzz-run-XXXXXX";
      FUZZ_CHECK(mkdtemp(path.data()) != nullptr, "no folder for the run");
    }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
    std::string path;
  } folder;
  return folder.path;
}

// A new folder below RunFolder, private as RunFolder is.
inline std::string RunSubfolder(const char* name) {
  std::string path = RunFolder() + "/" + name;
  std::error_code error;
  FUZZ_CHECK(std::filesystem::create_directory(path, error) || std::filesystem::is_directory(path),
             "no folder below the run's");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all, error);
  return path;
}

}  // namespace fuzz
