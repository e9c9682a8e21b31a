// The services start threads one way: database::WatchedThread and its forms
// (pkg/database/watched_threads.h). A bare std::thread, std::jthread or
// std::async runs without the job's statement watch, so a stop never reaches
// its statements and its failures never end the job "error".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

// Whether the code of `line` (its comment aside) starts or holds a bare thread.
// std::thread::hardware_concurrency and std::this_thread start none.
bool BareThread(const std::string& line) {
  static const std::regex kBare(R"re(\bstd::(thread|jthread|async)\b(?!::))re");
  const std::string code = line.substr(0, line.find("//"));
  return std::regex_search(code, kBare);
}

TEST(ThreadStarts, ServicesStartNoBareThread) {
  const fs::path root = TARVIK_SOURCE_DIR;
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(root / "internal/service")) {
    if (!e.is_regular_file()) continue;
    const std::string rel = fs::relative(e.path(), root).generic_string();
    ++files;
    std::ifstream in(e.path());
    std::string line;
    for (int n = 1; std::getline(in, line); ++n)
      if (BareThread(line))
        ADD_FAILURE() << rel << ":" << n << ": a bare thread escapes the job's stop and failure count; start it with "
                      << "database::WatchedThread, WatchedThreads (a pool), WatchedAsync or, for a thread outside any "
                      << "job, DetachedThread (pkg/database/watched_threads.h)\n  " << line;
  }
  // A moved tree would otherwise pass by reading nothing.
  EXPECT_GT(files, 0u);
}

// A detached thread outlives whatever started it and no stop reaches it: only
// the runs that end on their own, each in a file named here, start one.
TEST(ThreadStarts, DetachedThreadOnlyWhereListed) {
  const std::set<std::string> allowed = {
      "internal/service/report/job_runner.cpp",           // a job's run, which records its own end
      "internal/service/scheduler_service.cpp",           // a scheduler's task run
      "internal/service/maintenance/updater_service.cpp",  // a download and the restart after it
  };
  static const std::regex kDetached(R"re(\bDetachedThread\s*\()re");
  const fs::path root = TARVIK_SOURCE_DIR;
  std::set<std::string> seen;
  for (const char* dir : {"cmd", "config", "internal", "pkg"}) {
    for (const auto& e : fs::recursive_directory_iterator(root / dir)) {
      if (!e.is_regular_file()) continue;
      const std::string rel = fs::relative(e.path(), root).generic_string();
      if (rel == "pkg/database/watched_threads.h") continue;  // its definition
      std::ifstream in(e.path());
      std::string line;
      for (int n = 1; std::getline(in, line); ++n) {
        if (!std::regex_search(line.substr(0, line.find("//")), kDetached)) continue;
        seen.insert(rel);
        if (!allowed.contains(rel))
          ADD_FAILURE() << rel << ":" << n << ": a detached thread escapes every stop; run the work on a "
                        << "WatchedThread the caller joins, or add the file to this list with why its run ends on "
                        << "its own\n  " << line;
      }
    }
  }
  // A listed file that no longer starts one leaves the list.
  for (const auto& f : allowed) EXPECT_TRUE(seen.contains(f)) << f << " starts no detached thread any more";
}

TEST(ThreadStarts, BareThreadReadsTheCode) {
  struct Case {
    const char* line;
    bool bare;
  };
  const Case cases[] = {
      {"  std::thread t([&] { Run(); });", true},
      {"  std::vector<std::jthread> pool;", true},
      {"  auto f = std::async(std::launch::async, read);", true},
      {"  std::thread([this] { Loop(); }).detach();", true},
      {"  int n = std::thread::hardware_concurrency();", false},
      {"  std::this_thread::sleep_for(pause);", false},
      {"#include <thread>", false},
      {"  // a bare std::thread escapes the job's stop", false},
      {"  database::WatchedThreads pool(n, work);", false},
      {"  auto repaid = database::WatchedThread(read);", false},
  };
  for (const auto& c : cases) EXPECT_EQ(BareThread(c.line), c.bare) << c.line;
}

}  // namespace
}  // namespace tarvik
