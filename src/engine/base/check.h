#pragma once
// The two tiers of errors.
//  - Bad data from outside (stored texts, files, settings, service answers) is logged and the
//    caller falls back; that needs no macro, just eng::log::Warn and a default.
//  - A programmer's mistake (a parenting cycle, an Instantiate without a recipe, a missing
//    template, an index out of range) is a DORV_CHECK: it aborts with the message in debug and
//    test builds, and in release builds logs an error and runs the fallback statement given
//    (usually `return` or `return {}`), so a shipped game keeps running.
//
//   DORV_CHECK(child < count, return nullptr, "child index ", child, " out of range");
#include "engine/base/log.h"

namespace eng::detail {
[[noreturn]] void CheckFailed(const char* file, int line, const char* cond, const std::string& message);
void CheckFailedRelease(const char* file, int line, const char* cond, const std::string& message);
}  // namespace eng::detail

#ifdef NDEBUG
#define DORV_CHECK(cond, fallback, ...)                                                          \
  do {                                                                                           \
    if (!(cond)) [[unlikely]] {                                                                  \
      ::eng::detail::CheckFailedRelease(__FILE__, __LINE__, #cond, ::eng::log::Cat(__VA_ARGS__)); \
      fallback;                                                                                  \
    }                                                                                            \
  } while (0)
#else
#define DORV_CHECK(cond, fallback, ...)                                                         \
  do {                                                                                          \
    if (!(cond)) [[unlikely]]                                                                   \
      ::eng::detail::CheckFailed(__FILE__, __LINE__, #cond, ::eng::log::Cat(__VA_ARGS__));      \
  } while (0)
#endif
