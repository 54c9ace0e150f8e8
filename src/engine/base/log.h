#pragma once
// Debug log with levels. Lines go to stderr and, once a file is set, to that file as well.
// Tests can install a sink to read what was logged. Safe to call from any thread.
#include <functional>
#include <sstream>
#include <string>
#include <string_view>

namespace eng::log {

enum class Level { Debug = 0, Info = 1, Warn = 2, Error = 3 };

void Write(Level level, std::string_view message);
void SetFile(const std::string& path);   // empty closes the file
void SetMinLevel(Level level);           // lines below it are dropped (default Info)
void SetQuiet(bool quiet);               // true: nothing on stderr (the file and sink still get it)
// A sink sees every line at or above the minimum level; pass nullptr to remove it.
void SetSink(std::function<void(Level, std::string_view)> sink);

// An outside text (a stored value, a script line, a setting) cut for a log line: at most about
// `max` bytes, cut at a character boundary, with its full length said when it was cut.
std::string Clip(std::string_view text, size_t max = 200);
// Secrets (access tokens, session tickets, device secrets) registered here never reach stderr,
// the log file or a sink: every occurrence in a line is replaced by "[redacted]". Values
// shorter than 8 characters are ignored (they would blank out ordinary words).
void AddSecret(const std::string& secret);
// `text` with every registered secret replaced, for other files the game writes.
std::string Redact(std::string text);

template <class... A>
std::string Cat(A&&... parts) {
  std::ostringstream s;
  (s << ... << parts);
  return s.str();
}
template <class... A> void Debug(A&&... a) { Write(Level::Debug, Cat(std::forward<A>(a)...)); }
template <class... A> void Info(A&&... a) { Write(Level::Info, Cat(std::forward<A>(a)...)); }
template <class... A> void Warn(A&&... a) { Write(Level::Warn, Cat(std::forward<A>(a)...)); }
template <class... A> void Error(A&&... a) { Write(Level::Error, Cat(std::forward<A>(a)...)); }

}  // namespace eng::log
