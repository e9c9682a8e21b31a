/*
 * Checks the server's start-up helpers without starting a server: reading the command line,
 * choosing headless mode and port, composing the banner and opening an application window. The
 * helpers take the surroundings they need as arguments, so a test hands in a flag set, an
 * environment value or a fake process starter and looks at what comes back. The window test also
 * redirects the logger's error output into a string and has to undo that before it ends.
 */
#include <gtest/gtest.h>

#include "cmd/server/startup.h"
#include "pkg/logger/logger.h"

using namespace tarvik;

// Reading stops at the first argument that is no flag: after "ignored" the --headless is not seen,
// so headless stays false while port is 9090. A refused command line gives no flags and status 2,
// a request for help gives no flags and status 0, and both carry the usage text.
TEST(ParseFlags, FormsOfTheThreeFlags) {
  struct Case {
    std::vector<std::string> args;
    int status;  // -1: parsed
    bool headless, noBrowser;
    int64_t port;
    // clang-format off
  } cases[] = {
      {{"s"}, -1, false, false, 0},
      {{"s", "--headless"}, -1, true, false, 0},
      {{"s", "-no-browser"}, -1, false, true, 0},
      {{"s", "--headless=false"}, -1, false, false, 0},
      {{"s", "--port", "8080"}, -1, false, false, 8080},
      {{"s", "-port=9090", "ignored", "--headless"}, -1, false, false, 9090},
      {{"s", "--port"}, 2, false, false, 0},
      {{"s", "--port=abc"}, 2, false, false, 0},
      {{"s", "--nope"}, 2, false, false, 0},
      {{"s", "--headless=maybe"}, 2, false, false, 0},
      {{"s", "--help"}, 0, false, false, 0},
      {{"s", "-h"}, 0, false, false, 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    auto out = server::ParseFlags(c.args);
    std::string what = c.args.size() > 1 ? c.args[1] : "(none)";
    if (c.status < 0) {
      ASSERT_TRUE(out.flags) << what;
      EXPECT_EQ(out.flags->headless, c.headless) << what;
      EXPECT_EQ(out.flags->no_browser, c.noBrowser) << what;
      EXPECT_EQ(out.flags->port, c.port) << what;
    } else {
      EXPECT_FALSE(out.flags) << what;
      EXPECT_EQ(out.exit_status, c.status) << what;
      EXPECT_NE(out.output.find("Override port HTTP server (contoh: --port 8080)"), std::string::npos) << what;
      EXPECT_NE(out.output.find("Alias untuk --headless"), std::string::npos);
    }
  }
}

TEST(Headless, FlagsThenExactEnvironmentValues) {
  server::Flags none, off;
  server::Flags on;
  on.headless = true;
  EXPECT_TRUE(server::IsHeadless(on, ""));
  EXPECT_TRUE(server::IsHeadless(none, "true"));
  EXPECT_TRUE(server::IsHeadless(off, "1"));
  // The environment value is compared exactly, so "TRUE" is not "true" and leaves the server with
  // its window.
  EXPECT_FALSE(server::IsHeadless(none, "TRUE"));
  EXPECT_FALSE(server::IsHeadless(none, "yes"));
  EXPECT_FALSE(server::IsHeadless(none, ""));
}

TEST(EffectivePort, FlagAboveZeroWins) {
  server::Flags f;
  EXPECT_EQ(server::EffectivePort(f, 44593), 44593);
  f.port = -1;
  EXPECT_EQ(server::EffectivePort(f, 44593), 44593);
  f.port = 8080;
  EXPECT_EQ(server::EffectivePort(f, 44593), 8080);
}

TEST(Banner, OneLanLinePerAddress) {
  auto lines = server::BannerLines(8080, {"192.168.1.5"});
  // One address gives five lines and an empty list four, so an address adds exactly one line.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], std::string(72, '='));
  EXPECT_EQ(lines[1], "🌟 TARVIK Server berhasil berjalan di port 8080!");
  EXPECT_EQ(lines[2], "🏠 Akses Komputer Lokal : http://localhost:8080");
  EXPECT_EQ(lines[3], "🌐 Akses Jaringan LAN  : http://192.168.1.5:8080 (Untuk semua user di kantor)");
  EXPECT_EQ(server::BannerLines(1, {}).size(), 4u);
}

namespace {
// Stands in for the system's process starter: it notes each attempt in order and reports success
// for `accept` alone. Of the arguments it keeps the first, which is why the expected firefox and
// rundll32 entries show no URL.
struct Recorder : osx::ProcessStarter {
  std::vector<std::string> tried;
  std::string accept;  // the one program that starts
  bool Start(const std::string& path, const std::vector<std::string>& args) override {
    tried.push_back(path + " " + args.front());
    return path == accept;
  }
  bool StartFromPath(const std::string& name, const std::vector<std::string>& args) override {
    tried.push_back("PATH:" + name + " " + args.front());
    return name == accept;
  }
};
}  // namespace

TEST(OpenAppWindow, TriesKnownPathsThenSearchPathThenUrlHandler) {
  std::string captured;
  logger::SetStderrForTest(&captured);
  Recorder rec;
  server::BrowserEnv env;
  // LocalAppData becomes "L" and another name such as X becomes "P-X", so a path built from a
  // different folder cannot equal `edge`.
  env.getenv = [](const std::string& n) { return n == "LocalAppData" ? std::string("L") : "P-" + n; };
  // Edge only under LocalAppData: found on its third path.
  std::string edge = "L/Microsoft/Edge/Application/msedge.exe";
  env.exists = [&](const std::string& p) { return p == edge; };
  env.starter = &rec;
  rec.accept = edge;
  server::OpenAppWindow("http://localhost:1", env);
  // A single attempt shows that paths failing `exists` are passed over without being handed to the
  // starter.
  ASSERT_EQ(rec.tried.size(), 1u);
  EXPECT_EQ(rec.tried[0], edge + " --app=http://localhost:1");
  EXPECT_NE(captured.find("🖥️  Membuka jendela aplikasi menggunakan Microsoft Edge"), std::string::npos);

  // Nothing anywhere: the search path in order, then rundll32.
  Recorder none;
  env.exists = [](const std::string&) { return false; };
  env.starter = &none;
  server::OpenAppWindow("http://x", env);
  std::vector<std::string> want = {"PATH:msedge.exe --app=http://x", "PATH:chrome.exe --app=http://x",
                                   "PATH:brave.exe --app=http://x", "PATH:firefox.exe --new-window",
                                   "PATH:rundll32 url.dll,FileProtocolHandler"};
  EXPECT_EQ(none.tried, want);
  EXPECT_NE(captured.find("🌐 Membuka di browser default Windows..."), std::string::npos);
  // The logger was given the address of a local string, so it must let go before the test returns.
  logger::SetStderrForTest(nullptr);
}
