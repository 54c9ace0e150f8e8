#pragma once
// Which transport the social and backend client libraries send their calls through: one set
// here (tests), else MakeTransport's choice for the running app (the embedded services, or the
// network server with --backend), made once per run; without an app every call answers
// "unreachable" (status 0).
//
// ScriptedTransport is the test driver: it keeps every call it is given until the test answers
// it (in any order), and runs the answer on a service thread of its own, as a real transport
// would. Tests step it with no sleeping: Answer() returns once `done` has run.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sdk/backend/transport.h"
#include "sdk/service.h"

namespace sdk::backend {

void SetTransport(std::shared_ptr<Transport> transport);  // nullptr: the normal choice
std::shared_ptr<Transport> CurrentTransport();  // never null

// Answers every call with status 0 on a thread of its own.
class UnreachableTransport : public Transport {
 public:
  UnreachableTransport();
  void Call(const std::string& callName, const nlohmann::json& body, const std::string& credential,
            std::function<void(Response)> done) override;
  void Stop() override { thread_.Stop(); }

 private:
  ServiceThread thread_;
};

class ScriptedTransport : public Transport {
 public:
  struct Pending {
    uint64_t id = 0;
    std::string callName;
    nlohmann::json body;
    std::string credential;
  };
  ScriptedTransport();
  void Call(const std::string& callName, const nlohmann::json& body, const std::string& credential,
            std::function<void(Response)> done) override;

  std::vector<Pending> pending() const;
  // The oldest unanswered call of that name (nullopt when there is none).
  std::optional<Pending> Next(const std::string& callName) const;
  size_t Count(const std::string& callName) const;
  // Answers one call (by id); returns once its `done` has run on the driver's thread.
  bool Answer(uint64_t id, Response response);
  // Answers the oldest call of that name; false when there is none.
  bool AnswerNext(const std::string& callName, Response response);
  // Every call ever made, answered or not (name and body), oldest first.
  std::vector<Pending> history() const;

 private:
  mutable std::mutex mutex_;
  uint64_t nextId_ = 1;
  std::vector<std::pair<Pending, std::function<void(Response)>>> pending_;
  std::vector<Pending> history_;
  ServiceThread thread_;
};

// A JSON error answer in the protocol's shape.
Response ErrorResponse(int status, const std::string& error, const std::string& message,
                       nlohmann::json details = nlohmann::json::object());

}  // namespace sdk::backend
