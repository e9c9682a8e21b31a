#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "pkg/logger/logger.h"

using namespace tarvik;
namespace fs = std::filesystem;

// One process-wide writer: the cases run in order in one test.
TEST(Logger, LinesReachTheFileAndTheLastLinesReadBack) {
  fs::path home = fs::temp_directory_path() / ("tarvik-log-" + std::to_string(getpid()));
  fs::remove_all(home);
  setenv("HOME", home.c_str(), 1);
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
