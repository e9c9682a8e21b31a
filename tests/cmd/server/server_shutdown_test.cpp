// The server program stopped by the system while a report job runs: the job's
// waiting statement is killed, the job's end is logged as stopped by the
// shutdown, and the process ends cleanly within the 10 s the stop allows. On
// Linux by SIGTERM; the Windows package under Wine (TARVIK_WINDOWS_BUILD) by
// `taskkill` without /F for the windowed program and by Ctrl+C for its console
// twin, each having first computed the road's first forms.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/config.h"
#include "tests/internal/service/lapbul/ledger/ledger_bank.h"
#include "tests/support/httptest.h"
#include "tests/support/private_mariadb.h"
#include "tests/support/server_child.h"
#include "tests/support/windows_server.h"

namespace fs = std::filesystem;

namespace tarvik {
namespace {

// One way to run the server program and to ask the system's stop of it.
class Program {
 public:
  virtual ~Program() = default;
  virtual bool Started() const = 0;
  virtual int Port() const = 0;
  virtual std::string Log() const = 0;
  // Asks for the stop; the exit status, or -1 while it still ran after the wait (then killed).
  virtual int Stop() = 0;
};

// The Linux build, stopped by SIGTERM.
class LinuxProgram : public Program {
 public:
  LinuxProgram(const fs::path& home, const nlohmann::json& cfg) : child_(TARVIK_SERVER_BIN, home, cfg) {}
  bool Started() const override { return child_.Started(); }
  int Port() const override { return child_.Port(); }
  std::string Log() const override { return child_.Log(); }
  int Stop() override { return child_.Stop(); }

 private:
  testsupport::ServerChild child_;
};

// A program of the Windows package under Wine.
class WindowsProgram : public Program {
 public:
  WindowsProgram(const fs::path& prefix, const nlohmann::json& cfg, const std::string& program,
                 testsupport::WindowsStop how)
      : server_(*testsupport::WindowsBuild(), prefix, cfg, program), how_(how) {}
  bool Started() const override { return server_.started(); }
  int Port() const override { return server_.port(); }
  std::string Log() const override { return server_.Log(); }
  int Stop() override { return server_.Stop(how_); }

