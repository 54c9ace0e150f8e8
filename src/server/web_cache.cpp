/*
 * Keeps pictures and leaderboard pages in memory, each cache under its own mutex. Pictures leave
 * by least recent use, pages by age when read. A caller takes Generation() before computing a
 * page, so Put can refuse it if InvalidateAll ran meanwhile.
 */
#include "server/web_cache.h"


namespace server {

std::shared_ptr<const std::string> PictureCache::Get(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = index_.find(key);
  if (it == index_.end()) return nullptr;
  // Relinks the node without invalidating iterators, so index_ stays correct.
  lru_.splice(lru_.begin(), lru_, it->second);
  return it->second->second;
}

void PictureCache::Put(const std::string& key, std::shared_ptr<const std::string> png) {
  if (!png || png->size() > maxBytes_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = index_.find(key);
  if (it != index_.end()) {
    bytes_ -= it->second->second->size();
    lru_.erase(it->second);
    index_.erase(it);
  }
  bytes_ += png->size();
  lru_.emplace_front(key, std::move(png));
  index_[key] = lru_.begin();
  // With a limit of 100, adding 40 to 60 (oldest) and 30 gives 130; dropping the 60 leaves 70.
  while (bytes_ > maxBytes_ && !lru_.empty()) {
    bytes_ -= lru_.back().second->size();
    // Must precede pop_back, which destroys the key.
    index_.erase(lru_.back().first);
    lru_.pop_back();
  }
}

uint64_t BoardCache::Generation() {
  std::lock_guard<std::mutex> lock(mutex_);
  return generation_;
}

std::optional<BoardCache::Page> BoardCache::Get(const std::string& key, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = pages_.find(key);
  if (it == pages_.end()) return std::nullopt;
  if (now - it->second.made > maxAge_) {
    pages_.erase(it);
    return std::nullopt;
  }
  return it->second;
}

void BoardCache::Put(const std::string& key, Page page) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Computed before a change that dropped the pages: it may not show that change.
  if (page.generation != generation_) return;
  // Tested before inserting, so up to 1025 pages can be held.
  if (pages_.size() > 1024) pages_.clear();  // callers asking for many different pages
  pages_[key] = std::move(page);
}

void BoardCache::InvalidateAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++generation_;
  pages_.clear();
}

}  // namespace server
