// The transport's process-wide pool: one libcurl share holding the
// connection cache, the DNS cache and the TLS session cache for every
// request of every session, and the easy/multi handle pairs that finished
// requests leave behind for the next one.
//
// Rules: a request takes a pair with Acquire and gives it back with Release
// once its easy handle is out of its multi handle; a pair comes back reset,
// so no option of one request reaches the next. At most kPoolSize pairs are
// kept idle, the rest are closed. Get() hands out the one pool; Drop() lets
// it go, and it closes when the last session holding it is gone (the
// connections then close with it).
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace net {

class CConnectionPool {
 public:
  static constexpr std::size_t kPoolSize = 4;

  static std::shared_ptr<CConnectionPool> Get();
  // The sessions still open keep the share alive; the last one closes it.
  static void Drop();
  ~CConnectionPool();
  CConnectionPool(const CConnectionPool&) = delete;
  CConnectionPool& operator=(const CConnectionPool&) = delete;

  // The share every request's easy handle is set to; null when libcurl
  // could not make one.
  CURLSH* Handle() const { return share_; }

  // An easy handle in a multi handle of its own, reset, from the pool of
  // finished requests when there is one: setting up a pair costs more than a
  // small request on a kept-alive connection.
  bool Acquire(CURL** easy, CURLM** multi);
  // Takes back a pair whose easy handle is no longer in its multi handle.
  void Release(CURL* easy, CURLM* multi);
  // Pairs waiting for the next request.
  std::size_t IdleCount() const;

 private:
  static std::mutex& InstanceMutex();
  static std::shared_ptr<CConnectionPool>& Instance();
  CConnectionPool();
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user);
  static void Unlock(CURL*, curl_lock_data data, void* user);

  struct CIdle {
    CURL* easy;
    CURLM* multi;
  };

  CURLSH* share_ = nullptr;
  std::mutex mutexes_[CURL_LOCK_DATA_LAST];
  mutable std::mutex poolMutex_;
  std::vector<CIdle> idle_;
};

}  // namespace net
