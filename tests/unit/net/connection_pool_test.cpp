// The transport's pool: handle pairs handed out again reset, a bound on the
// idle ones, one pool per process until it is dropped, and the connection
// cache its share gives every pair.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "connection_pool.h"
#include "test_server.h"

using net::CConnectionPool;

namespace {

struct CPair {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
};

// A pool of its own: the process-wide one is dropped first, so pairs other
// tests left idle are not counted.
std::shared_ptr<CConnectionPool> FreshPool() {
  CConnectionPool::Drop();
  return CConnectionPool::Get();
}

CPair Take(CConnectionPool& pool) {
  CPair pair;
  EXPECT_TRUE(pool.Acquire(&pair.easy, &pair.multi));
  EXPECT_NE(pair.easy, nullptr);
  EXPECT_NE(pair.multi, nullptr);
  return pair;
}

TEST(ConnectionPool, AReleasedPairComesBackWithItsOptionsReset) {
  auto pool = FreshPool();
  CPair first = Take(*pool);
  int marker = 0;
  curl_easy_setopt(first.easy, CURLOPT_PRIVATE, &marker);
  pool->Release(first.easy, first.multi);

  CPair again = Take(*pool);
  EXPECT_EQ(again.easy, first.easy);
  EXPECT_EQ(again.multi, first.multi);
  void* carried = &marker;
  curl_easy_getinfo(again.easy, CURLINFO_PRIVATE, &carried);
  EXPECT_EQ(carried, nullptr) << "the last request's options reached the next one";
  pool->Release(again.easy, again.multi);
}

TEST(ConnectionPool, KeepsAtMostItsBoundOfIdlePairs) {
  auto pool = FreshPool();
  std::vector<CPair> taken;
  for (std::size_t i = 0; i < CConnectionPool::kPoolSize + 2; ++i) taken.push_back(Take(*pool));
  std::set<CURL*> kept;
  for (std::size_t i = 0; i < taken.size(); ++i) {
    if (i < CConnectionPool::kPoolSize) kept.insert(taken[i].easy);
    pool->Release(taken[i].easy, taken[i].multi);
  }
  EXPECT_EQ(pool->IdleCount(), CConnectionPool::kPoolSize);

  std::vector<CPair> back;
  for (std::size_t i = 0; i < CConnectionPool::kPoolSize; ++i) {
    back.push_back(Take(*pool));
    EXPECT_EQ(kept.count(back.back().easy), 1u) << "pair " << i << " was not one of those kept";
  }
  EXPECT_EQ(pool->IdleCount(), 0u);
  for (const CPair& pair : back) pool->Release(pair.easy, pair.multi);
}

// Half a pair (one of its handles failed to start) is closed, never kept.
TEST(ConnectionPool, HalfAPairIsClosedNotKept) {
  auto pool = FreshPool();
  struct {
    const char* what;
    bool easy;
    bool multi;
  } cases[] = {{"easy only", true, false}, {"multi only", false, true}, {"neither", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pool->Release(c.easy ? curl_easy_init() : nullptr, c.multi ? curl_multi_init() : nullptr);
    EXPECT_EQ(pool->IdleCount(), 0u);
  }
}

TEST(ConnectionPool, OnePoolServesTheProcessUntilDropped) {
  auto first = CConnectionPool::Get();
  ASSERT_NE(first->Handle(), nullptr);
  EXPECT_EQ(CConnectionPool::Get(), first);
  CConnectionPool::Drop();
  auto next = CConnectionPool::Get();
  EXPECT_NE(next, first) << "a dropped pool was handed out again";
  EXPECT_NE(first->Handle(), nullptr) << "a session holding the dropped pool lost its share";
}

// Two pairs out at once still share one connection cache: the second request
// to the same server goes out on the first one's connection. A new pool
// starts with no connections.
TEST(ConnectionPool, PairsOfOnePoolShareItsConnections) {
  nettest::CTestServer server;
  server.Http().Get("/item", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
  int port = server.Start();
  ASSERT_GT(port, 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/item";
  auto fetch = [&](CConnectionPool& pool, CURL* easy, long& connects, long& localPort) {
    curl_easy_setopt(easy, CURLOPT_SHARE, pool.Handle());
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
    ASSERT_EQ(curl_easy_perform(easy), CURLE_OK);
    curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
    curl_easy_getinfo(easy, CURLINFO_LOCAL_PORT, &localPort);
  };

  auto pool = FreshPool();
  CPair a = Take(*pool);
  CPair b = Take(*pool);
  ASSERT_NE(a.easy, b.easy);
  long connectsA = -1, portA = 0, connectsB = -1, portB = 0;
  fetch(*pool, a.easy, connectsA, portA);
  fetch(*pool, b.easy, connectsB, portB);
  EXPECT_EQ(connectsA, 1);
  EXPECT_EQ(connectsB, 0) << "the second pair opened a connection of its own";
  EXPECT_EQ(portB, portA);
  pool->Release(a.easy, a.multi);
  pool->Release(b.easy, b.multi);

  auto next = FreshPool();
  pool.reset();
  CPair c = Take(*next);
  long connectsC = -1, portC = 0;
  fetch(*next, c.easy, connectsC, portC);
  EXPECT_EQ(connectsC, 1) << "a new pool found an old pool's connection";
  next->Release(c.easy, c.multi);
}

}  // namespace
