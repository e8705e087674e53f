// Writes a stream of blocks to a file and through an MD5 digest on two
// long-lived helper threads, while the caller goes on filling the next
// blocks: the network, the disk and the checksum each run on a core of
// their own, and the slowest of them sets the pace.
//
// Rules: one thread (the caller's) acquires, fills and submits blocks, in
// order; the blocks are written and digested in that order. At most
// `blockCount` blocks are held, so the memory is bounded whatever the size of
// the stream. After a failed write the rest is neither written nor digested,
// and Acquire hands out no more blocks. Finish waits for everything submitted.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class CContentDigest;

class CBlockSink {
 public:
  // `digest` may be null (only the file is written).
  CBlockSink(int fd, CContentDigest* digest, size_t blockSize, size_t blockCount);
  ~CBlockSink();
  CBlockSink(const CBlockSink&) = delete;
  CBlockSink& operator=(const CBlockSink&) = delete;

  size_t BlockSize() const { return blockSize_; }
  // The next block to fill, waiting while every block is in use; null once a
  // write failed.
  char* Acquire();
  // The block Acquire gave, with its first `size` bytes filled.
  void Submit(size_t size);
  // Calls `stored` once per block that reached the file since the last call,
  // in order, with its size. Runs on the caller's thread; never waits.
  void TakeStored(const std::function<void(size_t)>& stored);
  // Waits until everything submitted was written and digested. 0, or the
  // errno of the first failed write.
  int32_t Finish();
  // The errno of the first failed write so far, 0 when none failed.
  int32_t Failure();

 private:
  void WriteLoop();
  void DigestLoop();
  // The next sequence number `done` may take, waiting for one; false when stopping.
  bool WaitForWork(const uint64_t& done);

  const int fd_;
  CContentDigest* const digest_;
  const size_t blockSize_;
  std::vector<std::vector<char>> blocks_;
  std::vector<size_t> sizes_;

  std::mutex mutex_;
  std::condition_variable changed_;
  // Sequence numbers of blocks: submitted by the caller, done by the writer
  // (stored, or skipped after a failure) and by the digester. Block n lives
  // in blocks_[n % blockCount].
  uint64_t submitted_ = 0;
  uint64_t written_ = 0;
  uint64_t digested_ = 0;
  std::vector<size_t> stored_;  // sizes of the blocks stored since the last TakeStored
  int32_t failure_ = 0;
  bool stopping_ = false;
  std::thread writer_;
  std::thread digester_;
};
