// Plain web download: cpp-httplib's client for http://, the file system for file://, on a
// service thread of its own.
#include "sdk/web/web.h"

#include <png.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>

#include <httplib.h>

#include "engine/base/log.h"
#include "sdk/service.h"

namespace sdk::web {
namespace {
// Get builds a Download, schedules its Run on the one shared service thread and returns the same
// object at once. Run fills data_, status_, error_ and texture_ without a lock; the release store
// to done_ comes after them, so a caller may read them once isDone() has returned true. The
// scheduled lambda holds its own shared_ptr, which keeps the object alive when the caller drops it
// early. DecodePng and DecodeBase64 keep no state and also work on their own.
constexpr size_t kMaxBytes = 8u << 20;
std::atomic<int> g_inFlight{0};

ServiceThread& Worker() {
  static ServiceThread t("web-download");
  return t;
}

// %XX escapes of a file:// path.
std::string UnescapePath(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Both hex digits must be present, else the % stays as text: "a%20b" becomes "a b", "100%" is
    // unchanged. The test also keeps std::stoi from throwing.
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(uint8_t(s[i + 1])) && std::isxdigit(uint8_t(s[i + 2]))) {
      out.push_back(char(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}
}  // namespace

std::shared_ptr<Download> Download::Get(const std::string& url) {
  auto d = std::shared_ptr<Download>(new Download());
  d->url_ = url;
  ++g_inFlight;
  Worker().Schedule(0.0f, [d] {
    d->Run();
    // Dropped before done_ is set, so a caller that sees this download done no longer finds it in
    // DownloadsInFlight().
    --g_inFlight;
    d->done_.store(true, std::memory_order_release);
  });
  return d;
}

int DownloadsInFlight() { return g_inFlight.load(); }

void Download::Run() {
  if (url_.rfind("file://", 0) == 0) {
    const std::string path = UnescapePath(url_.substr(7));
    std::ifstream f(path, std::ios::binary);
    if (!f) {
      error_ = "cannot read " + path;
      return;
    }
    data_.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    if (data_.size() > kMaxBytes) {
      data_.clear();
      error_ = "file too large";
      return;
    }
    status_ = 200;
  } else if (url_.rfind("http://", 0) == 0) {
    static const std::regex re(R"(^http://([^/:]+)(?::(\d{1,5}))?(/.*)?$)");
    std::smatch m;
    if (!std::regex_match(url_, m, re)) {
      error_ = "malformed address";
      return;
    }
    const std::string host = m[1];
    // The pattern allows at most five digits, so std::stoi cannot overflow.
    const int port = m[2].matched ? std::stoi(m[2]) : 80;
    const std::string path = m[3].matched ? std::string(m[3]) : "/";
    httplib::Client cli(host, port);
    cli.set_connection_timeout(5, 0);
    cli.set_read_timeout(10, 0);
    cli.set_write_timeout(5, 0);
    std::string body;
    bool tooLarge = false;
    auto res = cli.Get(path.c_str(), [&](const char* chunk, size_t n) {
      if (body.size() + n > kMaxBytes) {
        tooLarge = true;
        return false;
      }
      body.append(chunk, n);
      return true;
    });
    // Tested before `res`: returning false from the receiver cancels the request, so `res` is an
    // error too and would hide the real reason.
    if (tooLarge) {
      error_ = "answer too large";
      return;
    }
    if (!res) {
      error_ = "request failed: " + httplib::to_string(res.error());
      return;
    }
    status_ = res->status;
    if (res->status != 200) {
      error_ = "HTTP " + std::to_string(res->status);
      return;
    }
    data_.assign(body.begin(), body.end());
  } else {
    error_ = "unsupported address (only http:// and file://)";
    return;
  }
  // Decoded on the service thread, so texture() only hands out the result. Bytes that are not a
  // PNG leave texture_ null and error_ empty.
  texture_ = DecodePng(data_.data(), data_.size(), url_);
}

eng::SpritePtr Download::texture() const { return isDone() ? texture_ : nullptr; }

eng::SpritePtr DecodePng(const uint8_t* bytes, size_t size, const std::string& name) {
  if (!bytes || size < 8) return nullptr;
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes, size)) return nullptr;
  img.format = PNG_FORMAT_RGBA;
  // Checked before the pixels are allocated: at the limit, 4096 x 4096 x 4 bytes is already 64 MB.
  if (img.width == 0 || img.height == 0 || img.width > 4096 || img.height > 4096) {
    png_image_free(&img);
    return nullptr;
  }
  auto s = std::make_shared<eng::Sprite>();
  s->name = name;
  s->width = int(img.width);
  s->height = int(img.height);
  s->rgba.resize(size_t(PNG_IMAGE_SIZE(img)));
  if (!png_image_finish_read(&img, nullptr, s->rgba.data(), 0, nullptr)) {
    png_image_free(&img);
    return nullptr;
  }
  return s;
}

bool DecodeBase64(const std::string& text, std::vector<uint8_t>& out) {
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  out.clear();
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    if (c == '\n' || c == '\r') continue;
    int v = val(c);
    if (v < 0) return false;
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    // At most one byte is ready per character. "TQ==" gives 19, then 16: acc is 19 * 64 + 16 =
    // 1232 with 12 bits, and 1232 >> 4 is 77, 'M'; the 4 bits left over are dropped.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(uint8_t((acc >> bits) & 0xFF));
    }
  }
  return true;
}

}  // namespace sdk::web
