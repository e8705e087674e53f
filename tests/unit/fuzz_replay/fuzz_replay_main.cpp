// Runs every stored input of one fuzz target through its entry point. The
// target aborts when a parser breaks one of its promises, so a replay that
// returns for every input has kept them all.
//
// Compiled once for every target: a replay program is named
// fuzz_replay_<target>, and finds its target's inputs by that name.
#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::filesystem::path> StoredInputs(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// The target this program replays, from its own name.
std::string TargetName() {
  const std::string program = program_invocation_short_name;
  const std::string prefix = "fuzz_replay_";
  return program.rfind(prefix, 0) == 0 ? program.substr(prefix.size()) : program;
}

class CReplay : public ::testing::Test {
 public:
  explicit CReplay(std::string target) : target_(std::move(target)) {}

  void TestBody() override {
    const std::filesystem::path corpus = std::filesystem::path(FUZZ_CORPUS_ROOT) / target_;
    std::vector<std::filesystem::path> files = StoredInputs(corpus);
    ASSERT_FALSE(files.empty()) << "no seed corpus in " << corpus;
    for (auto& regression : StoredInputs(std::filesystem::path(FUZZ_REGRESSION_ROOT) / target_))
      files.push_back(regression);
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      ASSERT_TRUE(in) << file;
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      SCOPED_TRACE(file.string());
      EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
    }
  }

 private:
  std::string target_;
};

const bool kRegistered = [] {
  const std::string target = TargetName();
  ::testing::RegisterTest(("FuzzReplay_" + target).c_str(), "EveryStoredInputKeepsTheParsersPromises", nullptr,
                          nullptr, __FILE__, __LINE__, [target]() -> ::testing::Test* { return new CReplay(target); });
  return true;
}();

}  // namespace
