#include "http/block_sink.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "http/content_digest.h"

namespace {

// The most one write(2) takes. Measured on ext4: a block handed to the page
// cache in 64 KiB pieces goes in at about twice the pace of one 1 MiB write.
constexpr size_t kWritePiece = 64 * 1024;

}  // namespace

CBlockSink::CBlockSink(int fd, CContentDigest* digest, size_t blockSize, size_t blockCount)
    : fd_(fd), digest_(digest), blockSize_(blockSize),
      blocks_(std::max<size_t>(blockCount, 1), std::vector<char>(blockSize)), sizes_(blocks_.size()) {
  writer_ = std::thread(&CBlockSink::WriteLoop, this);
  if (digest_) digester_ = std::thread(&CBlockSink::DigestLoop, this);
}

CBlockSink::~CBlockSink() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  writer_.join();
  if (digester_.joinable()) digester_.join();
}

char* CBlockSink::Acquire() {
  std::unique_lock<std::mutex> lock(mutex_);
  // A block is free again once the writer and the digester are both past it.
  changed_.wait(lock, [this] {
    const uint64_t oldest = digest_ ? std::min(written_, digested_) : written_;
    return failure_ != 0 || submitted_ - oldest < blocks_.size();
  });
  if (failure_) return nullptr;
  return blocks_[submitted_ % blocks_.size()].data();
}

void CBlockSink::Submit(size_t size) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sizes_[submitted_ % blocks_.size()] = std::min(size, blockSize_);
    ++submitted_;
  }
  changed_.notify_all();
}

void CBlockSink::TakeStored(const std::function<void(size_t)>& stored) {
  std::vector<size_t> sizes;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sizes.swap(stored_);
  }
  for (size_t size : sizes) stored(size);
}

int32_t CBlockSink::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return written_ == submitted_ && (!digest_ || digested_ == submitted_); });
  return failure_;
}

int32_t CBlockSink::Failure() {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

bool CBlockSink::WaitForWork(const uint64_t& done) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return done < submitted_ || stopping_; });
  return done < submitted_;
}

void CBlockSink::WriteLoop() {
  while (WaitForWork(written_)) {
    // The block and its size stay put until this thread moves written_ on.
    size_t slot, size;
    bool skip;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slot = written_ % blocks_.size();
      size = sizes_[slot];
      skip = failure_ != 0;
    }
    int32_t error = 0;
    const char* data = blocks_[slot].data();
    for (size_t done = 0; !skip && done < size;) {
      ssize_t n = ::write(fd_, data + done, std::min(size - done, kWritePiece));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 && errno ? errno : EIO;
        break;
      }
      done += static_cast<size_t>(n);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (error && !failure_) failure_ = error;
      if (!skip && !error) stored_.push_back(size);
      ++written_;
    }
    changed_.notify_all();
  }
}

void CBlockSink::DigestLoop() {
  while (WaitForWork(digested_)) {
    size_t slot, size;
    bool skip;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slot = digested_ % blocks_.size();
      size = sizes_[slot];
      skip = failure_ != 0;  // a failed copy is thrown away: its digest does not matter
    }
    if (!skip) digest_->Update(blocks_[slot].data(), size);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++digested_;
    }
    changed_.notify_all();
  }
}
