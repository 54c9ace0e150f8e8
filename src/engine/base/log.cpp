// Debug log implementation: one mutex around stderr, the file and the sink.
#include "engine/base/log.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace eng::log {
namespace {
// Guards all the state below. It isn't recursive, so code that already holds it must not call the
// public functions that lock it.
std::mutex g_mutex;
FILE* g_file = nullptr;
Level g_min = Level::Info;
bool g_quiet = false;
std::function<void(Level, std::string_view)> g_sink;
std::vector<std::string> g_secrets;  // under g_mutex

// Caller holds g_mutex; Write and Redact share this so that neither locks twice.
std::string RedactLocked(std::string text) {
  for (const std::string& s : g_secrets) {
    // Resumes 10 characters on, the length of "[redacted]", so a secret such as "redacted" isn't
    // found again inside its own replacement, which would loop forever.
    for (size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + 10))
      text.replace(at, s.size(), "[redacted]");
  }
  return text;
}

const char* Name(Level l) {
  switch (l) {
    case Level::Debug: return "debug";
    case Level::Info: return "info";
    case Level::Warn: return "warn";
    case Level::Error: return "error";
  }
  return "?";
}
}  // namespace

void Write(Level level, std::string_view message) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (level < g_min) return;
  // Declared out here because message becomes a view into it and is read until the end of the
  // function.
  std::string redacted;
  if (!g_secrets.empty()) {
    redacted = RedactLocked(std::string(message));
    message = redacted;
  }
  if (!g_quiet) {
    std::fprintf(stderr, "[%s] %.*s\n", Name(level), int(message.size()), message.data());
  }
  if (g_file) {
    std::fprintf(g_file, "[%s] %.*s\n", Name(level), int(message.size()), message.data());
    // Flushed per line so the text survives an abort, as in CheckFailed.
    std::fflush(g_file);
  }
  // Runs with g_mutex held, so a sink must not log.
  if (g_sink) g_sink(level, message);
}

void AddSecret(const std::string& secret) {
  if (secret.size() < 8) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const std::string& s : g_secrets)
    if (s == secret) return;
  // Longest first, so a secret that contains another is replaced whole.
  auto at = g_secrets.begin();
  while (at != g_secrets.end() && at->size() >= secret.size()) ++at;
  g_secrets.insert(at, secret);
}

std::string Redact(std::string text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return RedactLocked(std::move(text));
}

void SetFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_file) std::fclose(g_file);
  // If the open fails, g_file stays null and Write skips the file.
  g_file = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
}

void SetMinLevel(Level level) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_min = level;
}

void SetQuiet(bool quiet) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_quiet = quiet;
}

void SetSink(std::function<void(Level, std::string_view)> sink) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_sink = std::move(sink);
}

std::string Clip(std::string_view text, size_t max) {
  if (text.size() <= max) return std::string(text);
  // text[cut] is in range since size exceeds max. With max 4, "abcéd" (6 bytes) has a continuation
  // byte at 4, so cut drops to 3, giving "abc... (6 bytes)".
  size_t cut = max;
  // Back up over UTF-8 continuation bytes so a character is not split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace eng::log
