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
  // stem: the start of the main database's name (e.g. "bpr-", a name that must be quoted).
  explicit TempDatabases(const std::string& stem = "");
  ~TempDatabases();
  bool ok() const { return main != nullptr; }

  std::string main_name, sys_name;
  database::Handle main;  // default database: main_name
  database::Handle sys;   // default database: sys_name
  database::Handle server;  // no default database

  // A configuration whose three sections point at these databases (CKPN: main).
  config::Config Config() const;
};

// Waits (up to 20 s) for a statement of another connection whose text holds
// `fragment` and that is waiting or running, then kills it with KILL QUERY from
// `db`. The id killed, or nullopt when none showed up.
std::optional<int64_t> KillQueryMatching(database::Executor& db, const std::string& fragment);

// The names of the tables of database `schema` that begin with prefix + "_", in
// order; a failed read fails the current test.
std::vector<std::string> TablesUnderPrefix(database::Executor& db, const std::string& schema,
                                           const std::string& prefix);

}  // namespace tarvik::testsupport

// Skips the test when no test database is configured.
#define TARVIK_REQUIRE_DB()                                                             \
  do {                                                                                  \
    if (!::tarvik::testsupport::ServerOptions())                                        \
      GTEST_SKIP() << "TARVIK_TEST_DB_HOST not set: run through scripts/test.sh";       \
  } while (0)
