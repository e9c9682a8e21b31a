// The SQL console's own database account. The database holds the console to
// what it may touch, whatever the text typed: the bank's core and reporting
// databases, and the system database's tables other than the system's own
// (SystemOwnTables). It has no server-wide privilege (files, accounts, grants,
// processes, server variables), no triggers, events or routines to create,
// nothing on `mysql`, and no grant option. The server makes it and brings its
// grants up to date with its own account where that account may; elsewhere the
// bank's IT person runs the statements State() lists, once.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::config {
class Manager;
struct Config;
}  // namespace tarvik::config
namespace tarvik::database {
class DBPool;
}

namespace tarvik::service {

struct ConsoleAccountState {
  bool ready = false;      // it signs in and holds nothing it must not
  std::string account;     // 'user'@'host'
  std::string problem;     // why the console runs nothing; empty when ready
  bool by_server = false;  // the server's own account brought it up to date
  // What makes it and sets its grants, in order, each a statement of its own;
  // the password is in them.
  std::vector<std::string> statements;
};

// Safe for concurrent use. Reads the databases and the account from the
// current configuration at each call.
class ConsoleAccount {
 public:
  ConsoleAccount(std::shared_ptr<config::Manager> cfg, std::shared_ptr<database::DBPool> pool);

  // At start and after every reconnect: gives the configuration an account
  // when it has none (a random password, written to the configuration file),
  // then makes it and sets its grants with the server's own account on each
  // database server the console reaches. Where that account may not, it is
  // logged and the statements wait for the IT person; nothing fails.
  void Ensure();

  // A connection of its own (one, closed with the handle) as the console's
  // account, on the server of `like`, default database `database`, once the
  // account signs in and holds no privilege it must not. Errors (the console
  // then runs nothing): why the account cannot be used, saying where the
  // statements that make it are.
  Result<database::Handle> Open(const database::DB& like, std::string_view database);

  // The account as the console page shows it: asked afresh.
  ConsoleAccountState State();

 private:
  struct Plan;
  Result<Plan> PlanOn(database::DB& server, const config::Config& c);

  std::shared_ptr<config::Manager> cfg_;
  std::shared_ptr<database::DBPool> pool_;
  std::mutex mu_;
  bool by_server_ = false;
};

// Why a connection of the console's account may not be used: the privileges it
// holds beyond what the console may touch (global ones, grant options, other
// databases, the system's own tables, triggers, events, routines, roles), named
// and joined by "; ". Empty when none. `main`, `reporting` and `sys` are the
// databases configured; a failed read of the catalogue is a reason too.
std::string ConsoleAccountExcess(database::Executor& console, std::string_view main, std::string_view reporting,
                                 std::string_view sys);

}  // namespace tarvik::service
