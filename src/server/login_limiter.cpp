#include "server/login_limiter.h"

namespace server {

namespace {
constexpr auto kWindow = std::chrono::minutes(1);
}

void LoginLimiter::Forget(Times& q, Clock::time_point now) {
  while (!q.empty() && now - q.front() > kWindow) q.pop_front();
}

void LoginLimiter::Sweep(Clock::time_point now) {
  for (auto* m : {&byAddress_, &byAccount_}) {
    for (auto it = m->begin(); it != m->end();) {
      Forget(it->second, now);
      it = it->second.empty() ? m->erase(it) : std::next(it);
    }
  }
  for (auto it = fresh_.begin(); it != fresh_.end();) {
    it = now - it->second > kWindow ? fresh_.erase(it) : std::next(it);
  }
}

std::string LoginLimiter::Allow(const std::string& call, const std::string& address, const std::string& account,
                                Clock::time_point now) {
  if (!Counts(call)) return "";
  std::lock_guard<std::mutex> lock(mutex_);
  if (++calls_ % 1024 == 0) Sweep(now);  // forget quiet addresses and accounts now and then
  bool login = call == "SocialLogin";
  bool freeForAddress = false;
  if (login) {
    auto f = fresh_.find(address + " " + account);
    if (f != fresh_.end() && now - f->second <= kWindow) freeForAddress = true;
  }
  Times* a = nullptr;
  if (perAddress_ > 0 && !freeForAddress) {
    a = &byAddress_[address];
    Forget(*a, now);
    if (int(a->size()) >= perAddress_) return "address";
  }
  Times* u = nullptr;
  if (perAccount_ > 0 && login) {
    u = &byAccount_[account];
    Forget(*u, now);
    if (int(u->size()) >= perAccount_) return "account";
  }
  if (a) a->push_back(now);
  if (u) u->push_back(now);
  if (freeForAddress) fresh_.erase(address + " " + account);
  return "";
}

void LoginLimiter::Created(const std::string& address, const std::string& account, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  fresh_[address + " " + account] = now;
}

}  // namespace server
