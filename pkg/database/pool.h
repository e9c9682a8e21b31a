// The three database handles of the server (core banking, system, CKPN), swapped
// as a whole when the configuration is saved.
#pragma once

#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "pkg/database/database.h"
#include "pkg/sync/guarded_by.h"

namespace tarvik::database {

inline constexpr std::string_view kLabelMain = "MAIN (Core Banking)";
inline constexpr std::string_view kLabelSys = "SYS (Sistem Pelaporan)";
inline constexpr std::string_view kLabelCKPN = "CKPN";

// Opens a handle for one section and proves it with a ping (3 s). Fails with
// "konfigurasi database %s belum lengkap" when host or name is empty. Logs the
// success line; the caller logs failures.
Result<Handle> ConnectMySQL(const config::DatabaseConfig& cfg, std::string_view label);

// Tries a section without touching the pool (4 s limit, no field required).
struct TestResult {
  bool ok = false;
  std::string message;
};
TestResult TestConnection(const config::DatabaseConfig& cfg);

// Safe for concurrent use. Getters hand out the current handle or null while that
// database is unreachable. A replaced handle is released, not closed: jobs that
// still hold it finish on it, and the last holder closes it.
class DBPool {
 public:
  using Listener = std::function<void(const Handle& main, const Handle& sys, const Handle& ckpn)>;

  // Connects the three sections in parallel; an unreachable one is left null
  // with its start-up note. Never fails.
  static std::shared_ptr<DBPool> InitDatabases(const config::Config& cfg);

  DBPool(Handle main, Handle sys, Handle ckpn);

  Handle GetMain() const;
  Handle GetSys() const;
  Handle GetCKPN() const;

  // Listeners run inside Reconnect under the write lock: they must use the handles
  // they are given and never call the pool.
  void OnReconnect(Listener l);

  // Fails only when the main section cannot be connected; then nothing changes.
  Status Reconnect(const config::Config& cfg);

  // The handles a saved configuration reaches, opened before anything is saved.
  struct Handles {
    Handle main, sys, ckpn;
  };
  // Opens the three sections side by side without touching the pool; each first
  // proves it answers within a few seconds (a stopped or hung server fails).
  // Fails, naming each, when the main or the system database cannot be
  // connected; a CKPN database that cannot is null (logged).
  static Result<Handles> OpenAll(const config::Config& cfg);
  // Puts `h` in place of the present handles and tells the listeners.
  void Install(Handles h);

  // Closes the present handles (at stop).
  void Close();

 private:
  mutable std::shared_mutex mu_;
  Handle main_ TARVIK_GUARDED_BY(mu_), sys_ TARVIK_GUARDED_BY(mu_), ckpn_ TARVIK_GUARDED_BY(mu_);
  std::vector<Listener> listeners_ TARVIK_GUARDED_BY(mu_);
};

}  // namespace tarvik::database
