/*
 * Gives the benchmark programs their server connection, their databases and their measurements.
 * Connection settings are read from the environment on every call to Options, which Config and
 * OpenBank build on, so they agree on the server. Setup failures go through Exit, which lets the
 * callers use results without handling errors themselves; Drop instead reports and carries on.
 * Counters and processor time are running totals, so a caller takes one reading before a step, one
 * after, and subtracts.
 */
#include "bench/support/bench_env.h"

#include <cstdlib>
#include <fstream>
#include <iostream>

namespace tarvik::bench {

namespace {

// The variable's value; `def` when it is unset or empty.
std::string Env(const char* name, const char* def) {
  const char* v = std::getenv(name);
  return v && *v ? v : def;
}

}  // namespace

void RequireHost() {
  // Env treats an empty variable as unset, so an exported but blank host also stops here, before
  // Options can fall back to 127.0.0.1.
  if (Env("TARVIK_TEST_DB_HOST", "").empty()) {
    std::cerr << "set TARVIK_TEST_DB_HOST (and _PORT, _USER, _PASSWORD)\n";
    std::exit(2);
  }
}

database::ConnectOptions Options(const std::string& database) {
  database::ConnectOptions o;
  o.host = Env("TARVIK_TEST_DB_HOST", "127.0.0.1");
  o.port = std::atoi(Env("TARVIK_TEST_DB_PORT", "3306").c_str());
  o.user = Env("TARVIK_TEST_DB_USER", "root");
  o.password = Env("TARVIK_TEST_DB_PASSWORD", "");
  o.database = database;
  return o;
}

config::Config Config(const std::string& main) {
  const auto o = Options();
  config::Config cfg = config::DefaultConfig();
  for (auto* d : {&cfg.database_main, &cfg.database_sys, &cfg.database_ckpn}) {
    d->host = o.host;
    d->port.value = o.port;
    d->user = o.user;
    d->password = o.password;
  }
  cfg.database_main.name = main;
  cfg.database_ckpn.name = main;
  cfg.database_sys.name = main + "_sys";
  return cfg;
}

std::string ClientArgs(const database::ConnectOptions& o) {
  return "-h " + o.host + " -P " + std::to_string(o.port) + " -u " + o.user;
}

void Exit(const std::string& what, const std::string& message) {
  std::cerr << (what.empty() ? "" : what + ": ") << message << "\n";
  std::exit(1);
}

database::Handle Open(const database::ConnectOptions& o, const std::string& what) {
  auto db = database::DB::Open(o);
  if (!db) Exit(what, db.error().Message());
  // Reached only with an open handle, since Exit does not return.
  return *db;
}

void Must(database::Executor& db, const std::string& sql, const std::vector<database::Param>& args) {
  // Only the first 200 bytes of the statement label the error, which keeps a long generated INSERT
  // from burying the message.
  if (auto r = db.ExecV(sql, args); !r) Exit(sql.substr(0, 200), r.error().Message());
}

void Recreate(database::Executor& server, const std::vector<std::string>& names, Charset charset) {
  for (const auto& n : names) {
    Must(server, "DROP DATABASE IF EXISTS " + database::Quote(n));
    Must(server,
         "CREATE DATABASE " + database::Quote(n) + (charset == Charset::kUtf8mb4 ? " CHARACTER SET utf8mb4" : ""));
  }
}

bool Drop(database::Executor& server, const std::vector<std::string>& names) {
  bool all = true;
  for (const auto& n : names) {
    // Without IF EXISTS a database that is already gone counts as a failure too; the loop still
    // goes on to the remaining names.
    if (auto r = server.Exec("DROP DATABASE " + database::Quote(n)); !r) {
      std::cerr << "drop " << n << ": " << r.error().Message() << "\n";
      all = false;
    }
  }
  return all;
}

std::vector<std::string> Bank::Databases() const { return {name, name + "_sys", name + "_pelaporan"}; }

Bank OpenBank(const std::string& name, std::optional<Charset> recreate) {
  Bank b;
  b.name = name;
  b.cfg = Config(name);
  b.server = Open(Options());
  // Must come before the two opens below, which name these databases as their default; the server
  // handle has none, so it can drop and create them.
  if (recreate) Recreate(*b.server, b.Databases(), *recreate);
  b.main = Open(Options(name));
  b.sys = Open(Options(b.cfg.database_sys.name));
  return b;
}

StatementCount ServerStatements(database::Executor& server) {
  StatementCount c;
  auto rows = server.Query(
      "SELECT VARIABLE_NAME AS n, VARIABLE_VALUE AS v FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME IN "
      "('QUESTIONS', 'COM_UPDATE', 'COM_UPDATE_MULTI')");
  if (!rows) Exit("statement count", rows.error().Message());
  for (const auto& r : *rows) {
    const int64_t v = r["v"].AsInt();
    // The other two names both land in updates: COM_UPDATE 120 and COM_UPDATE_MULTI 3 give 123.
    if (r["n"].Text() == "QUESTIONS")
      c.all = v;
    else
      c.updates += v;
  }
  return c;
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

std::string PeakMemoryText() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return line.substr(6);
  return "?";
}

// atof skips the leading blanks and stops at the unit, so "  204800 kB" gives 200; "?" parses as
// 0.
double PeakMiB() { return std::atof(PeakMemoryText().c_str()) / 1024.0; }

double ResidentMiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

// The temporary stream closes at the end of the statement, which flushes the write before the
// caller goes on.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

long MaxRssKiB(int who) {
  rusage u{};
  getrusage(who, &u);
  // Linux reports this in KiB; for RUSAGE_CHILDREN it is the largest single child, not a sum.
  return u.ru_maxrss;
}

CpuTime ProcessCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return {sec(u.ru_utime), sec(u.ru_stime)};
}

}  // namespace tarvik::bench
