// The objects that keep a fixed database connection (the report modules, the
// audit log, the backup service, the SCV settings handler), and the listener that
// moves them onto the new connection after a saved configuration reconnects the
// pool.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pkg/database/database.h"
#include "pkg/database/pool.h"

namespace tarvik::config {
class Manager;
}

namespace tarvik::http {

// Safe for concurrent use. Registration happens while the router is built; the
// listener runs inside the pool's Reconnect, under the pool's write lock.
class ConnectionHolders {
 public:
  // Called with the new main connection and the new main name with surrounding
  // blanks removed, or "" when that name is empty: then the holder keeps its names.
  using MainUpdate = std::function<void(const database::Handle& main, const std::string& main_name)>;
  using SysUpdate = std::function<void(const database::Handle& sys)>;

  // Holders are updated by ascending order key, whatever the order of Add.
  void AddMain(int order, MainUpdate update);
  void AddSys(SysUpdate update);

  // The listener for DBPool::OnReconnect. It reads the name from the manager's
  // current configuration (saved before the reconnect) and never calls the pool.
  database::DBPool::Listener Listener(std::shared_ptr<config::Manager> cfg);

 private:
  void Update(const std::shared_ptr<config::Manager>& cfg, const database::Handle& main, const database::Handle& sys);

  std::mutex mu_;
  std::multimap<int, MainUpdate> main_;
  std::vector<SysUpdate> sys_;
  std::weak_ptr<ConnectionHolders> self_;
  friend std::shared_ptr<ConnectionHolders> NewConnectionHolders();
};

std::shared_ptr<ConnectionHolders> NewConnectionHolders();

}  // namespace tarvik::http
