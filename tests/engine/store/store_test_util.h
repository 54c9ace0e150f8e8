#pragma once
// Helpers shared by the store tests: a unique scratch folder per test and a log catcher.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>
#include <unistd.h>

#include "engine/base/log.h"

namespace storetest {

// The whole file as bytes (empty when it cannot be read).
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh folder under $DORV_TEST_TMP (set by CTest) or the system temp folder, removed at the end.
// A test whose child drops to another user asks for the system temp folder: the build folder
// may sit under a parent only its owner can enter.
class ScratchDir {
 public:
  enum class Under { TestTmp, SystemTemp };
  explicit ScratchDir(Under under = Under::TestTmp) {
    const char* root = under == Under::TestTmp ? std::getenv("DORV_TEST_TMP") : nullptr;
    std::filesystem::path base = root && *root ? std::filesystem::path(root) : std::filesystem::temp_directory_path();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("store-") + (info ? info->test_suite_name() : "x") + "-" +
                       (info ? info->name() : "x") + "-" + std::to_string(::getpid());
    for (char& c : name) if (c == '/') c = '_';
    dir_ = base / name;
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string File(const std::string& name) const { return (dir_ / name).string(); }
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

// Collects log lines while alive and keeps them off stderr.
class LogCatcher {
 public:
  LogCatcher() {
    eng::log::SetQuiet(true);
    eng::log::SetSink([this](eng::log::Level level, std::string_view line) {
      std::lock_guard<std::mutex> l(mu_);
      lines_.push_back({level, std::string(line)});
    });
  }
  ~LogCatcher() {
    eng::log::SetSink(nullptr);
    eng::log::SetQuiet(false);
  }
  // True when a line at `level` contains `text`.
  bool Has(eng::log::Level level, const std::string& text) const {
    std::lock_guard<std::mutex> l(mu_);
    for (const auto& [lv, line] : lines_) {
      if (lv == level && line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Every caught line at or above `level`, one per line (for a failure message).
  std::string LinesAtLeast(eng::log::Level level) const {
    std::lock_guard<std::mutex> l(mu_);
    std::string out;
    for (const auto& [lv, line] : lines_)
      if (lv >= level) out += line + "\n";
    return out;
  }
  size_t CountAtLeast(eng::log::Level level) const {
    std::lock_guard<std::mutex> l(mu_);
    size_t n = 0;
    for (const auto& entry : lines_) n += entry.first >= level;
    return n;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<eng::log::Level, std::string>> lines_;
};

}  // namespace storetest
