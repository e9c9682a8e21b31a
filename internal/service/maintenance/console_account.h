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
  std::string server_host;     // the host the server's connection comes from
  std::string server_account;  // the entry MariaDB matched for the server's connection
  std::string matched;         // the entry MariaDB matched for the console's; empty until it signs in
  // What makes it and sets its grants, in order, each a statement of its own;
  // the password is a placeholder ("<kata sandi konsol>") the IT person
  // replaces with his own, never the configured one.
  std::vector<std::string> statements;
};

// Safe for concurrent use. Reads the databases and the account from the
// current configuration at each call.
class ConsoleAccount {
 public:
  ConsoleAccount(std::shared_ptr<config::Manager> cfg, std::shared_ptr<database::DBPool> pool);

  // At start and after every reconnect: gives the configuration an account
  // of this installation's own when it has none, or when it has the name every
  // installation on the bank once shared and that no longer signs in (a name
  // with a random mark and a random password, written to the configuration
  // file), then makes it and sets its grants with the server's own account on
  // each database server the console reaches, for the host the server's own
  // connection comes from. It is logged ready only once a sign-in with it
  // succeeded; otherwise the log says why, and where the server's account may
  // not make it, the statements wait for the IT person. Nothing fails.
  void Ensure();

  // A handle of its own (two connections: one runs a statement, the other may
  // stop it; closed with the handle) as the console's account, on the server
  // of `like`, default database `database`, once the account signs in and
  // holds no privilege it must not. A refused sign-in reads the account from
  // the configuration file again first (the IT person writes the password he
  // chose there). Errors (the console then runs nothing): why the account
  // cannot be used, saying where the statements that make it are.
  Result<database::Handle> Open(const database::DB& like, std::string_view database);

  // The account as the console page shows it: asked afresh.
  ConsoleAccountState State();

 private:
  struct Plan;
  // The statements for the configured account with `password` written in.
  Result<Plan> PlanOn(database::DB& server, const config::Config& c, std::string_view password);
  // A sign-in as the configured account, nothing checked.
  static Result<database::Handle> SignIn(const database::DB& like, std::string_view database, const config::Config& c);
  // The entry MariaDB matched for a console sign-in (Open's errors).
  Result<std::string> Matched(const database::DB& like, std::string_view database);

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
