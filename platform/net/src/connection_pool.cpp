/*
 * Idle handle pairs sit in a stack under poolMutex_, while libcurl guards the shared caches
 * through the Lock and Unlock callbacks, which use mutexes_ instead. Acquire pops a pair or
 * creates one, and Release stacks it again or closes it. A separate mutex covers creating and
 * dropping the instance.
 */
#include "connection_pool.h"

namespace net {

std::shared_ptr<CConnectionPool> CConnectionPool::Get() {
  std::lock_guard<std::mutex> lock(InstanceMutex());
  std::shared_ptr<CConnectionPool>& instance = Instance();
  if (!instance) instance.reset(new CConnectionPool());
  return instance;
}

void CConnectionPool::Drop() {
  std::lock_guard<std::mutex> lock(InstanceMutex());
  // Only this reference goes: a later Get builds a second pool even while older sessions still
  // hold the first.
  Instance().reset();
}

CConnectionPool::~CConnectionPool() {
  // Easy handles go before the share, because a reset leaves them attached and libcurl refuses to
  // free a share in use.
  for (const CIdle& idle : idle_) {
    curl_easy_cleanup(idle.easy);
    curl_multi_cleanup(idle.multi);
  }
  curl_share_cleanup(share_);
}

bool CConnectionPool::Acquire(CURL** easy, CURLM** multi) {
  {
    std::lock_guard<std::mutex> lock(poolMutex_);
    if (!idle_.empty()) {
      *easy = idle_.back().easy;
      *multi = idle_.back().multi;
      idle_.pop_back();
      return true;
    }
  }
  *easy = curl_easy_init();
  *multi = curl_multi_init();
  if (*easy && *multi) return true;
  // With one handle null, Release just closes the other.
  Release(*easy, *multi);
  *easy = nullptr;
  *multi = nullptr;
  return false;
}

void CConnectionPool::Release(CURL* easy, CURLM* multi) {
  if (easy && multi) {
    curl_easy_reset(easy);
    std::lock_guard<std::mutex> lock(poolMutex_);
    // With four pairs idle, a fifth falls through and is closed after the lock is released.
    if (idle_.size() < kPoolSize) {
      idle_.push_back({easy, multi});
      return;
    }
  }
  if (easy) curl_easy_cleanup(easy);
  if (multi) curl_multi_cleanup(multi);
}

std::size_t CConnectionPool::IdleCount() const {
  std::lock_guard<std::mutex> lock(poolMutex_);
  return idle_.size();
}

std::mutex& CConnectionPool::InstanceMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<CConnectionPool>& CConnectionPool::Instance() {
  static std::shared_ptr<CConnectionPool> instance;
  return instance;
}

CConnectionPool::CConnectionPool() {
  static std::once_flag once;
  // Runs once per process, even when a pool is rebuilt after Drop.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  share_ = curl_share_init();
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CConnectionPool::Lock);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CConnectionPool::Unlock);
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

void CConnectionPool::Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  // One mutex per kind of data; the access mode is ignored, so readers also exclude each other.
  static_cast<CConnectionPool*>(user)->mutexes_[data].lock();
}

void CConnectionPool::Unlock(CURL*, curl_lock_data data, void* user) {
  static_cast<CConnectionPool*>(user)->mutexes_[data].unlock();
}

}  // namespace net
