// The server program seen from outside: exit statuses, configuration file, log
// file, port handling and the stop on a signal.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/private_mariadb.h"

namespace fs = std::filesystem;

namespace {

struct Proc {
  pid_t pid = -1;
  std::string out_path;
  std::string Output() const {
    std::ifstream in(out_path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

class ServerProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    home = fs::temp_directory_path() / ("tarvik-proc-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home);
    fs::create_directories(home);
  }
  void TearDown() override { fs::remove_all(home); }

  Proc Start(std::vector<std::string> args, const std::string& name = "out") {
    Proc p;
    p.out_path = (home / (name + ".txt")).string();
    p.pid = fork();
    if (p.pid == 0) {
      FILE* f = freopen(p.out_path.c_str(), "w", stderr);
      (void)f;
      if (!freopen("/dev/null", "w", stdout)) _exit(127);
      setenv("HOME", home.c_str(), 1);
      setenv("HEADLESS", "1", 1);
      // The working folder must not be a source tree, or its config.json would win.
      if (chdir(home.c_str()) != 0) _exit(127);
      std::vector<char*> argv{const_cast<char*>(TARVIK_SERVER_BIN)};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(TARVIK_SERVER_BIN, argv.data());
      _exit(127);
    }
    return p;
  }

  // Waits for the process to end; -1 when it is still running after the limit.
  int Wait(const Proc& p, std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(p.pid, &status, WNOHANG) == p.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(p.pid, SIGKILL);
    waitpid(p.pid, nullptr, 0);
    return -1;
  }

  bool WaitFor(const Proc& p, const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (p.Output().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  fs::path home;
};

// A mistyped flag ends the start with the usage, and leaves its trace in the
// log (the windowed Windows program shows it in a box, having no console); a
// port outside 1-65535 is one, never the port the system would wrap it to.
TEST_F(ServerProcess, HelpAndBadFlags) {
  EXPECT_EQ(Wait(Start({"--help"})), 0);
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--nope"}, "flag tidak dikenal: -nope"},
      {{"--port", "x"}, "nilai \"x\" untuk -port bukan angka"},
      {{"--port", "99999"}, "nilai \"99999\" untuk -port tidak dapat dipakai: port harus antara 1 dan 65535"},
      {{"-port=-5"}, "port harus antara 1 dan 65535"},
  };
  for (const auto& c : cases) {
    Proc p = Start(c.args, "bad");
    EXPECT_EQ(Wait(p), 2) << c.args[0];
    EXPECT_NE(p.Output().find(c.says), std::string::npos) << p.Output();
    EXPECT_NE(p.Output().find("Override port HTTP server"), std::string::npos) << p.Output();
    std::ifstream log(home / "AppData" / "Local" / "TARVIK" / "logs" / "tarvik.log");
    std::stringstream ss;
    ss << log.rdbuf();
    EXPECT_NE(ss.str().find("❌ TARVIK tidak dijalankan, perintah tidak dikenali: "), std::string::npos) << ss.str();
    EXPECT_NE(ss.str().find(c.says), std::string::npos) << ss.str();
    EXPECT_EQ(ss.str().find("Memulai TARVIK"), std::string::npos) << "started anyway: " << ss.str();
  }
}

TEST_F(ServerProcess, FirstStartWritesDefaultsServesAndStopsCleanly) {
  int port = tarvik::testsupport::FreePort();
  Proc p = Start({"--port", std::to_string(port)});
  ASSERT_TRUE(WaitFor(p, "🌟 TARVIK Server berhasil berjalan di port " + std::to_string(port) + "!")) << p.Output();
  auto cfg = nlohmann::json::parse(std::ifstream(home / ".tarvik-backend" / "config.json"));
  EXPECT_EQ(cfg["server"]["port"], 44593);
  EXPECT_NE(p.Output().find("(Port: " + std::to_string(port) + ")"), std::string::npos);

  // A second start on the same port says the server already runs there and
  // ends before it touches the databases; nothing else is started.
  Proc second = Start({"--port", std::to_string(port)}, "second");
  EXPECT_EQ(Wait(second), 0);
  EXPECT_NE(second.Output().find("TARVIK sudah berjalan di http://localhost:" + std::to_string(port) + " (PT BPR PQA)"),
            std::string::npos)
      << second.Output();
  EXPECT_EQ(second.Output().find("berhasil berjalan"), std::string::npos) << second.Output();
  EXPECT_EQ(second.Output().find("Database MAIN"), std::string::npos) << second.Output();

  kill(p.pid, SIGTERM);
  EXPECT_EQ(Wait(p), 0);
  EXPECT_NE(p.Output().find("Engine berhasil dimatikan dengan aman. Sampai jumpa!"), std::string::npos);

  // Every line also reached the log file.
  std::ifstream log(home / "AppData" / "Local" / "TARVIK" / "logs" / "tarvik.log");
  std::stringstream ss;
  ss << log.rdbuf();
  EXPECT_NE(ss.str().find("🚀 Memulai TARVIK Client-Server"), std::string::npos);
  EXPECT_NE(ss.str().find("Sampai jumpa!"), std::string::npos);
}

// The flag's port wins over the stored one; a flag of 0 keeps the stored port. No
// case starts a server on 44593, the port the run command's server holds (the
// stored 4545 read as 44593 is the configuration test's).
TEST_F(ServerProcess, StoredPortUnlessTheFlagNamesOne) {
  fs::create_directories(home / ".tarvik-backend");
  std::ofstream(home / ".tarvik-backend" / "config.json") << R"({"server":{"port":4545}})";
  int port = tarvik::testsupport::FreePort();
  Proc p = Start({"-port=" + std::to_string(port)});
  ASSERT_TRUE(WaitFor(p, "berhasil berjalan di port " + std::to_string(port) + "!")) << p.Output();
  kill(p.pid, SIGTERM);
  EXPECT_EQ(Wait(p), 0);

  int stored = tarvik::testsupport::FreePort();
  std::ofstream(home / ".tarvik-backend" / "config.json") << R"({"server":{"port":)" << stored << "}}";
  Proc q = Start({"--port", "0"}, "q");
  ASSERT_TRUE(WaitFor(q, "berhasil berjalan di port " + std::to_string(stored) + "!")) << q.Output();
  EXPECT_NE(q.Output().find("(Port: " + std::to_string(stored) + ")"), std::string::npos) << q.Output();
  kill(q.pid, SIGTERM);
  EXPECT_EQ(Wait(q), 0);
}

// A port another program holds is no TARVIK running: the start fails, says in
// words what to do, and never says it runs there (nor opens the browser to it).
TEST_F(ServerProcess, PortTakenByAnotherProgramFails) {
  int port = tarvik::testsupport::FreePort();
  int other = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(other, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(other, 4), 0);
  // It takes connections and answers something else.
  std::thread answer([other] {
    for (int i = 0; i < 2; ++i) {
      int c = accept(other, nullptr, nullptr);
      if (c < 0) return;
      const char reply[] = "HTTP/1.0 200 OK\r\n\r\n{\"app_name\":\"lain\"}";
      (void)!write(c, reply, sizeof reply - 1);
      close(c);
    }
  });
  Proc p = Start({"--port", std::to_string(port)});
  EXPECT_EQ(Wait(p), 1);
  EXPECT_EQ(p.Output().find("berhasil berjalan"), std::string::npos) << p.Output();
  EXPECT_EQ(p.Output().find("Akses Komputer Lokal"), std::string::npos) << p.Output();
  EXPECT_NE(p.Output().find("❌ Port " + std::to_string(port) +
                            " sudah dipakai program lain, TARVIK tidak dijalankan. Tutup program yang memakai port "
                            "itu, atau pilih port lain di konfigurasi (server.port)"),
            std::string::npos)
      << p.Output();
  shutdown(other, SHUT_RDWR);
  close(other);
  answer.join();
}

TEST_F(ServerProcess, UnparsableConfigurationEndsWithItsPath) {
  fs::create_directories(home / ".tarvik-backend");
  std::ofstream(home / ".tarvik-backend" / "config.json") << "{broken";
  Proc p = Start({});
  EXPECT_EQ(Wait(p), 1);
  EXPECT_NE(
      p.Output().find("❌ Gagal memuat konfigurasi dari " + (home / ".tarvik-backend" / "config.json").string() + ": "),
      std::string::npos)
      << p.Output();
}

}  // namespace
