// Throwaway databases on the test MariaDB that the test command starts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config.h"
#include "pkg/database/database.h"

namespace tarvik::testsupport {

// The test server from TARVIK_TEST_DB_HOST, _PORT, _USER, _PASSWORD; nullopt when unset.
std::optional<database::ConnectOptions> ServerOptions();

// A fresh main database (and its _sys twin) with a unique name, dropped with its
// derived databases (_pelaporan, _re, _ckpn) when the object goes.
class TempDatabases {
 public:
  TempDatabases();
  ~TempDatabases();
  bool ok() const { return main != nullptr; }

  std::string main_name, sys_name;
  database::Handle main;    // default database: main_name
  database::Handle sys;     // default database: sys_name
  database::Handle server;  // no default database

  // A configuration whose three sections point at these databases (CKPN: main).
  config::Config Config() const;
};

// Drops the account `user` (a name of a test's own) on every host it has.
void DropUserOnEveryHost(database::Executor& server, const std::string& user);

// Waits (up to 20 s) for a statement of another connection of this test
// process (on its databases) whose text holds `fragment` and that is waiting or running (with a state that starts with
// `state_prefix`, when given: a statement that merely passes through is not
// the one a test means to cut), then kills it with KILL QUERY from `db` and
// waits (up to 2 s) until it has left that state, so a lock the test releases
// next cannot let it go on. The id killed, or nullopt when none showed up.
std::optional<int64_t> KillQueryMatching(database::Executor& db, const std::string& fragment,
                                         const std::string& state_prefix = "");

// The names of the tables of database `schema` that begin with prefix + "_", in
// order; a failed read fails the current test.
std::vector<std::string> TablesUnderPrefix(database::Executor& db, const std::string& schema,
                                           const std::string& prefix);

// Waits (up to 20 s) until a statement of another connection of this test
// process (on its databases: other test processes share the server) whose
// text holds `fragment` is waiting or running; false when none showed up.
bool StatementSeen(database::Executor& db, const std::string& fragment);

// Waits (up to 10 s) until no statement of another connection of this test
// process whose text holds `fragment` is waiting or running; false when one
// still is.
bool StatementGone(database::Executor& db, const std::string& fragment);

// Every row of the qualified table in id order (or by the columns `order_by`
// names), all columns, and the server's CHECKSUM TABLE: equal texts mean the
// table was left exactly as it was.
std::string TableSnapshot(database::Executor& db, const std::string& qualified, const std::string& order_by = "id");

// The tables of `schema` named as a computation's work copy or previous result
// mid-swap ("__work", "__old" at the end), in order.
std::vector<std::string> WorkCopiesLeft(database::Executor& db, const std::string& schema);

}  // namespace tarvik::testsupport

// Skips the test when no test database is configured.
#define TARVIK_REQUIRE_DB()                                                       \
  do {                                                                            \
    if (!::tarvik::testsupport::ServerOptions())                                  \
      GTEST_SKIP() << "TARVIK_TEST_DB_HOST not set: run through scripts/test.sh"; \
  } while (0)
