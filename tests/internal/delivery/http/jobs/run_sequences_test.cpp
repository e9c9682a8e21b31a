// A run a browser drives form by form shows as going on between two forms
// only while that browser still follows it.
#include "internal/delivery/http/report/job_runs.h"

#include <gtest/gtest.h>

#include <thread>

namespace tarvik::http::report {
namespace {

using service::report::RunRecord;

std::vector<RunRecord> Ended(const std::string& code) {
  RunRecord r;
  r.code = code;
  r.started = std::chrono::system_clock::now();
  r.ended = r.started;
  r.state = {"done", 100, "selesai", "", ""};
  return {r};
}

TEST(RunSequences, PendingOnlyWhileTheDrivingBrowserReadsTheRuns) {
  RunSequences seq;
  const auto runs = Ended("03");
  const auto alive = std::chrono::milliseconds(300), grace = std::chrono::milliseconds(10000);
  auto pending = [&] {
    return seq.PendingOf("202401_0", runs, std::chrono::duration_cast<std::chrono::seconds>(grace), alive);
  };
  seq.Started("202401_0", "03", "09,16", "ana");
  ASSERT_TRUE(pending());
  EXPECT_EQ(pending()->next, "09");

  // The tab closed: nobody reads the runs for it, another user's reads do not count.
  std::this_thread::sleep_for(alive * 2);
  seq.Polled("202401_0", "budi");
  EXPECT_FALSE(pending());
  // The driving tab reads them again.
  seq.Polled("202401_0", "ana");
  EXPECT_TRUE(pending());
  // Another report's reads leave this one alone.
  std::this_thread::sleep_for(alive * 2);
  seq.Polled("202402_0", "ana");
  EXPECT_FALSE(pending());
}

}  // namespace
}  // namespace tarvik::http::report
