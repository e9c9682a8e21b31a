// The operating-system layer, on the system the test runs on: the same cases
// hold on Linux and, built for Windows, under Wine (where owner-only means an
// owner-only access list and a replaced executable is renamed aside).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "pkg/osx/files.h"
#include "pkg/osx/os.h"
#include "pkg/osx/socket.h"
#include "pkg/osx/stop.h"
#include "pkg/osx/zone.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

namespace fs = std::filesystem;
using namespace tarvik;

namespace {

// A scratch folder whose name holds non-ASCII letters, as a user folder such as
// C:\Users\Ñoño does.
class OsxFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = osx::PathText(osx::Path(osx::TempDir()) /
                          osx::Path(std::string("tarvik-osx-Ñoño-用户-") + info->name() + "-" +
                                    std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())));
    fs::create_directories(osx::Path(root_));
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(osx::Path(root_), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(osx::Path(root_), ec);
  }
  std::string In(const std::string& name) const { return osx::PathText(osx::Path(root_) / osx::Path(name)); }
  static std::string Read(const std::string& path) {
    std::string out;
    if (std::FILE* f = osx::OpenFile(path, "rb")) {
      char buf[256];
      for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
      std::fclose(f);
    }
    return out;
  }
  static bool Write(const std::string& path, const std::string& text) {
    std::FILE* f = osx::OpenFile(path, "wb");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
  }
  static bool Exists(const std::string& path) { return fs::exists(osx::Path(path)); }
  // Owner-only, where the system keeps access lists: Wine does not (it shows a
  // list made from the Unix mode whatever was set), so there it is not checked.
  static bool OwnerOnly(const std::string& path) {
#ifdef _WIN32
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) return true;
#endif
    return osx::IsOwnerOnly(path);
  }

  std::string root_;
};

TEST_F(OsxFiles, PathsKeepTheirUtf8Text) {
  const std::string name = "Laporan Ñoño 用户 ✓.txt";
  EXPECT_EQ(osx::PathText(osx::Path(name)), name);
  EXPECT_EQ(osx::PathText(osx::Path(root_) / osx::Path(name)), In(name));
  EXPECT_EQ(osx::PathText(osx::Path(In(name)).filename()), name);
#ifdef _WIN32
  EXPECT_EQ(osx::Path(name).native(), L"Laporan \u00d1o\u00f1o \u7528\u6237 \u2713.txt");
#endif
  // Text files keep their bytes: no line ending is translated on any system.
  const std::string text = "H|01|A\r\nD|02\nF|03\r\n";
  ASSERT_TRUE(Write(In(name), text));
  EXPECT_EQ(Read(In(name)), text);
  EXPECT_EQ(fs::file_size(osx::Path(In(name))), text.size());
}

TEST_F(OsxFiles, PrivateFolderIsMadeOrNarrowedToItsOwner) {
  struct Case {
    const char* name;
    bool exists_wide_open;
  };
  for (const Case& c : {Case{"made here", false}, Case{"there already, open to all", true}}) {
    const std::string dir = In(std::string("backups ") + c.name);
    if (c.exists_wide_open) {
      fs::create_directory(osx::Path(dir));
      fs::permissions(osx::Path(dir), fs::perms::all);
    }
    std::string why;
    EXPECT_EQ(osx::MakePrivateDir(dir, &why), osx::PrivateDir::kReady) << c.name << ": " << why;
    EXPECT_TRUE(OwnerOnly(dir)) << c.name;
    // Made inside it: private too.
    std::FILE* f = osx::CreatePrivateFile(osx::PathText(osx::Path(dir) / "a.kx9backup"));
    ASSERT_NE(f, nullptr) << c.name;
    std::fclose(f);
    EXPECT_TRUE(OwnerOnly(osx::PathText(osx::Path(dir) / "a.kx9backup"))) << c.name;
  }
}

