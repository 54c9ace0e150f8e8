// The event trace: JSON lines, flushed one by one.
#include "engine/base/trace.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "engine/base/log.h"

namespace eng::trace {
namespace {

std::mutex g_mu;
std::FILE* g_file = nullptr;
std::function<void(float&, float&)> g_clock;
std::atomic<bool> g_on{false};

// Times are written with millisecond steps: enough to order events, short to read.
double Ms(float seconds) { return std::isfinite(seconds) ? std::round(double(seconds) * 1000.0) / 1000.0 : 0.0; }

}  // namespace

bool Open(const std::string& path, std::function<void(float&, float&)> clock) {
  Close();
  if (path.empty()) return true;
  std::error_code ec;
  if (auto dir = std::filesystem::path(path).parent_path(); !dir.empty()) std::filesystem::create_directories(dir, ec);
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    log::Error("trace: cannot write ", path);
    return false;
  }
  std::lock_guard<std::mutex> l(g_mu);
  g_file = f;
  g_clock = std::move(clock);
  g_on = true;
  return true;
}

void Close() {
  std::lock_guard<std::mutex> l(g_mu);
  g_on = false;
  if (g_file) std::fclose(g_file);
  g_file = nullptr;
  g_clock = nullptr;
}

bool Enabled() { return g_on.load(std::memory_order_relaxed); }

void Event(std::string_view name, const Fields& fields) {
  if (!Enabled()) return;
  std::lock_guard<std::mutex> l(g_mu);
  if (!g_file) return;
  float game = 0.0f, unscaled = 0.0f;
  if (g_clock) g_clock(game, unscaled);
  Fields line = Fields::object();
  line["event"] = std::string(name);
  line["t"] = Ms(game);
  line["u"] = Ms(unscaled);
  if (fields.is_object()) {
    for (auto it = fields.begin(); it != fields.end(); ++it) line[it.key()] = it.value();
  }
  // Texts from outside (store keys, popup texts) may hold bytes that are not UTF-8.
  std::string text = line.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), g_file);
  std::fflush(g_file);
}

}  // namespace eng::trace
