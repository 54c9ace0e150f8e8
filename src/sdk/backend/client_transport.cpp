// The client libraries' transport slot, the offline transport and the scripted test driver.
#include "sdk/backend/client_transport.h"

#include "engine/app/app.h"

namespace sdk::backend {
namespace {
// Chooses the transport that client calls go through, and supplies two that need no network: one
// answers everything with status 0, the other holds calls until a test answers them. A transport
// given to SetTransport wins over the run's own, which is made on first use and kept by the run.
// Both of these transports run `done` through their own service thread. g_mutex guards
// g_transport.
std::mutex g_mutex;
std::shared_ptr<Transport> g_transport;
}  // namespace

void SetTransport(std::shared_ptr<Transport> transport) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_transport = std::move(transport);
}

std::shared_ptr<Transport> CurrentTransport() {
  // Held while MakeTransport runs below, so nothing on that path may call SetTransport or
  // CurrentTransport: the mutex is not recursive and the thread would block on itself.
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_transport) return g_transport;
  // The normal choice (embedded services or the server): one per run of the game, owned by the
  // run, which stops it when it ends.
  eng::App* app = eng::App::Current();
  if (!app) {
    static std::shared_ptr<Transport> offline = std::make_shared<UnreachableTransport>();
    return offline;
  }
  std::shared_ptr<RunServices> run = RunServices::Of(*app);
  std::shared_ptr<Transport> t = run->Get<Transport>([app, &run] { return MakeTransport(*app, run.get()); });
  if (t) return t;
  // The run has ended (a call from a component's teardown): nobody is left to answer.
  static std::shared_ptr<Transport> ended = std::make_shared<UnreachableTransport>();
  return ended;
}

UnreachableTransport::UnreachableTransport() : thread_("offline-transport") {}

void UnreachableTransport::Call(const std::string&, const nlohmann::json&, const std::string&,
                                std::function<void(Response)> done) {
  thread_.Schedule(0.0f, [done = std::move(done)] {
    Response r;
    r.status = 0;
    r.body = {{"error", "Unreachable"}, {"ErrorMessage", "The service cannot be reached"}};
    done(std::move(r));
  });
}

// On the manual clock an answer waits until Answer calls RunDue, which lets a test decide the
// moment.
ScriptedTransport::ScriptedTransport() : thread_("scripted-transport") { thread_.UseManualClock(); }

void ScriptedTransport::Call(const std::string& callName, const nlohmann::json& body, const std::string& credential,
                             std::function<void(Response)> done) {
  std::lock_guard<std::mutex> lock(mutex_);
  Pending p{nextId_++, callName, body, credential};
  // History takes its copy first, because the next line moves p away.
  history_.push_back(p);
  pending_.emplace_back(std::move(p), std::move(done));
}

std::vector<ScriptedTransport::Pending> ScriptedTransport::pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Pending> out;
  for (auto& [p, d] : pending_) out.push_back(p);
  return out;
}

std::optional<ScriptedTransport::Pending> ScriptedTransport::Next(const std::string& callName) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Calls are appended as they arrive, so the first match is the oldest.
  for (auto& [p, d] : pending_)
    if (p.callName == callName) return p;
  return std::nullopt;
}

size_t ScriptedTransport::Count(const std::string& callName) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (auto& [p, d] : pending_) n += p.callName == callName;
  return n;
}

std::vector<ScriptedTransport::Pending> ScriptedTransport::history() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return history_;
}

bool ScriptedTransport::Answer(uint64_t id, Response response) {
  // Taken out under the lock but run after it is released: `done` may send a follow-up call, and
  // Call locks mutex_ too.
  std::function<void(Response)> done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (it->first.id == id) {
        done = std::move(it->second);
        pending_.erase(it);
        break;
      }
    }
  }
  // Still empty when the id was never issued or has already been answered.
  if (!done) return false;
  thread_.Schedule(0.0f, [done = std::move(done), r = std::move(response)]() mutable { done(std::move(r)); });
  thread_.RunDue();
  return true;
}

bool ScriptedTransport::AnswerNext(const std::string& callName, Response response) {
  auto p = Next(callName);
  return p && Answer(p->id, std::move(response));
}

Response ErrorResponse(int status, const std::string& error, const std::string& message, nlohmann::json details) {
  Response r;
  r.status = status;
  r.body = {{"code", status}, {"error", error}, {"ErrorMessage", message}, {"ErrorDetails", std::move(details)}};
  return r;
}

}  // namespace sdk::backend
