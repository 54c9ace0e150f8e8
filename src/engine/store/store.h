#pragma once
// The persistent key/value store: player progress, settings and counters live here as int or
// text values in one SQLite database. Every write is durable at once (it survives the process
// being killed right after); a damaged database never stops the game, it is moved aside and a
// fresh store is started. A store that is fine but cannot be written here (a read-only file,
// a full disk, a later version's layout) is never moved: its data is read and played with in
// memory, and one log line says the run's progress cannot be saved. Safe to use from any
// thread (calls are serialized).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace eng {

class Store {
 public:
  // Opens (or creates) the database at `path`. Never fails: a file whose bytes are damaged, or
  // that is not a store of ours, is moved aside to "<path>.corrupt-<unix time>" (with a
  // warning) and a fresh database is started. A file that cannot be written (read-only, disk
  // full, I/O errors) or that a later version wrote is left as it is and copied into memory;
  // a lock held by another process, or a path where no file can be made, gives an empty store
  // in memory. Two copies of the game creating the same new store at once both end up using
  // it. ":memory:" gives an in-memory store.
  static std::unique_ptr<Store> Open(const std::string& path);
  ~Store();  // stops the background checkpointer, folds the WAL into the file and closes

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Reads give the default when the key is absent, holds the other type, or cannot be read.
  int32_t GetInt(const std::string& key, int32_t defaultValue) const;
  std::string GetString(const std::string& key, const std::string& defaultValue) const;
  bool HasKey(const std::string& key) const;

  // Writes are committed before they return. A write the file cannot take (the disk filled
  // up, the file was made read-only) moves the store into memory, with its data, and is made
  // there; from then on nothing reaches the file (one log line says so).
  void SetInt(const std::string& key, int32_t value);
  void SetString(const std::string& key, const std::string& value);
  void DeleteKey(const std::string& key);

  // Sees every write (set or delete) with its key, on the writing thread, one at a time and in
  // commit order; for tracing and for tests that check who writes. It must not use the store.
  // Empty removes it.
  void SetWriteObserver(std::function<void(const std::string& key)> observer);

  // Folds the write-ahead log into the main file and empties it; the app calls it at pause and
  // quit. Between those, a background thread keeps the log from growing without bound.
  void Checkpoint();

  struct Entry {
    std::string key;
    bool isInt = false;
    int32_t i = 0;
    std::string s;
  };
  std::vector<Entry> All() const;  // every key, sorted by key (byte order)

  const std::string& path() const;
  // True when this run's writes cannot reach the file (see Open and the writes above).
  bool inMemory() const;

  struct Impl;

 private:
  explicit Store(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace eng
