#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "pkg/logger/logger.h"

using namespace tarvik;
namespace fs = std::filesystem;

// An empty home folder of the test's own; the writer's folder lies below it.
fs::path FreshHome(const std::string& name) {
  fs::path home = fs::temp_directory_path() / (name + "-" + std::to_string(getpid()));
  fs::remove_all(home);
  setenv("HOME", home.c_str(), 1);
  return home;
}

// One process-wide writer: the cases run in order in one test.
TEST(Logger, LinesReachTheFileAndTheLastLinesReadBack) {
  fs::path home = FreshHome("tarvik-log");
  std::string captured;
  logger::SetStderrForTest(&captured);

  EXPECT_EQ(logger::GetRecentLines(5).at(0).rfind("Belum ada catatan log di: ", 0), 0u);
  ASSERT_TRUE(logger::InitLogFile());
  EXPECT_EQ(logger::CurrentLogDir(), (home / "AppData" / "Local" / "TARVIK" / "logs").string());
  for (int i = 1; i <= 450; ++i) logger::Printf("✅ baris %d", i);
  EXPECT_NE(captured.find("✅ baris 450\n"), std::string::npos);

  auto lines = logger::GetRecentLines(0);  // 0 or less: 300
  ASSERT_EQ(lines.size(), 300u);
  EXPECT_NE(lines.front().find("baris 151"), std::string::npos);
  EXPECT_NE(lines.back().find("baris 450"), std::string::npos);
  // The date-and-time prefix: "YYYY/MM/DD HH:MM:SS ".
  EXPECT_EQ(lines.back()[4], '/');
  EXPECT_EQ(lines.back()[19], ' ');

  EXPECT_EQ(logger::ClearLogs(), "");
  EXPECT_TRUE(logger::GetRecentLines(10).empty());
  logger::Print("setelah kosong");
  EXPECT_EQ(logger::ClearLogs(), "");  // twice in a row
  logger::Print("lagi");
  lines = logger::GetRecentLines(10);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("lagi"), std::string::npos);

  // Carriage returns before line ends are dropped.
  std::ofstream(logger::CurrentLogPath(), std::ios::app) << "crlf line\r\n";
  EXPECT_EQ(logger::GetRecentLines(1).at(0), "crlf line");
  logger::SetStderrForTest(nullptr);
  fs::remove_all(home);
}

// The log names users, tables and typed statements: whatever the process's mask,
// its folder, file and archives are the server user's alone, also when the file
// is made again by emptying or rotation, or was made earlier under a wider mode.
TEST(Logger, TheFileIsTheServerUsersAlone) {
  fs::path home = FreshHome("tarvik-log-mode");
  std::string captured;
  logger::SetStderrForTest(&captured);
  const mode_t old_mask = umask(022);
  auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  const auto owner_rw = fs::perms::owner_read | fs::perms::owner_write;

  fs::path dir = home / "AppData" / "Local" / "TARVIK" / "logs";
  ASSERT_TRUE(logger::InitLogFile());
  fs::path file = logger::CurrentLogPath();
  logger::Print("baris pertama");
  EXPECT_EQ(mode(dir), fs::perms::owner_all);
  EXPECT_EQ(mode(file), owner_rw);

  fs::remove(file);
  EXPECT_EQ(logger::ClearLogs(), "");
  EXPECT_EQ(mode(file), owner_rw);

  // Past 5 MB the file rotates; the archive and the new file keep the mode.
  const std::string line(1000, 'x');
  for (int i = 0; i < 5300 && !fs::exists(file.string() + ".1"); ++i) logger::Print(line);
  ASSERT_TRUE(fs::exists(file.string() + ".1"));
  EXPECT_EQ(mode(file.string() + ".1"), owner_rw);
  EXPECT_EQ(mode(file), owner_rw);

  // A file and an archive left readable by an earlier version are narrowed at start.
  fs::permissions(file,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(file.string() + ".1", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  ASSERT_TRUE(logger::InitLogFile());
  EXPECT_EQ(mode(file), owner_rw);
  EXPECT_EQ(mode(file.string() + ".1"), owner_rw);

  umask(old_mask);
  logger::SetStderrForTest(nullptr);
  fs::remove_all(home);
}
