#pragma once
// The engine's plain web download: fetches one address (http:// on the loopback or a LAN,
// file:// on this machine) off the main thread. The caller polls `isDone()` once per frame;
// then `data` holds the bytes, `error` says what went wrong (empty on success), and
// `texture()` makes a picture of PNG bytes. Requests have a time limit (10 s) and a size limit
// (8 MB). Also the picture helpers the social client uses: PNG bytes to a sprite, base64.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/gui/sprite.h"

namespace sdk::web {

class Download {
 public:
  // Starts the download at once.
  static std::shared_ptr<Download> Get(const std::string& url);

  bool isDone() const { return done_.load(std::memory_order_acquire); }
  // Valid once done.
  const std::string& error() const { return error_; }
  const std::vector<uint8_t>& data() const { return data_; }
  int status() const { return status_; }
  // The downloaded bytes as a picture (nullptr when not done, failed, or not a PNG).
  eng::SpritePtr texture() const;
  const std::string& url() const { return url_; }

 private:
  void Run();
  std::string url_;
  std::string error_;
  std::vector<uint8_t> data_;
  int status_ = 0;
  eng::SpritePtr texture_;
  std::atomic<bool> done_{false};
};

// Downloads still running (state dump).
int DownloadsInFlight();

// PNG bytes to an RGBA sprite; nullptr (no log) when the bytes are not a PNG.
eng::SpritePtr DecodePng(const uint8_t* bytes, size_t size, const std::string& name);
// Standard base64 (padding optional); false on a bad character.
bool DecodeBase64(const std::string& text, std::vector<uint8_t>& out);

}  // namespace sdk::web
