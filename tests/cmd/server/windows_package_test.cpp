// The Windows package's server programs as Windows sees them before running
// them: the one a double-click starts is windowed (no console window whose
// closing would stop the server for everyone), its twin is a console program.
#include <cstdint>
#include <filesystem>
#include <fstream>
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

}  // namespace
}  // namespace tarvik