 private:
  testsupport::WindowsServer server_;
  testsupport::WindowsStop how_;
};

enum class Build { Linux, WindowsWindowed, WindowsConsole };

std::string BuildName(const ::testing::TestParamInfo<Build>& b) {
  switch (b.param) {
    case Build::Linux:
      return "LinuxBySignal";
    case Build::WindowsWindowed:
      return "WindowedByTaskkill";
    case Build::WindowsConsole:
      return "ConsoleByCtrlC";
  }
  return "";
}

class ServerShutdown : public ::testing::TestWithParam<Build> {};

TEST_P(ServerShutdown, SystemStopDuringAFormJobStopsItAndEndsCleanly) {
  TARVIK_REQUIRE_DB();
  const bool windows = GetParam() != Build::Linux;
  if (windows && !testsupport::WindowsBuild())
    GTEST_SKIP() << "TARVIK_WINDOWS_BUILD names no Windows build (the test command sets it)";
  testsupport::LedgerBank bank;
  ASSERT_TRUE(bank.dbs.ok());
  const fs::path home =
      fs::temp_directory_path() / ("tarvik-shutdown-" + std::to_string(getpid()) + "-" + BuildName({GetParam(), 0}));
  fs::remove_all(home);
  fs::create_directories(home);
  auto cfg = config::ConfigToJSON(bank.dbs.Config());
  cfg["server"]["port"] = testsupport::FreePort();

  std::unique_ptr<Program> program;
  switch (GetParam()) {
    case Build::Linux:
      program = std::make_unique<LinuxProgram>(home, cfg);
      break;
    case Build::WindowsWindowed:
      program = std::make_unique<WindowsProgram>(home / "wine", cfg, testsupport::kWindowedServer,
                                                 testsupport::WindowsStop::Taskkill);
      break;
    case Build::WindowsConsole:
      program = std::make_unique<WindowsProgram>(home / "wine", cfg, testsupport::kConsoleServer,
                                                 testsupport::WindowsStop::CtrlC);
      break;
  }
  ASSERT_TRUE(program->Started()) << program->Log();
  auto wait_for = [&](const std::string& text) {
    for (int i = 0; i < 1200; ++i) {
      if (program->Log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  // The start-up patch creates the reporting database in the background; its
  // CREATE DATABASE waits behind the table lock below and holds every later
  // statement on that schema (the run record the start writes among them).
  // The write-rights lines come once it is done.
  ASSERT_TRUE(wait_for("Hak akses: ")) << program->Log();

  testsupport::Client client("127.0.0.1", program->Port());
  auto login =
      client.Post("/api/auth/login",
                  nlohmann::json{{"username", demobank::kDemoUser}, {"password", demobank::kDemoPasswordSha1}}.dump());
  ASSERT_EQ(login.status, 200) << login.body;
  const auto auth = testsupport::TestServer::Auth(login.Json()["responseData"][0]["token"]);
  auto start = [&](const std::string& form) {
    return client.Post(
        "/api/lapbul/hitung/" + form + "/hitung?periode=202401&prefixTable=" + std::string(testsupport::kPrefix), "",
        auth);
  };

  if (windows) {
    // The road's first forms, computed by this program as on Linux.
    for (const std::string form : {"01", "02"}) {
      auto r = start(form);
      ASSERT_EQ(r.status, 200) << r.body;
      nlohmann::json p;
      for (int i = 0; i < 1200; ++i) {
        p = client.Get("/api/lapbul/hitung/" + form + "/progress", auth).Json();
        if (p["status"] == "done" || p["status"] == "error" || p["status"] == "stopped") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      ASSERT_EQ(p["status"], "done") << form << ": " << p.dump();
    }
  }

  // The job's first write to Form 01 waits on this lock until it is killed.
  auto holder = bank.dbs.main->Acquire();
  ASSERT_TRUE(holder);
  ASSERT_TRUE((*holder)->Exec("LOCK TABLES " + bank.Table("lbi_2018_01") + " WRITE"));
  auto started = start("01");
  ASSERT_EQ(started.status, 200) << started.body;
  ASSERT_EQ(started.Json()["success"], true) << started.body;
  bool waiting = false;
  for (int i = 0; i < 400 && !waiting; ++i) {
    // Whichever statement reaches the table first (the work copy's creation, its
    // fill, a catalogue read) waits on the lock; its text names the table bare,
    // quoted or as a value. Behind a CREATE DATABASE of the reporting database
    // waiting on the same lock, it waits on the schema's lock instead.
    auto row = bank.dbs.main->QueryRow(
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE COMMAND = 'Query' AND ID <> CONNECTION_ID() "
        "AND (STATE LIKE 'Waiting for table%' OR STATE = 'Waiting for schema metadata lock') AND INSTR(INFO, ?) > 0",
        std::string(testsupport::kPrefix) + "_lbi_2018_01");
    waiting = row && *row && (**row)[0].AsInt() > 0;
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!waiting) {
    // What the server's connections were doing instead, for whoever reads the failure.
    auto all = bank.dbs.main->Query("SELECT ID, COMMAND, STATE, LEFT(INFO, 200) FROM information_schema.PROCESSLIST");
    if (all)
      for (const auto& r : *all)
        std::fprintf(stderr, "processlist %s | %s | %s | %s\n", r[0].Text().c_str(), r[1].Text().c_str(),
                     r[2].Text().c_str(), r[3].Text().c_str());
  }
  ASSERT_TRUE(waiting) << program->Log();

  const int status = program->Stop();
  // Only releases the lock the test held; the checks below read the server's log.
  (void)(*holder)->Exec("UNLOCK TABLES");
  const std::string log = program->Log();
  ASSERT_NE(status, -1) << "still running after the stop was asked for\n" << log;
  // Status 0 only after the stop's own 10 s deadline held ("Server shutdown paksa" and 1 otherwise).
  EXPECT_EQ(status, 0) << log;
  EXPECT_NE(log.find("[LAPBUL Form 01] Perhitungan dihentikan karena server dimatikan"), std::string::npos) << log;
  EXPECT_NE(log.find("Sampai jumpa!"), std::string::npos) << log;
  EXPECT_EQ(log.find("Perhitungan dihentikan pengguna"), std::string::npos) << log;
  program.reset();
  fs::remove_all(home);
}

// A server killed in the middle of an upload (kill -9: nothing of it runs any
// more) leaves its spooled part behind; the next start removes it.
TEST(ServerKilled, DuringAnUploadLeavesNoSpooledFileAfterItsNextStart) {
  TARVIK_REQUIRE_DB();
  testsupport::LedgerBank bank;
  ASSERT_TRUE(bank.dbs.ok());
  const fs::path home = fs::temp_directory_path() / ("tarvik-killed-upload-" + std::to_string(getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  auto cfg = config::ConfigToJSON(bank.dbs.Config());
  cfg["server"]["port"] = testsupport::FreePort();
  const fs::path spool = home / ".tarvik-backend" / "storage" / "uploads" / "tmp";
  auto spooled = [&] {
    size_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(spool, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
      n += it->path().filename().string().starts_with("upload-");
    return n;
  };
  {
    auto program = std::make_unique<LinuxProgram>(home, cfg);
    ASSERT_TRUE(program->Started()) << program->Log();
    testsupport::Client client("127.0.0.1", program->Port());
    auto login = client.Post(
        "/api/auth/login",
        nlohmann::json{{"username", demobank::kDemoUser}, {"password", demobank::kDemoPasswordSha1}}.dump());
    ASSERT_EQ(login.status, 200) << login.body;
    const std::string token = login.Json()["responseData"][0]["token"];
    // Half of a 4 MB workbook: its part goes to disk past the first megabyte.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(program->Port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string head = "--xyz\r\nContent-Disposition: form-data; name=\"file\"; filename=\"b.xlsx\"\r\n\r\n";
    std::string request = "POST /api/lapbul/import-excel-folder HTTP/1.1\r\nHost: t\r\nAuthorization: Bearer " + token +
                          "\r\nContent-Type: multipart/form-data; boundary=xyz\r\nContent-Length: 4000000\r\n\r\n" +
                          head + std::string(2'000'000, 'x');
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    for (int i = 0; i < 200 && spooled() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_EQ(spooled(), 1u) << program->Log();
    program.reset();  // kill -9
    close(fd);
    EXPECT_EQ(spooled(), 1u);
  }
  auto again = std::make_unique<LinuxProgram>(home, cfg);
  ASSERT_TRUE(again->Started()) << again->Log();
  // The banner comes just before the server takes its port and sweeps.
  for (int i = 0; i < 200 && spooled() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(spooled(), 0u);
  EXPECT_EQ(again->Stop(), 0);
  again.reset();
  fs::remove_all(home);
}

INSTANTIATE_TEST_SUITE_P(Programs, ServerShutdown,
                         ::testing::Values(Build::Linux, Build::WindowsWindowed, Build::WindowsConsole), BuildName);

}  // namespace
}  // namespace tarvik
