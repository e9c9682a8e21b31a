// Full backup and restore of a reporting database of N rows (default 2,000,000)
// against mariadb-dump and a mariadb client load of the same data. Each side runs
// in a child process so its wall time and peak memory are its own.
//   tarvik-bench-backup [rows]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "internal/service/backup_service.h"
#include "pkg/database/database.h"

using namespace tarvik;

namespace {

std::string Env(const char* k, const char* def) {
  const char* v = std::getenv(k);
  return v && *v ? v : def;
}

struct Run {
  double seconds = 0;
  double peak_mib = 0;
  int status = 0;
};

Run InChild(const std::function<int()>& fn) {
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) _exit(fn());
  int st = 0;
  rusage ru{};
  wait4(pid, &st, 0, &ru);
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.peak_mib = ru.ru_maxrss / 1024.0;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

Run Shell(const std::string& cmd) {
  return InChild([cmd] {
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    return 127;
  });
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 2000000;
  database::ConnectOptions o;
  o.host = Env("TARVIK_TEST_DB_HOST", "127.0.0.1");
  o.port = std::atoi(Env("TARVIK_TEST_DB_PORT", "3306").c_str());
  o.user = Env("TARVIK_TEST_DB_USER", "root");
  auto server = database::DB::Open(o);
  if (!server) {
    std::fprintf(stderr, "connect: %s\n", server.error().Message().c_str());
    return 1;
  }
  const std::string main_name = "bench_backup_" + std::to_string(getpid());
  const std::string rep = main_name + "_pelaporan", copy = main_name + "_dumpcopy";
  auto& db = **server;
  for (const auto& n : {main_name, rep, copy}) {
    if (auto r = db.Exec("CREATE DATABASE " + database::Quote(n)); !r) {
      std::fprintf(stderr, "%s\n", r.error().Message().c_str());
      return 1;
    }
  }
  const std::string table = database::Qualified(rep, "202401_0_scv_kewajiban");
  if (auto r = db.Exec("CREATE TABLE " + table +
                       " (id INT PRIMARY KEY, no_rekening VARCHAR(20), nama VARCHAR(60), saldo DECIMAL(18,2), "
                       "tgl DATE, waktu DATETIME, kode CHAR(3), catatan VARCHAR(100))");
      !r) {
    std::fprintf(stderr, "%s\n", r.error().Message().c_str());
    return 1;
  }
  auto t0 = std::chrono::steady_clock::now();
  for (long from = 1; from <= rows; from += 500000) {
    long to = std::min(rows, from + 499999);
    auto r = db.Exec("INSERT INTO " + table +
                     " SELECT seq, LPAD(seq, 12, '0'), CONCAT('NASABAH ', seq), seq * 1.25, "
                     "DATE '2024-01-01' + INTERVAL (seq % 365) DAY, "
                     "TIMESTAMP '2024-01-01 08:00:00' + INTERVAL seq SECOND, LPAD(seq % 100, 3, '0'), "
                     "IF(seq % 7 = 0, NULL, 'catatan <a> & b') FROM " + database::Quote(main_name) + ".seq_" +
                     std::to_string(from) + "_to_" + std::to_string(to));
    if (!r) {
      std::fprintf(stderr, "fill: %s\n", r.error().Message().c_str());
      return 1;
    }
  }
  std::printf("filled %ld rows in %.1f s\n", rows,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());

  const std::string path_file = "/tmp/" + main_name + ".path";
  Run backup = InChild([&] {
    auto h = database::DB::Open([&] { auto x = o; x.database = main_name; return x; }());
    if (!h) return 1;
    service::BackupService svc(*h, main_name, nullptr);
    auto p = svc.BackupFullPelaporan();
    if (!p) return 2;
    std::ofstream(path_file) << *p;
    return 0;
  });
  std::string path;
  std::ifstream(path_file) >> path;
  Run restore = InChild([&] {
    auto h = database::DB::Open([&] { auto x = o; x.database = main_name; return x; }());
    if (!h) return 1;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<size_t>(in.tellg()), '\0');  // the whole upload, as the server holds it
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    service::BackupService svc(*h, main_name, nullptr);
    return svc.RestoreFullPelaporan(bytes) ? 0 : 2;
  });

  const std::string conn = "-h" + o.host + " -P" + std::to_string(o.port) + " -u" + o.user;
  const std::string dump = "/tmp/" + main_name + ".sql";
  Run mdump = Shell("mariadb-dump " + conn + " --single-transaction --quick " + rep + " > " + dump);
  Run mload = Shell("mariadb " + conn + " " + copy + " < " + dump);

  auto size = [](const std::string& p) {
    std::ifstream f(p, std::ios::binary | std::ios::ate);
    return f ? static_cast<double>(f.tellg()) / (1 << 20) : 0.0;
  };
  std::printf("backup   %.1f s, peak %.1f MiB, file %.0f MiB (status %d)\n", backup.seconds, backup.peak_mib,
              size(path), backup.status);
  std::printf("restore  %.1f s, peak %.1f MiB (status %d)\n", restore.seconds, restore.peak_mib, restore.status);
  std::printf("mariadb-dump %.1f s, peak %.1f MiB, file %.0f MiB\n", mdump.seconds, mdump.peak_mib, size(dump));
  std::printf("mariadb load %.1f s, peak %.1f MiB\n", mload.seconds, mload.peak_mib);

  std::remove(path.c_str());
  std::remove(dump.c_str());
  std::remove(path_file.c_str());
  // Clean-up after the figures are printed: a database left behind only costs disk.
  for (const auto& n : {main_name, rep, copy}) (void)db.Exec("DROP DATABASE " + database::Quote(n));
  return 0;
}
