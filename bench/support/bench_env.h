// Setup and measurement shared by the benchmark programs: the test server named
// by TARVIK_TEST_DB_HOST, _PORT, _USER and _PASSWORD, statements and handles
// that end the run when they fail, wall time and the process's peak memory.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "pkg/database/database.h"

namespace tarvik::bench {

using Clock = std::chrono::steady_clock;

// Ends the run (exit 2) with the usage line when TARVIK_TEST_DB_HOST is not set.
void RequireHost();

// The test server (by default 127.0.0.1:3306, root, no password) with
// `database` as the default database.
database::ConnectOptions Options(const std::string& database = "");

// The test server for the three databases of a configuration: main and ckpn
// named `main`, sys `main` + "_sys".
config::Config Config(const std::string& main);

// "-h HOST -P PORT -u USER", the server for a mariadb client command.
std::string ClientArgs(const database::ConnectOptions& o);

// Prints "what: message" (or the message alone) and ends the run (exit 1).
[[noreturn]] void Exit(const std::string& what, const std::string& message);

// A handle to the server, or the end of the run.
database::Handle Open(const database::ConnectOptions& o, const std::string& what = "");

// Runs the statement, or ends the run printing its start and the error.
void Must(database::Executor& db, const std::string& sql, const std::vector<database::Param>& args = {});

// A failed Status or Result ends the run.
template <class S>
requires requires(const S& s) { s.error().Message(); }
void Must(const S& st, const std::string& what = "") {
  if (!st) Exit(what, st.error().Message());
}

// The server's default character set (latin1 on MariaDB 10) or utf8mb4.
enum class Charset { kServerDefault, kUtf8mb4 };

// Drops and creates each database, or ends the run.
void Recreate(database::Executor& server, const std::vector<std::string>& names, Charset charset);

// Drops each database; false (after printing why) when one stays.
bool Drop(database::Executor& server, const std::vector<std::string>& names);

// A bench's own bank on the test server: `name` (also the ckpn database),
// `name`_sys and `name`_pelaporan, with the configuration naming them.
struct Bank {
  std::string name;
  config::Config cfg;
  database::Handle server;  // no default database
  database::Handle main;
  database::Handle sys;

  std::vector<std::string> Databases() const;
};

// Opens the bank's handles, or ends the run; with a character set its
// databases are dropped and created first.
Bank OpenBank(const std::string& name, std::optional<Charset> recreate = std::nullopt);

// Statements the server has run for its clients so far (its global
// Questions), and of them UPDATEs. On a server of the bench's own the
// difference over a step is the step's statement count.
struct StatementCount {
  int64_t all = 0, updates = 0;
  StatementCount operator-(const StatementCount& o) const { return {all - o.all, updates - o.updates}; }
};
StatementCount ServerStatements(database::Executor& server);

double Seconds(Clock::time_point since);

// The peak resident memory as /proc/self/status gives it after "VmHWM:"
// (spaces and unit included); "?" where there is none.
std::string PeakMemoryText();
// The same in MiB; 0 where there is none.
double PeakMiB();
// The resident memory now (/proc/self/status "VmRSS:") in MiB; 0 where there is none.
double ResidentMiB();
// Starts the peak over from the current resident memory.
void ResetPeak();

// getrusage's peak of the process (RUSAGE_SELF) or of its waited children.
long MaxRssKiB(int who = RUSAGE_SELF);

// The processor time the process has spent so far, user and system, in seconds:
// on a shared machine it moves far less between runs than wall time.
struct CpuTime {
  double user = 0, system = 0;
  double Total() const { return user + system; }
  CpuTime operator-(const CpuTime& o) const { return {user - o.user, system - o.system}; }
};
CpuTime ProcessCpu();

}  // namespace tarvik::bench
