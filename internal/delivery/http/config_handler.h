// The configuration routes: GET and POST /config (also below /api) and POST
// /api/config/test. Plain JSON objects, never a password.
#pragma once

#include <memory>
#include <mutex>

#include "pkg/httpapi/api.h"

namespace tarvik::config {
class Manager;
}
namespace tarvik::database {
class DBPool;
}

namespace tarvik::http {

// Safe for concurrent use; saves run one at a time.
class ConfigHandler {
 public:
  ConfigHandler(std::shared_ptr<config::Manager> cfg, std::shared_ptr<database::DBPool> pool);

  // 200 with server and the three database sections, without passwords or redis.
  void GetConfig(Request& req, Response& res);
  // Merges the posted sections (a blank password keeps the stored one), saves the
  // file, then reconnects the pool. 400 with warning when the main database cannot
  // be reached: the file is saved and the old connections stay. Administrators
  // only; from the server machine itself (loopback peer, Host naming it) anyone
  // may change the three database sections, and a post that would change any
  // other key answers 403 "Akses ditolak: hanya administrator" and saves nothing.
  // Both posts take JSON only:
  // another Content-Type answers 415 "Content-Type harus application/json".
  void UpdateConfig(Request& req, Response& res);
  // Tries the posted {"database": {...}} section (4 s limit); the pool and the
  // configuration are not touched.
  void TestDBConnection(Request& req, Response& res);

 private:
  std::shared_ptr<config::Manager> cfg_;
  std::shared_ptr<database::DBPool> pool_;
  // A save and its reconnect run together, so the pool never ends up connected
  // with the settings of an earlier save than the one in the file.
  std::mutex save_mu_;
};

}  // namespace tarvik::http
