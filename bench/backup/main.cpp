// Full backup and restore of a reporting database of N rows (default 2,000,000)
// against mariadb-dump and a mariadb client load of the same data. Each side runs
// in a child process so its wall time and peak memory are its own; the restore
// child is a server receiving the file on its restore route.
//   tarvik-bench-backup [rows]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_env.h"
#include "internal/delivery/http/api_router.h"
#include "internal/delivery/http/maintenance/backup_handler.h"
#include "internal/delivery/http/server.h"
#include "internal/delivery/http/access/session_store.h"
#include "internal/service/maintenance/backup_service.h"
#include "internal/service/modules/report_modules.h"
#include "pkg/database/database.h"

using namespace tarvik;

namespace {

// Fills one reporting table, then measures four steps in turn: backup by the service, restore
// through an HTTP upload, mariadb-dump, and a client load of that dump into a second database.
// InChild forks for each step and turns the child's exit code and resource usage into a Run; Shell
// builds on it for command lines. Children share no memory with the parent, so the backup's path
// comes back through a small file. The order is fixed: the restore needs the backup file and the
// load needs the dump.
struct Run {
  double seconds = 0;
  double peak_mib = 0;
  int status = 0;
};

// The child leaves through _exit, which skips exit handlers and the flushing of stdio buffers
// copied from the parent. wait4 returns the usage of this one child, where getrusage for children
// would keep the largest peak of all the earlier ones.
Run InChild(const std::function<int()>& fn) {
  auto t0 = bench::Clock::now();
  pid_t pid = fork();
  if (pid == 0) _exit(fn());
  int st = 0;
  rusage ru{};
  wait4(pid, &st, 0, &ru);
  Run r;
  r.seconds = bench::Seconds(t0);
  // Linux reports ru_maxrss in KiB, so 262144 becomes 256 MiB.
  r.peak_mib = ru.ru_maxrss / 1024.0;
  // -1 marks a child ended by a signal, which has no exit code.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

Run Shell(const std::string& cmd) {
  // execl returns only when it fails, so 127 is reached just in that case; it is also the shell's
  // own code for a command not found.
  return InChild([cmd] {
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    return 127;
  });
}

// Sends the file to /api/backup/dbpelaporan-full-restore of a server in this
// process, from disk in blocks, and reads the reply. 0 when the restore succeeded.
int UploadRestore(std::shared_ptr<service::BackupService> svc, const std::string& path, const std::string& rep) {
  auto sessions = std::make_shared<http::SessionStore>();
  http::ApiRouter router(sessions);
  http::BackupHandler handler(svc);
  handler.RegisterRoutes(router.Root());
  // Taken straight from the store the router was built on, so the upload needs no login request
  // first.
  const std::string token = sessions->Create("1", "admin", 1);
  http::ServerOptions opts;
  opts.host = "127.0.0.1";
  // Port 0 lets the kernel choose a free port; the loop below waits until the real one is known.
  opts.port = 0;
  opts.spool_dir = path + ".spool";
  // Holds router by reference. This works because router is declared before server and is
  // therefore destroyed after it.
  opts.body_limit = [&router](http::Request& q) { return router.BodyLimit(q); };
  http::Server server(opts, router.Handle());
  std::thread serve([&] { bench::Must(server.ListenAndServe(), "listen"); });
  while (!(server.BoundPort() > 0 && server.IsRunning())) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // Opened at the end so that tellg gives the file size, which the Content-Length needs before the
  // first byte is sent.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  const auto size = static_cast<uint64_t>(file.tellg());
  file.seekg(0);
  // The confirmation the restore needs names the reporting database.
  const std::string head =
      "--b0undary\r\nContent-Disposition: form-data; name=\"konfirmasiPrefix\"\r\n\r\n" + rep +
      "\r\n--b0undary\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f.kx9backup\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n";
  const std::string tail = "\r\n--b0undary--\r\n";
  // Content-Length counts the multipart head, the file and the closing boundary, but not the HTTP
  // headers. The three parts sent later must add up to exactly this number.
  const std::string request =
      "POST /api/backup/dbpelaporan-full-restore HTTP/1.1\r\nHost: bench\r\n"
      "Authorization: Bearer " +
      token +
      "\r\n"
      "Content-Type: multipart/form-data; boundary=b0undary\r\nContent-Length: " +
      std::to_string(head.size() + size + tail.size()) + "\r\nConnection: close\r\n\r\n" + head;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(server.BoundPort()));
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  // send may take only part of the buffer, so the loop goes on from where it stopped. MSG_NOSIGNAL
  // turns a connection closed by the server into a failed send instead of a SIGPIPE that would
  // kill the child.
  auto send_all = [fd](const char* p, size_t n) {
    while (n > 0) {
      ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
      if (k <= 0) return false;
      p += k;
      n -= static_cast<size_t>(k);
    }
    return true;
  };
  bool sent = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && send_all(request.data(), request.size());
  std::vector<char> block(1 << 16);
  // The last read is short and puts the stream in a failed state, yet gcount still holds its
  // bytes, so they are sent before the loop ends. A 100,000-byte file goes out as 65,536 and then
  // 34,464 bytes.
  while (sent && file) {
    file.read(block.data(), static_cast<std::streamsize>(block.size()));
    if (file.gcount() > 0) sent = send_all(block.data(), static_cast<size_t>(file.gcount()));
  }
  sent = sent && send_all(tail.data(), tail.size());
  std::string reply;
  char buf[4096];
  // The request asked for Connection: close, so the end of the reply is the end of the stream and
  // no length has to be parsed.
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<size_t>(n));
  close(fd);
  // The run is measured; a slow stop changes no figure.
  (void)server.Shutdown(std::chrono::seconds(30));
  // Destroying a thread that is still joinable would terminate the process, so this must come
  // before the return.
  serve.join();
  std::filesystem::remove_all(opts.spool_dir);
  bool ok = reply.find("\"success\":true") != std::string::npos;
  if (!ok) std::fprintf(stderr, "restore reply: %s\n", reply.substr(0, 400).c_str());
  // 2 stays distinct from the 1 that the caller returns when the database cannot be opened.
  return ok ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 2000000;
  const database::ConnectOptions o = bench::Options();
  auto server = bench::Open(o, "connect");
  // The process id keeps the databases and temporary files of simultaneous runs apart.
  const std::string main_name = "bench_backup_" + std::to_string(getpid());
  const std::string rep = main_name + "_pelaporan", copy = main_name + "_dumpcopy";
  auto& db = *server;
  bench::Recreate(db, {main_name, rep, copy}, bench::Charset::kServerDefault);
  const std::string table = database::Qualified(rep, "202401_0_scv_kewajiban");
  bench::Must(db, "CREATE TABLE " + table +
                      " (id INT PRIMARY KEY, no_rekening VARCHAR(20), nama VARCHAR(60), saldo DECIMAL(18,2), "
                      "tgl DATE, waktu DATETIME, kode CHAR(3), catatan VARCHAR(100))");
  auto t0 = bench::Clock::now();
  // Inserts at most 500,000 rows per statement. 1,200,000 rows become 1 to 500000, 500001 to
  // 1000000 and 1000001 to 1200000.
  for (long from = 1; from <= rows; from += 500000) {
    long to = std::min(rows, from + 499999);
    // The mix of types, the NULL in every seventh catatan and the markup characters in the others
    // make the backup handle more than plain text.
    bench::Must(db, "INSERT INTO " + table +
                        " SELECT seq, LPAD(seq, 12, '0'), CONCAT('NASABAH ', seq), seq * 1.25, "
                        "DATE '2024-01-01' + INTERVAL (seq % 365) DAY, "
                        "TIMESTAMP '2024-01-01 08:00:00' + INTERVAL seq SECOND, LPAD(seq % 100, 3, '0'), "
                        "IF(seq % 7 = 0, NULL, 'catatan <a> & b') FROM " +
                        database::Quote(main_name) + ".seq_" + std::to_string(from) + "_to_" + std::to_string(to));
  }
  std::printf("filled %ld rows in %.1f s\n", rows, bench::Seconds(t0));
  std::fflush(stdout);  // the children would print it again

