// Runs every stored input of one fuzz target through its entry point. The
// target aborts when a parser breaks one of its promises, so a replay that
// returns for every input has kept them all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::filesystem::path> StoredInputs(const char* folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(FUZZ_REPLAY_SUITE, EveryStoredInputKeepsTheParsersPromises) {
  std::vector<std::filesystem::path> files = StoredInputs(FUZZ_CORPUS_DIR);
  ASSERT_FALSE(files.empty()) << "no seed corpus in " << FUZZ_CORPUS_DIR;
  for (auto& regression : StoredInputs(FUZZ_REGRESSION_DIR)) files.push_back(regression);
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << file;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(file.string());
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
  }
}

}  // namespace
