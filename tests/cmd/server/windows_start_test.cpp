// The Windows package's start as a bank's IT person meets it, under Wine: the
// windowed program has no console, so a mistyped flag is shown in a message box
// and starts nothing; a second start while the server runs says so and ends,
// leaving the running one serving.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "config/config.h"
#include "tests/support/httptest.h"
#include "tests/support/private_mariadb.h"
#include "tests/support/testdb.h"
#include "tests/support/windows_server.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace tarvik {
namespace {

// Returns what was appended after byte `from`, so that lines already in the log are not taken for
// this run's. A file that cannot be opened gives an empty string.
std::string ReadFrom(const fs::path& file, uintmax_t from) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(from));
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A log that does not exist yet counts as size 0, which makes ReadFrom start at its beginning.
uintmax_t SizeOf(const fs::path& file) {
  std::error_code ec;
  auto n = fs::file_size(file, ec);
  return ec ? 0 : n;
}

class WindowsStart : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::WindowsBuild())
      GTEST_SKIP() << "TARVIK_WINDOWS_BUILD names no Windows build (the test command sets it)";
    // Process id and test name keep runs apart. When the test is skipped above, `root` stays empty
    // and TearDown has nothing to remove.
    root = fs::temp_directory_path() / ("tarvik-winstart-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override {
    if (!root.empty()) {
      // The registry file shows that a Wine prefix was set up. Its wineserver is ended first,
      // since programs still running there could go on using the folder while it is removed.
      if (fs::exists(root / "wine" / "system.reg"))
        (void)testsupport::RunInWine(root / "wine", {"wineserver", "-k"}, 30s);
      fs::remove_all(root);
    }
  }
  fs::path root;
};

TEST_F(WindowsStart, AMistypedFlagIsShownInABoxAndStartsNothing) {
  const fs::path prefix = root / "wine";
  const fs::path profile = testsupport::PrepareWinePrefix(prefix);
  ASSERT_FALSE(profile.empty());
  const fs::path log = testsupport::WindowsLogPath(profile);
  // Measured before the program starts; taken later, it could skip the very message waited for.
  const uintmax_t from = SizeOf(log);
  pid_t pid = testsupport::StartInWine(
      prefix, {"wine", (*testsupport::WindowsBuild() / testsupport::kWindowedServer).string(), "--port", "99999"}, {},
      root / "out.txt");
  std::string said;
  // Waits up to 600 times 100 ms, one minute in all, and leaves early once the message is in the
  // log.
  for (int i = 0; i < 600 && said.find("port harus antara 1 dan 65535") == std::string::npos; ++i) {
    std::this_thread::sleep_for(100ms);
    said = ReadFrom(log, from);
  }
  EXPECT_NE(said.find("❌ TARVIK tidak dijalankan, perintah tidak dikenali: nilai \"99999\" untuk -port tidak dapat "
                      "dipakai: port harus antara 1 dan 65535"),
            std::string::npos)
      << said;
  // The box holds the program until the person closes it (taskkill closes it here).
  std::this_thread::sleep_for(1s);
  int early = 0;
  // With WNOHANG, waitpid returns 0 while the child is still running; the process id would mean it
  // had already ended.
  ASSERT_EQ(waitpid(pid, &early, WNOHANG), 0) << "ended without a box to read, status " << WEXITSTATUS(early);
  EXPECT_EQ(testsupport::RunInWine(prefix, {"wine", "taskkill", "/IM", testsupport::kWindowedServer}, 60s), 0);
  int status = testsupport::WaitInWine(pid, 30s);
  // A status of -1 means no exit was obtained in time: the process is killed and then reaped, so
  // that none is left behind.
  if (status == -1) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(ReadFrom(log, from).find("Memulai TARVIK"), std::string::npos) << "a server started";
}

TEST_F(WindowsStart, ASecondStartSaysTheServerRunsAndLeavesIt) {
  TARVIK_REQUIRE_DB();
  testsupport::TempDatabases dbs;
  ASSERT_TRUE(dbs.ok());
  auto cfg = config::ConfigToJSON(dbs.Config());
  // The second start has to report this name, which shows that its message describes the running
  // installation.
  cfg["server"]["bpr_name"] = "PT BPR Uji Windows";
  testsupport::WindowsServer first(*testsupport::WindowsBuild(), root / "wine", cfg);
  ASSERT_TRUE(first.started()) << first.Log();
  // Uses the same Wine prefix as the first server, so both write to the log that first.Log()
  // reads.
  pid_t second = testsupport::StartInWine(
      root / "wine", {"wine", (*testsupport::WindowsBuild() / testsupport::kWindowedServer).string(), "--headless"}, {},
      root / "second.txt");
  const int status = testsupport::WaitInWine(second, 120s);
  if (status == -1) kill(second, SIGKILL), waitpid(second, nullptr, 0);
  EXPECT_EQ(status, 0);
  const std::string log = first.Log();
  EXPECT_NE(log.find("TARVIK sudah berjalan di http://localhost:" + std::to_string(first.port()) +
                     " (PT BPR Uji Windows); server ini tidak dijalankan lagi."),
            std::string::npos)
      << log;
  // A "bind:" entry would mean that the second start had gone on to open the port instead of
  // ending beforehand.
  EXPECT_EQ(log.find("bind:"), std::string::npos) << log;
  EXPECT_EQ(testsupport::Client("127.0.0.1", first.port()).Get("/api/health").status, 200);
  // The first server must still be able to end normally after the second start.
  EXPECT_EQ(first.Stop(), 0) << first.Log();
}

}  // namespace
}  // namespace tarvik