  const std::string path_file = "/tmp/" + main_name + ".path";
  Run backup = InChild([&] {
    // Each child opens its own handle: a connection inherited through fork would be shared with
    // the parent and mix up their traffic.
    auto h = database::DB::Open(bench::Options(main_name));
    if (!h) return 1;
    service::BackupService svc(*h, main_name, service::ReportModules(), nullptr);
    auto p = svc.BackupFullPelaporan();
    if (!p) return 2;
    std::ofstream(path_file) << *p;
    return 0;
  });
  std::string path;
  // If the backup child failed before writing the file, path stays empty and the restore fails in
  // turn.
  std::ifstream(path_file) >> path;
  // The restore as a bank runs it: the file uploaded to the server's restore
  // route over a socket, spooled to disk and read back as a stream.
  Run restore = InChild([&] {
    auto h = database::DB::Open(bench::Options(main_name));
    if (!h) return 1;
    return UploadRestore(std::make_shared<service::BackupService>(*h, main_name, service::ReportModules(), nullptr),
                         path, rep);
  });

  const std::string conn = bench::ClientArgs(o);
  const std::string dump = "/tmp/" + main_name + ".sql";
  // --single-transaction reads from one consistent snapshot and --quick fetches row by row, which
  // keeps the client from holding the whole table in memory.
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
  (void)bench::Drop(db, {main_name, rep, copy});
  return 0;
}
