// What a failed DORV_CHECK does in each kind of build.
#include "engine/base/check.h"

#include <cstdio>
#include <cstdlib>

namespace eng::detail {

void CheckFailed(const char* file, int line, const char* cond, const std::string& message) {
  std::string text = log::Cat("check failed: ", cond, " (", file, ":", line, "): ", message);
  // Stops the program: the message goes to stderr even when the log is quiet (tests).
  log::SetQuiet(true);
  log::Write(log::Level::Error, text);
  std::fprintf(stderr, "[error] %s\n", text.c_str());
  std::fflush(stderr);
  std::abort();
}

void CheckFailedRelease(const char* file, int line, const char* cond, const std::string& message) {
  log::Write(log::Level::Error, log::Cat("check failed: ", cond, " (", file, ":", line, "): ", message));
}

}  // namespace eng::detail
