// The Windows package's server programs as Windows sees them before running
// them: the one a double-click starts is windowed (no console window whose
// closing would stop the server for everyone), its twin is a console program.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/windows_server.h"

namespace fs = std::filesystem;

namespace tarvik {
namespace {

constexpr uint16_t kWindowsGui = 2, kWindowsCui = 3;

// The Subsystem field of a PE executable's optional header; 0 when the file is
// no PE executable. The PE header's offset is at 0x3C; after its 4-byte
// signature and the 20-byte file header, Subsystem is at 68 in the optional
// header (the same in PE32 and PE32+).
uint16_t Subsystem(const fs::path& exe) {
  std::ifstream in(exe, std::ios::binary);
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
  auto at32 = [&](size_t i) {
    return i + 4 <= b.size() ? b[i] | b[i + 1] << 8 | b[i + 2] << 16 | uint32_t(b[i + 3]) << 24 : 0u;
  };
  if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z') return 0;
  const size_t pe = at32(0x3C);
  if (pe + 24 + 70 > b.size() || b[pe] != 'P' || b[pe + 1] != 'E' || b[pe + 2] != 0 || b[pe + 3] != 0) return 0;
  const size_t field = pe + 4 + 20 + 68;
  return static_cast<uint16_t>(b[field] | b[field + 1] << 8);
}

TEST(WindowsPackage, ServerIsWindowedAndItsTwinAConsoleProgram) {
  auto build = testsupport::WindowsBuild();
  if (!build) GTEST_SKIP() << "TARVIK_WINDOWS_BUILD names no Windows build (the test command sets it)";
  struct Case {
    const char* program;
    uint16_t subsystem;
  };
  for (const Case& c : {Case{testsupport::kWindowedServer, kWindowsGui}, Case{testsupport::kConsoleServer, kWindowsCui},
                        Case{"tarvik-demobank.exe", kWindowsCui}}) {
    EXPECT_EQ(Subsystem(*build / c.program), c.subsystem) << c.program;
  }
}

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The package carries the licence text of every library in it, and its
// BACA-SAYA tells the bank's IT person what Windows asks on the first start.
TEST(WindowsPackage, ShipsTheLicencesOfItsLibrariesAndSaysWhatWindowsAsks) {
  auto build = testsupport::WindowsBuild();
  if (!build) GTEST_SKIP() << "TARVIK_WINDOWS_BUILD names no Windows build (the test command sets it)";
  struct Case {
    const char* file;
    const char* says;
  };
  // clang-format off
  for (const Case& c : {Case{"mariadb.txt", "GNU LESSER GENERAL PUBLIC LICENSE"}, Case{"curl.txt", "curl"},
                        Case{"openssl.txt", "Apache License"}, Case{"libxlsxwriter.txt", "libxlsxwriter"},
                        Case{"libzip.txt", "libzip"}, Case{"expat.txt", "expat"}, Case{"re2.txt", "RE2"},
                        Case{"cpp-httplib.txt", "httplib"}, Case{"nlohmann-json3.txt", "MIT"},
                        Case{"howardhinnant-date.txt", "date"}, Case{"libz-mingw-w64-dev.txt", "zlib"},
                        Case{"g++-mingw-w64-x86-64-posix.txt", "GCC RUNTIME LIBRARY EXCEPTION"},
                        Case{"mingw-w64-x86-64-dev.txt", "mingw-w64"},
                        Case{"antarmuka-web.txt", "==== react 18"},
                        Case{"libxlsxwriter.txt", "==== MPL-2.0 ===="}}) {
    // clang-format on
    const std::string text = Read(*build / "LISENSI" / c.file);
    EXPECT_NE(text.find(c.says), std::string::npos) << c.file << " lacks " << c.says;
  }
  // Every common licence a text names ("… in /usr/share/common-licenses/MPL-2.0.") is in it, under its heading.
  static const std::regex kNamed(R"re(/usr/share/common-licenses/([A-Za-z0-9.+_-]*[A-Za-z0-9+_-]))re");
  for (const auto& e : std::filesystem::directory_iterator(*build / "LISENSI")) {
    const std::string text = Read(e.path());
    for (std::sregex_iterator it(text.begin(), text.end(), kNamed), end; it != end; ++it)
      EXPECT_NE(text.find("==== " + (*it)[1].str() + " ===="), std::string::npos)
          << e.path().filename() << " names " << (*it)[1].str() << " without carrying its text";
  }
  const std::string web = Read(*build / "LISENSI" / "antarmuka-web.txt");
  for (const char* package : {"==== @mantine/core ", "==== @tanstack/react-query ", "==== lucide-react "})
    EXPECT_NE(web.find(package), std::string::npos) << package;
  const std::string readme = Read(*build / "BACA-SAYA.txt");
  for (const char* topic : {"SmartScreen", "Windows Defender Firewall", "Backup:", "LISENSI", "sudah berjalan",
                            "%USERPROFILE%\\.tarvik-backend\\setup-code.txt", "bprlavo_pelaporan"})
    EXPECT_NE(readme.find(topic), std::string::npos) << "BACA-SAYA.txt says nothing of " << topic;
}

}  // namespace
}  // namespace tarvik
