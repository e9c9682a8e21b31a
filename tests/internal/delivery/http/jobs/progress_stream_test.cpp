/*
 * Serves a job's progress as server-sent events over a real HTTP server and checks both ways such
 * a stream can end: the job is finished, or the client goes away. The tests share a progress store
 * with the route, which wraps the stream writer so that a flag is raised once the writer returns.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "pkg/logger/logger.h"
#include "pkg/progress/progress.h"
#include "tests/support/httptest.h"

namespace tarvik {
namespace {

using namespace std::chrono_literals;
using testsupport::TestServer;

// A stream route as the job modules mount it, which also tells when its worker
// is free again.
class ProgressStream : public ::testing::Test {
 protected:
  void SetUp() override {
    logger::SetStderrForTest(&logs_);
    srv_ = std::make_unique<TestServer>([&](http::Routes& api, http::Routes&) {
      api.Get("/jobs/{key}/stream", [&](http::Request& q, http::Response& r) {
        progress::StreamSSE(r, q, store_, q.Param("key"));
        // The writer has to be moved out before r.Stream installs the wrapper, which then runs it
        // and sets the flag after it.
        auto inner = std::move(r.stream);
        r.Stream(r.Header("Content-Type"), [this, inner](http::StreamWriter& w) {
          inner(w);
          finished_ = true;
        });
      });
    });
    auth_ = TestServer::Auth(srv_->UserToken());
  }
  void TearDown() override { logger::SetStderrForTest(nullptr); }

  std::string logs_;
  progress::Store store_;
  // Atomic because the server's thread sets it while the test's thread polls it.
  std::atomic<bool> finished_{false};
  std::unique_ptr<TestServer> srv_;
  http::Headers auth_;
};

TEST_F(ProgressStream, FinishedJobSendsOneEventAndEnds) {
  store_.Done("patch", "");
  auto r = srv_->Get("/api/jobs/patch/stream", auth_);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "text/event-stream");
  EXPECT_EQ(r.Header("Cache-Control"), "no-cache");
  EXPECT_EQ(r.body, "data: {\"status\":\"done\",\"progress\":100,\"message\":\"✅ Selesai\"}\n\n");
  EXPECT_TRUE(finished_);
}

TEST_F(ProgressStream, ClientThatLeavesFreesTheWorker) {
  // An unknown key streams "idle" for as long as the client stays.
  httplib::Client cli("127.0.0.1", srv_->Port());
  httplib::Headers headers;
  for (const auto& [k, v] : auth_) headers.emplace(k, v);
  int events = 0;
  // The receiver returns true for the first call (1 < 2) and false for the second (2 < 2), which
  // makes httplib abort the request.
  auto res = cli.Get("/api/jobs/unknown/stream", headers, [&](const char*, size_t) { return ++events < 2; });
  EXPECT_FALSE(res);  // the client cancelled
  EXPECT_EQ(events, 2);
  // The server notices the closed connection some time later, so this waits up to 500 x 10 ms = 5
  // s.
  for (int i = 0; i < 500 && !finished_; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(finished_);
}

}  // namespace
}  // namespace tarvik
