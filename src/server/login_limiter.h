#pragma once
// The login limit: attempts per address and per account in the last minute.
//
// What counts: an account creation (per address) and a social login (per address and per
// account). A game's login is one of them plus the backend login that follows with the access
// token the social login gave; that second step needs a valid token and is not counted, and a
// login right after a creation from the same address (the game logs the new account in at once)
// is not counted against the address again. So one game login costs one attempt, and many
// players behind one shared address get as many logins as the limit says.
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace server {

class LoginLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  LoginLimiter(int perAddress, int perAccount) : perAddress_(perAddress), perAccount_(perAccount) {}
  // For a login call (`call`; `account` the UserId a SocialLogin names). Returns "" when allowed,
  // otherwise what is over its limit ("address" or "account"); an allowed attempt is counted.
  std::string Allow(const std::string& call, const std::string& address, const std::string& account,
                    Clock::time_point now = Clock::now());
  // An account made from `address`: its first login from there within a minute is free.
  void Created(const std::string& address, const std::string& account, Clock::time_point now = Clock::now());
  static bool Counts(const std::string& call) { return call == "SocialLogin" || call == "SocialCreateAccount"; }

 private:
  using Times = std::deque<Clock::time_point>;
  static void Forget(Times& q, Clock::time_point now);
  void Sweep(Clock::time_point now);
  int perAddress_, perAccount_;
  std::mutex mutex_;
  uint64_t calls_ = 0;
  std::unordered_map<std::string, Times> byAddress_, byAccount_;
  std::unordered_map<std::string, Clock::time_point> fresh_;  // address + " " + account
};

}  // namespace server
