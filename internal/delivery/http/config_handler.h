// The configuration routes: GET and POST /config (also below /api) and POST
// /api/config/test. Plain JSON objects, never a password.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "internal/delivery/http/login_throttle.h"

#include "pkg/database/database.h"
#include "pkg/errors/error.h"
#include "pkg/httpapi/api.h"

namespace tarvik::config {
class Manager;
struct Config;
}  // namespace tarvik::config
namespace tarvik::database {
class DBPool;
}
namespace tarvik::repository {
struct ConsoleAuditEntry;
}

namespace tarvik::http {

class SetupCode;

// Safe for concurrent use; saves run one at a time.
class ConfigHandler {
 public:
  // Writes one finished entry into the audit of system database `sys_db` on
  // connection `sys` (ConsoleAuditService::RecordOn).
  using AuditWriter =
      std::function<Status(database::DB& sys, const std::string& sys_db, const repository::ConsoleAuditEntry& entry)>;
  // `nobody_can_sign_in` says whether the web shows its setup page
  // (AccessGuard::NobodyCanSignIn); `setup_code` is the code a session-less
  // save from the server machine needs (none: no such save); `audit` records
  // each saved database change; `after_reconnect` runs once a save has
  // reconnected the pool (the tables the server ensures at start, on the new
  // databases; the sessions a change of database ends), before the reply.
  ConfigHandler(std::shared_ptr<config::Manager> cfg, std::shared_ptr<database::DBPool> pool,
                std::function<bool()> nobody_can_sign_in = nullptr, AuditWriter audit = nullptr,
                std::function<void()> after_reconnect = nullptr, std::shared_ptr<SetupCode> setup_code = nullptr);

  // 200 with server and the three database sections, without passwords or redis.
  void GetConfig(Request& req, Response& res);
  // GET /api/config/setup, open to anyone: 200 {"setup_needed": nobody can sign
  // in, "from_server": the request comes from the server machine itself}, and
  // to the server machine "setup_code_file", where the setup code is. The web
  // shows its database setup page instead of the login while setup_needed.
  void SetupStatus(Request& req, Response& res);
  // Merges the posted sections (a blank password keeps the stored one), opens
  // the databases the result names, and only when the main and the system one
  // answer (the system one holding the user table) saves the file and puts the
  // new connections in place; otherwise 400 saying why, the file and the
  // connections as they were. Administrators only; a request without a session
  // from the server machine itself (loopback peer, Host naming it) with the
  // setup code may change the three database sections (the code is then used
  // up and a fresh one written), and a post that would change any other key
  // answers 403 "Akses ditolak: hanya administrator" and saves nothing. The
  // console account's section is the server's: a post never changes it. A
  // change of a database
  // section (host, port, name, user; a new password only as a fact) is written
  // to the system log and to the audit of the system database it leaves and of
  // the one it reaches, with the user (or "tanpa sesi") and the address. Only an
  // administrator's reply names the file's path. Both posts take JSON only:
  // another Content-Type answers 415 "Content-Type harus application/json".
  void UpdateConfig(Request& req, Response& res);
  // Tries the posted {"database": {...}} section (4 s limit); the pool and the
  // configuration are not touched. Failed tries are held back as failed logins
  // are (LoginThrottle), per session (or the setup code) and client address:
  // 429 "Terlalu banyak uji koneksi gagal, coba lagi dalam <n> detik".
  void TestDBConnection(Request& req, Response& res);

 private:
  bool NobodyCanSignIn() const;
  // Nobody can sign in, yet the databases answer and hold the users: only the administrator is missing.
  bool OnlyAdministratorMissing() const;
  void RecordDatabaseChange(const Request& req, const config::Config& before, const config::Config& after,
                            const database::Handle& old_sys, const Status& reconnected);

  std::shared_ptr<config::Manager> cfg_;
  std::shared_ptr<database::DBPool> pool_;
  std::function<bool()> nobody_can_sign_in_;
  AuditWriter audit_;
  std::function<void()> after_reconnect_;
  std::shared_ptr<SetupCode> setup_code_;
  // A save and its reconnect run together, so the pool never ends up connected
  // with the settings of an earlier save than the one in the file.
  std::mutex save_mu_;
  LoginThrottle test_throttle_;
};

}  // namespace tarvik::http
