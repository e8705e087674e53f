/*
 * Holds the state the emulator's services share between requests: injected faults, added latency,
 * the request log, sign-in sessions, download tickets and resumable uploads. Each group is guarded
 * by its own mutex, and lookups mostly return copies, so callers work on them without a lock.
 * Nothing runs on a timer: expired sign-ins, tickets and uploads are swept when a new one is
 * added, and lookups refuse those still waiting for the sweep.
 */
#include "emu_context.h"

#include "emu_util.h"

#include <unistd.h>

namespace emu {

bool GlobMatch(const std::string& pattern, const std::string& text) {
  // Iterative matcher with one backtrack point: linear in practice, no recursion.
  size_t p = 0, t = 0, star = std::string::npos, mark = 0;
  while (t < text.size()) {
    // For "a*c" and "abcbc" the star first stands for nothing, then grows by one character at each
    // mismatch. The 'c' at index 2 matches but leaves text over, so the star grows on to "bcb" and
    // the last 'c' completes the match.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      // Only the latest star is retried: it takes in one more character and the pattern resumes
      // right after it.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Pattern left over after trailing stars means the text was too short. An empty pattern matches
  // only empty text.
  return p == pattern.size();
}

void CFaultTable::Add(const CFault& f) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.push_back(f);
}

void CFaultTable::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
  latency_ = CLatencyPeriod{};
}

std::vector<CFault> CFaultTable::List() {
  std::lock_guard<std::mutex> lock(mutex_);
  return faults_;
}

std::optional<CFault> CFaultTable::Take(const std::string& method, const std::string& path,
                                        const std::function<bool(const CFault&)>& applies) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    // Earlier faults win, and one that `applies` turns down keeps its count. `applies` runs with
    // the mutex held, so it must not call back into this table.
    if ((it->method == "*" || it->method == method) && GlobMatch(it->path, path) &&
        (!applies || applies(*it))) {
      // Copied before the countdown, since erase ends the entry's life. The copy still shows the
      // count from before this use; a fault armed with 1 fires once and is gone.
      CFault f = *it;
      if (--it->remaining <= 0) faults_.erase(it);
      return f;
    }
  }
  return std::nullopt;
}

void CFaultTable::SetLatency(int delayMs, int forMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  latency_.delayMs = delayMs;
  // The steady clock keeps the period's length independent of clockOffsetMs and of system clock
  // changes. With forMs 0 the end is now, which LatencyNow already treats as over.
  latency_.until = std::chrono::steady_clock::now() + std::chrono::milliseconds(forMs);
}

int CFaultTable::LatencyNow() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::chrono::steady_clock::now() < latency_.until ? latency_.delayMs : 0;
}

size_t CLoggedRequest::Bytes() const {
  size_t n = sizeof *this + method.size() + path.size() + query.size();
  for (const auto& [k, v] : headers) n += sizeof(std::pair<std::string, std::string>) + k.size() + v.size();
  return n;
}

void CRequestLog::Add(CLoggedRequest r) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Measured before the move below empties the strings. Eviction subtracts the same measure, so
  // stored entries must not change or the total drifts.
  bytes_ += r.Bytes();
  entries_.push_back(std::move(r));
  // One entry larger than kMaxBytes pushes out everything, itself included; the empty test then
  // ends the loop.
  while (!entries_.empty() && (entries_.size() > kMaxEntries || bytes_ > kMaxBytes)) {
    bytes_ -= entries_.front().Bytes();
    entries_.pop_front();
  }
}

void CRequestLog::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
  bytes_ = 0;
}

std::vector<CLoggedRequest> CRequestLog::List() {
  std::lock_guard<std::mutex> lock(mutex_);
  return {entries_.begin(), entries_.end()};
}

std::string CEmuContext::NewSession(const CPendingAuth& auth) {
  std::string id = RandomToken(32);
  std::lock_guard<std::mutex> lock(mutex_);
  // Drop abandoned sign-ins so the map cannot grow without bound.
  int64_t now = NowSec();
  // erase returns the next element, which keeps the iterator valid. A session still counts during
  // the second it expires, here as in FindSession.
  for (auto it = sessions_.begin(); it != sessions_.end();)
    it = it->second.expiresAt < now ? sessions_.erase(it) : std::next(it);
  sessions_[id] = auth;
  return id;
}

std::optional<CPendingAuth> CEmuContext::FindSession(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end() || it->second.expiresAt < NowSec()) return std::nullopt;
  // Hands out a copy, so changes to it last only when passed to UpdateSession.
  return it->second;
}

void CEmuContext::UpdateSession(const std::string& id, const CPendingAuth& auth) {
  std::lock_guard<std::mutex> lock(mutex_);
  sessions_[id] = auth;
}

void CEmuContext::DropSession(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  sessions_.erase(id);
}

std::string CEmuContext::NewTicket(int64_t fileRow) {
  std::string t = RandomToken(40);
  std::lock_guard<std::mutex> lock(mutex_);
  int64_t now = NowSec();
  for (auto it = tickets_.begin(); it != tickets_.end();)
    it = it->second.second < now ? tickets_.erase(it) : std::next(it);
  // A ticket issued at second 1000 works through 1300 and is refused from 1301. FindTicket does
  // not use it up, so it can serve several requests until then.
  tickets_[t] = {fileRow, now + 300};
  return t;
}

std::optional<int64_t> CEmuContext::FindTicket(const std::string& ticket) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = tickets_.find(ticket);
  if (it == tickets_.end() || it->second.second < NowSec()) return std::nullopt;
  return it->second.first;
}

void CEmuContext::AddWeb(const std::string& serverRelativeUrl) {
  std::lock_guard<std::mutex> lock(mutex_);
  webs_.push_back(serverRelativeUrl);
}

std::vector<std::string> CEmuContext::Webs() {
  std::lock_guard<std::mutex> lock(mutex_);
  return webs_;
}

CUploadSession::~CUploadSession() {
  // Code that keeps the bytes at this path must clear tmpPath before the session goes. Freeing a
  // null digest context below does nothing.
  if (!tmpPath.empty()) unlink(tmpPath.c_str());
  EVP_MD_CTX_free(md5);
}

std::string CUploadSessions::Add(std::shared_ptr<CUploadSession> session, int64_t nowMs) {
  std::string id = RandomToken(48);
  std::lock_guard<std::mutex> lock(mutex_);
  // This drops only the map's reference. A request that still holds the session keeps it and its
  // temporary file alive until it lets go.
  std::erase_if(sessions_, [&](const auto& entry) { return nowMs - entry.second->lastActiveMs > lifetimeMs.load(); });
  sessions_[id] = std::move(session);
  return id;
}

std::shared_ptr<CUploadSession> CUploadSessions::Find(const std::string& id, int64_t nowMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return nullptr;
  if (nowMs - it->second->lastActiveMs > lifetimeMs.load()) {
    sessions_.erase(it);
    return nullptr;
  }
  // lastActiveMs is left as it was, so the lookup alone does not extend the session's life.
  return it->second;
}

void CUploadSessions::Drop(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  sessions_.erase(id);
}

void CUploadSessions::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  sessions_.clear();
}

// The store and settings such as accessTokenLifetime and the upload lifetime keep their values.
// The members cleared first take their own locks, before mutex_ is held, so no two locks are held
// together.
void CEmuContext::ResetVolatile() {
  faults.Clear();
  uploads.Clear();
  log.Clear();
  clockOffsetMs = 0;
  std::lock_guard<std::mutex> lock(mutex_);
  sessions_.clear();
  tickets_.clear();
  webs_.clear();
}

}  // namespace emu