TEST_F(OsxFiles, PrivateFolderRefusesWhatIsNoFolderOfItsOwn) {
  ASSERT_TRUE(Write(In("a file"), "x"));
  for (const char* name : {"a file", "missing parent/backups"}) {
    std::string why;
    EXPECT_EQ(osx::MakePrivateDir(In(name), &why), osx::PrivateDir::kCannotCreate) << name;
    EXPECT_FALSE(why.empty()) << name;
  }
  EXPECT_EQ(Read(In("a file")), "x");

  fs::create_directory(osx::Path(In("real")));
  std::error_code ec;
  fs::create_directory_symlink(osx::Path(In("real")), osx::Path(In("link")), ec);
  if (ec) GTEST_SKIP() << "links cannot be made here: " << ec.message();
  EXPECT_EQ(osx::MakePrivateDir(In("link")), osx::PrivateDir::kNotOwn);
}

TEST_F(OsxFiles, PrivateFileIsNewAndTheOwnersAlone) {
  const std::string path = In("dbpelaporan-full-1.kx9backup");
  std::FILE* f = osx::CreatePrivateFile(path);
  ASSERT_NE(f, nullptr);
  EXPECT_GE(std::fputs("isi", f), 0);
  std::fclose(f);
  EXPECT_TRUE(OwnerOnly(path));
  // Never an existing file, nor what a link points at.
  EXPECT_EQ(osx::CreatePrivateFile(path), nullptr);
  ASSERT_TRUE(Write(In("target"), "keep"));
  std::error_code ec;
  fs::create_symlink(osx::Path(In("target")), osx::Path(In("planted")), ec);
  if (!ec) {
    EXPECT_EQ(osx::CreatePrivateFile(In("planted")), nullptr);
    EXPECT_EQ(Read(In("target")), "keep");
  }
}

TEST_F(OsxFiles, NewFileIsNeverAnExistingOne) {
  const std::string path = In("lapbul_1700000000000.xlsx");
  std::FILE* f = osx::CreateNewFile(path);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(osx::CreateNewFile(path), nullptr);
}

TEST_F(OsxFiles, UniquePrivateFilesNeverMeet) {
  std::set<std::string> names;
  for (int i = 0; i < 5; ++i) {
    std::string path;
    std::FILE* f = osx::CreateUniquePrivateFile(root_, "upload-", &path);
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(osx::PathText(osx::Path(path).filename()).starts_with("upload-")) << path;
    EXPECT_EQ(osx::PathText(osx::Path(path).parent_path()), root_);
    EXPECT_TRUE(OwnerOnly(path)) << path;
    names.insert(path);
  }
  EXPECT_EQ(names.size(), 5u);
  std::string none;
  EXPECT_EQ(osx::CreateUniquePrivateFile(In("missing"), "upload-", &none), nullptr);
}

TEST_F(OsxFiles, WideOpenFileIsNarrowedToItsOwner) {
  const std::string path = In("config.json");
  ASSERT_TRUE(Write(path, "{}"));
  fs::permissions(osx::Path(path), fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read,
                  fs::perm_options::add);
  ASSERT_TRUE(osx::RestrictToOwner(path));
  EXPECT_TRUE(OwnerOnly(path));
  EXPECT_EQ(Read(path), "{}");
}

