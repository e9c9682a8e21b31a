// A report's hold as the bank's MariaDB keeps it: a named lock (GET_LOCK) on a
// connection of its own, held while the hold lives, so every installation
// working on the bank sees it, whichever process took it. The lock's name is
// derived from the main database, the module and the report, within the
// server's 64 characters; the database releases it when the connection ends,
// a process that dies included.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service::report {

// Where holds are kept: the bank's main database server and its name.
struct HoldServer {
  database::Handle db;  // null while not connected: holds are the process's only
  std::string main;
};

// While the registration lives, holds are taken on the server `server` names
// at each hold; without one (a process that works on no bank) they are the
// process's only.
[[nodiscard]] std::shared_ptr<void> UseHoldServer(std::function<HoldServer()> server);
// The server holds are taken on now; an empty one where none is registered.
HoldServer CurrentHoldServer();

// "tarvik_hold_<main mark>_<report mark>": the lock name of `module`'s
// `report` (empty: the module's templates) in the bank of main database `main`.
std::string HoldLockName(std::string_view main, std::string_view module, std::string_view report);

// A connection that keeps named locks; shared by the holds taken on it, closed
// with the last.
class HoldConnection;

// A named lock held; released (and its connection closed with its last lock)
// when destroyed. Empty where holds are the process's only. Move-only.
class DatabaseHold {
 public:
  DatabaseHold() = default;
  DatabaseHold(DatabaseHold&& o) noexcept = default;
  DatabaseHold& operator=(DatabaseHold&& o) noexcept;
  DatabaseHold(const DatabaseHold&) = delete;
  DatabaseHold& operator=(const DatabaseHold&) = delete;
  ~DatabaseHold();

 private:
  friend Result<DatabaseHold> TakeDatabaseHold(std::string_view, std::string_view,
                                               std::shared_ptr<HoldConnection>*);
  void Release();
  std::shared_ptr<HoldConnection> conn_;
  std::string name_;
};

// Takes the lock of `module`'s `report` at once, without waiting. With `shared`,
// on the connection it points to (made there when null), so many holds take one
// connection. Conflict "dipegang oleh proses lain" when another connection
// (another installation) holds it; the database's error when it cannot be
// asked. An empty hold where no server is registered or connected.
Result<DatabaseHold> TakeDatabaseHold(std::string_view module, std::string_view report,
                                      std::shared_ptr<HoldConnection>* shared = nullptr);

}  // namespace tarvik::service::report
