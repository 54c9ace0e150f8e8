#pragma once
// The answers the server keeps instead of computing them again:
//  - account pictures (a picture depends only on the account, which does not change), the most
//    recently used ones up to a size in bytes;
//  - the leaderboard page and the top pages of GetLeaderboard, each kept until a post or a name
//    change in this process could change it, and at most `maxAge` (posts through other processes
//    sharing the database show after that).
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace server {

class PictureCache {
 public:
  explicit PictureCache(size_t maxBytes) : maxBytes_(maxBytes) {}
  std::shared_ptr<const std::string> Get(const std::string& key);
  void Put(const std::string& key, std::shared_ptr<const std::string> png);

 private:
  using Entry = std::pair<std::string, std::shared_ptr<const std::string>>;
  size_t maxBytes_, bytes_ = 0;
  std::mutex mutex_;
  std::list<Entry> lru_;  // most recent first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

// Leaderboard pages by key ("statistic start count"), each with the fingerprint of the rows it
// was made from (see BoardFingerprint in server.cpp): a page is served again only while the
// database still gives that fingerprint, so a post through any process that changes the page is
// seen at once, and one that does not change it leaves it alone. Names are not in the fingerprint:
// a name change through this process drops every page, one through another process shows once the
// page is `maxAge` old.
class BoardCache {
 public:
  using Clock = std::chrono::steady_clock;
  explicit BoardCache(std::chrono::milliseconds maxAge) : maxAge_(maxAge) {}
  struct Page {
    std::string body;         // the answer as sent
    std::string fingerprint;  // of the rows it shows
    uint64_t generation = 0;
    Clock::time_point made;
  };
  // The generation to give Put for an answer computed from now on.
  uint64_t Generation();
  std::optional<Page> Get(const std::string& key, Clock::time_point now = Clock::now());
  void Put(const std::string& key, Page page);
  // Names shown on the pages may have changed: drops them all.
  void InvalidateAll();

 private:
  std::chrono::milliseconds maxAge_;
  std::mutex mutex_;
  uint64_t generation_ = 1;
  std::unordered_map<std::string, Page> pages_;
};

}  // namespace server