TEST_F(OsxFiles, ReplacedExecutableTakesTheNewFileAndKeepsTheOld) {
  const std::string exe = In("tarvik-server.exe"), fresh = exe + ".download";
  ASSERT_TRUE(Write(exe, "versi lama"));
  ASSERT_TRUE(Write(fresh, "versi baru"));
  ASSERT_EQ(osx::ReplaceExecutable(exe, fresh), "");
  EXPECT_EQ(Read(exe), "versi baru");
  EXPECT_EQ(Read(exe + ".bak"), "versi lama");
  EXPECT_FALSE(Exists(fresh));
  if (osx::kWindows) {
    // The running file was renamed aside; the next start removes it.
    EXPECT_EQ(Read(exe + ".old"), "versi lama");
    osx::RemoveReplacedExecutable(exe);
    for (int i = 0; i < 100 && Exists(exe + ".old"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(Exists(exe + ".old"));
  } else {
    EXPECT_FALSE(Exists(exe + ".old"));
  }
  EXPECT_EQ(Read(exe), "versi baru");
}

TEST_F(OsxFiles, FailedReplaceLeavesTheExecutableAsItWas) {
  const std::string exe = In("tarvik-server.exe");
  ASSERT_TRUE(Write(exe, "versi lama"));
  EXPECT_NE(osx::ReplaceExecutable(exe, In("nothing downloaded")), "");
  EXPECT_EQ(Read(exe), "versi lama");
}

TEST_F(OsxFiles, FolderWritableAnswersForTheProgramsFolder) {
  EXPECT_TRUE(osx::FolderWritable(root_));
  EXPECT_FALSE(osx::FolderWritable(In("missing")));
  const std::string locked = In("Program Files");
  fs::create_directory(osx::Path(locked));
  fs::permissions(osx::Path(locked), fs::perms::owner_read | fs::perms::owner_exec);
  if (std::FILE* f = osx::OpenFile(osx::PathText(osx::Path(locked) / "probe"), "wb")) {
    std::fclose(f);
    GTEST_SKIP() << "this user writes into read-only folders (administrator)";
  }
  EXPECT_FALSE(osx::FolderWritable(locked));
  EXPECT_TRUE(fs::is_empty(osx::Path(locked)));
}

TEST(OsxZone, JakartaIsUtcPlusSevenSince1964) {
  using namespace std::chrono;
  struct Case {
    const char* name;
    sys_seconds utc;
    bool by_rule;
  };
  auto at = [](int y, unsigned mo, unsigned d, int h, int mi) {
    return sys_days{year{y} / mo / d} + hours(h) + minutes(mi);
  };
  const std::vector<Case> cases = {
      {"first moment of 1964 in Jakarta", at(1963, 12, 31, 16, 30), true},
      {"a moment before it", at(1963, 12, 31, 16, 29), false},
      {"the demo bank's month", at(2024, 2, 29, 23, 59), true},
      {"mid-year, where other zones save daylight", at(2026, 7, 1, 12, 0), true},
      {"year end", at(2026, 12, 31, 17, 0), true},
  };
  for (const auto& c : cases) {
    auto rule = osx::JakartaOffsetByRule(c.utc);
    EXPECT_EQ(rule.has_value(), c.by_rule) << c.name;
    if (c.by_rule) {
      EXPECT_EQ(*rule, hours(7)) << c.name;
      // The zone database, where the machine has one, says the same.
      EXPECT_EQ(osx::JakartaOffset(c.utc), rule) << c.name;
    }
  }
}

// Times shown or put in file names are Jakarta's wall clock, whatever the
// machine's own zone: an instant late in the UTC day is the next day in WIB.
TEST(OsxZone, FormatsJakartasWallClock) {
  using namespace std::chrono;
  auto at = [](int y, unsigned mo, unsigned d, int h, int mi, int s) {
    return sys_days{year{y} / mo / d} + hours(h) + minutes(mi) + seconds(s);
  };
  struct Case {
    const char* name;
    sys_seconds utc;
    const char* format;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"a ZIP stamp at 01:54 UTC", at(2026, 12, 18, 1, 54, 31), "%Y%m%d_%H%M%S", "20261218_085431"},
      {"late in the UTC day is the next day", at(2024, 2, 29, 20, 0, 0), "%Y-%m-%d %H:%M", "2024-03-01 03:00"},
      {"the year turns seven hours early", at(2025, 12, 31, 17, 0, 0), "%Y/%m/%d %H:%M:%S", "2026/01/01 00:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(osx::FormatJakarta(c.utc, c.format), c.want) << c.name;
  EXPECT_EQ(osx::kJakartaZone, "WIB");
}

TEST(OsxSockets, SecondListenerOnATakenPortIsRefused) {
  std::string err;
  osx::Socket first = osx::Listen("127.0.0.1", 0, &err);
  ASSERT_NE(first, osx::kNoSocket) << err;
  int port = osx::LocalPort(first);
  EXPECT_GT(port, 0);
  osx::Socket second = osx::Listen("127.0.0.1", port, &err);
  EXPECT_EQ(second, osx::kNoSocket);
  EXPECT_FALSE(err.empty());
  if (second != osx::kNoSocket) osx::CloseSocket(second);
  osx::Accepted none;
  EXPECT_EQ(osx::Accept(first, &none), osx::AcceptResult::kNoneWaiting);
  osx::CloseSocket(first);
}

// A connection is taken by a listener, and refused quickly where none listens
// (the start-up's check whether the server already runs waits on it).
TEST(OsxSockets, ConnectReachesAListenerAndNothingElse) {
  std::string err;
  osx::Socket listener = osx::Listen("127.0.0.1", 0, &err);
  ASSERT_NE(listener, osx::kNoSocket) << err;
  const int port = osx::LocalPort(listener);
  osx::Socket c = osx::Connect("127.0.0.1", port, 2000, &err);
  ASSERT_NE(c, osx::kNoSocket) << err;
  osx::PollItem waiting{listener, osx::kPollIn, 0};
  EXPECT_EQ(osx::Poll(waiting, 2000), 1);
  osx::Accepted in;
  EXPECT_EQ(osx::Accept(listener, &in), osx::AcceptResult::kAccepted);
  EXPECT_EQ(in.local_port, port);
  osx::CloseSocket(in.s);
  osx::CloseSocket(c);
  osx::CloseSocket(listener);

  const auto start = std::chrono::steady_clock::now();
  err.clear();
  EXPECT_EQ(osx::Connect("127.0.0.1", port, 5000, &err), osx::kNoSocket);
  EXPECT_FALSE(err.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST(OsxSockets, WakerWakesAPoll) {
  osx::Waker w;
  std::string err;
  ASSERT_TRUE(w.Open(&err)) << err;
  osx::PollItem item{w.ReadSide(), osx::kPollIn, 0};
  EXPECT_EQ(osx::Poll(item, 0), 0);
  std::thread([&w] { w.Wake(); }).join();
  EXPECT_EQ(osx::Poll(item, 5000), 1);
  EXPECT_TRUE(item.revents & osx::kPollIn);
  w.Drain();
  EXPECT_EQ(osx::Poll(item, 0), 0);
}

TEST(OsxSystem, LanAddressesLeaveLoopbackOut) {
  for (const auto& ip : osx::LocalIPv4Addresses()) {
    EXPECT_FALSE(ip.starts_with("127.")) << ip;
    EXPECT_EQ(std::count(ip.begin(), ip.end(), '.'), 3) << ip;
  }
}

// The test program is a console program: it shows no message boxes.
TEST(OsxSystem, AConsoleProgramIsNotWindowed) {
  EXPECT_FALSE(osx::Windowed());
  osx::ShowMessage("TARVIK", "tidak tampil", true);  // returns at once: no box to close
}

// A large request's blocks, freed, go back to the system: small blocks still held
// between them keep the heap from shrinking by itself, so only the hand-back
// can return them.
TEST(OsxSystem, FreedMemoryGoesBackToTheSystem) {
  constexpr size_t kBlock = 60000, kBlocks = 1100;  // about 64 MiB, below the mapping threshold
  osx::ReturnFreeMemory();
  const int64_t before = osx::ResidentBytes();
  ASSERT_GT(before, 0);
  std::vector<char*> blocks, pins;
  blocks.reserve(kBlocks);
  pins.reserve(kBlocks);
  for (size_t i = 0; i < kBlocks; ++i) {
    char* p = static_cast<char*>(std::malloc(kBlock));
    char* pin = static_cast<char*>(std::malloc(64));
    ASSERT_TRUE(p != nullptr && pin != nullptr);
    std::memset(p, 1, kBlock);
    std::memset(pin, 1, 64);
    blocks.push_back(p);
    pins.push_back(pin);
  }
  const int64_t peak = osx::ResidentBytes();
  EXPECT_GT(peak, before + (int64_t(48) << 20));
  for (char* p : blocks) std::free(p);
  osx::ReturnFreeMemory();
  const int64_t after = osx::ResidentBytes();
  // glibc's trim gives back nearly all of it. Windows' heaps (under Wine: 18 MiB
  // before, 81 at the peak, 50 after) keep the segments the small blocks pin, so
  // there the bound is the burst's return to within a few tens of MiB.
  const int64_t kept = osx::kWindows ? (int64_t(40) << 20) : (int64_t(16) << 20);
  EXPECT_LT(after, before + kept) << "before " << (before >> 20) << " MiB, peak " << (peak >> 20) << " MiB, after "
                                  << (after >> 20) << " MiB";
  EXPECT_LT(after, peak - (int64_t(16) << 20)) << "nothing of the burst came back";
  for (char* p : pins) std::free(p);
}

// The C runtime's stream limit is raised where it has one of its own.
TEST(OsxSystem, StreamLimitIsRaisedWhereTheRuntimeHasOne) {
  const int limit = osx::RaiseStreamLimit();
  if (osx::kWindows)
    EXPECT_GE(limit, 2048);
  else
    EXPECT_EQ(limit, -1);
}

TEST(OsxSystem, PlatformKeyNamesThisBuild) {
  const std::string key = std::string(osx::kSystemName) + "-" + osx::kArchitectureName;
  EXPECT_EQ(key, osx::kWindows ? "windows-amd64" : "linux-amd64");
}

// Work is split by the processors the process is given, not by the machine's.
TEST(OsxSystem, UsableProcessorsFollowTheAffinity) {
  const int all = osx::UsableProcessors();
  EXPECT_GE(all, 1);
  EXPECT_LE(all, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
#ifdef _WIN32
  DWORD_PTR was = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &was, &system));
  if (!SetProcessAffinityMask(GetCurrentProcess(), was & (~was + 1))) GTEST_SKIP() << "affinity cannot be set here";
  EXPECT_EQ(osx::UsableProcessors(), 1);
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), was));
#else
  cpu_set_t was, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof was, &was), 0);
  CPU_ZERO(&one);
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &was)) {
      CPU_SET(c, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(osx::UsableProcessors(), 1);
  ASSERT_EQ(sched_setaffinity(0, sizeof was, &was), 0);
#endif
  EXPECT_EQ(osx::UsableProcessors(), all);
}

TEST(OsxSystem, FoldersAreKnown) {
  auto home = osx::HomeDir();
  ASSERT_TRUE(home.has_value());
  EXPECT_TRUE(fs::is_directory(osx::Path(*home))) << *home;
  EXPECT_TRUE(fs::is_directory(osx::Path(osx::TempDir()))) << osx::TempDir();
  auto exe = osx::ExecutablePath();
  ASSERT_TRUE(exe.has_value());
  EXPECT_TRUE(osx::FileExists(*exe)) << *exe;
}

// Last in this binary's order on purpose: once listening, a stop request no
// longer ends the test process.
TEST(OsxStop, SystemRequestTakesTheCleanStop) {
  ASSERT_TRUE(osx::ListenForStop());
  EXPECT_FALSE(osx::StopRequested());
#ifdef _WIN32
  // `taskkill` without /F closes a program's top-level windows (never a
  // message-only one); the window is there once listening starts, and hidden.
  HWND w = FindWindowW(osx::kStopWindowClass, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(IsWindowVisible(w));
  SendMessageW(w, WM_CLOSE, 0, 0);
#else
  std::raise(SIGTERM);
#endif
  EXPECT_TRUE(osx::StopRequested());
  osx::StopFinished();
}

}  // namespace
