#include "http/block_sink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "http/content_digest.h"

namespace {

// Bytes that differ from block to block, so a block out of order shows.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// Streams `bytes` through a sink in the caller's way: fill, submit, take
// what was stored; the last block may be short.
int32_t Stream(CBlockSink& sink, const std::string& bytes, std::vector<size_t>& stored) {
  auto take = [&] { sink.TakeStored([&](size_t size) { stored.push_back(size); }); };
  for (size_t at = 0; at < bytes.size();) {
    char* block = sink.Acquire();
    if (!block) break;
    const size_t n = std::min(sink.BlockSize(), bytes.size() - at);
    std::memcpy(block, bytes.data() + at, n);
    sink.Submit(n);
    at += n;
    take();
  }
  int32_t failure = sink.Finish();
  take();
  return failure;
}

TEST(BlockSinkTest, WritesAndDigestsEveryBlockInOrder) {
  struct Case {
    size_t blockSize, blockCount, total;
  } cases[] = {
      {4096, 1, 4096 * 3},      // one block: each waits for the one before
      {4096, 3, 4096 * 50 + 17},  // a ring that wraps many times, a short last block
      {1000, 8, 999},           // less than one block
      {1 << 16, 4, 0},          // nothing at all
  };
  const std::string path = ::testing::TempDir() + "block_sink_test.bin";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.blockSize) + " x " + std::to_string(c.blockCount) + ", " + std::to_string(c.total));
    const std::string bytes = Pattern(c.total);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    CContentDigest digest;
    std::vector<size_t> stored;
    {
      CBlockSink sink(fd, &digest, c.blockSize, c.blockCount);
      EXPECT_EQ(Stream(sink, bytes, stored), 0);
    }
    ::close(fd);
    std::ifstream in(path, std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(written == bytes) << written.size() << " of " << bytes.size() << " bytes";
    CContentDigest whole;
    whole.Update(bytes.data(), bytes.size());
    EXPECT_EQ(digest.Md5Hex(), whole.Md5Hex());
    EXPECT_EQ(digest.Size(), bytes.size());
    std::vector<size_t> expected(c.total / c.blockSize, c.blockSize);
    if (c.total % c.blockSize) expected.push_back(c.total % c.blockSize);
    EXPECT_EQ(stored, expected) << "one report per block stored, in order";
  }
  std::remove(path.c_str());
}

// A full disk: the first failed write is the answer, nothing after it counts
// as stored, and the caller is not kept waiting for blocks.
TEST(BlockSinkTest, AFailedWriteStopsTheStream) {
  int fd = ::open("/dev/full", O_WRONLY);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  CContentDigest digest;
  std::vector<size_t> stored;
  int32_t failure;
  {
    CBlockSink sink(fd, &digest, 4096, 2);
    failure = Stream(sink, Pattern(4096 * 40), stored);
    EXPECT_EQ(sink.Acquire(), nullptr);
    EXPECT_EQ(sink.Failure(), ENOSPC);
  }
  ::close(fd);
  EXPECT_EQ(failure, ENOSPC);
  EXPECT_TRUE(stored.empty());
}

}  // namespace
