#pragma once
// Port sharing among the processes of one deployment. A server started with --reuse-port shares
// its address with other processes (the kernel shares the connections out), so they must serve
// the same database. Each sharing process holds a lock on a marker file named after the address
// (HOST_PORT in $XDG_RUNTIME_DIR/dorv-backend, or /tmp/dorv-backend-UID when unset: a folder
// only its user can write): the first writes the database's identity (a hash of the store's
// address, never the address itself, which may hold a password) while it holds the lock alone,
// the next ones read it under a shared lock and refuse to start when it names another database.
// The locks end with their processes, so a marker left by processes that are gone is taken over.
#include <string>

namespace server {

class PortShare {
 public:
  PortShare() = default;
  ~PortShare();
  PortShare(const PortShare&) = delete;
  PortShare& operator=(const PortShare&) = delete;
  // Joins the processes sharing host:port, or starts the group. False, with the reason in
  // `error`, when they serve another database (or the marker cannot be used).
  bool Join(const std::string& host, int port, const std::string& dbIdentity, const std::string& dbDescription,
            std::string* error);
  // The folder the markers live in (made when missing, only its user may write there).
  static std::string Folder(std::string* error);

 private:
  int fd_ = -1;
};

// The identity of a store for the marker: "sqlite:" and the file's full path, or the PostgreSQL
// address with its password left out; the caller hashes it.
std::string StoreIdentity(const std::string& spec);

}  // namespace server
