/*
 * Tests the progress states that jobs leave under a key, and the event stream that reports them to
 * a client. Jobs change a Store through Init, Update, Done, Error and Stop; readers take the state
 * with Get, as JSON with Marshal, or through StreamSSE. StreamSSE only fills in the response:
 * events flow once the test calls the response's stream with a client, here a fake that records
 * them. Log lines are captured in a string, so a test can also check what each change logged.
 */
#include "pkg/progress/progress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pkg/httpapi/api.h"
#include "pkg/logger/logger.h"

namespace tarvik::progress {
namespace {

using ::testing::HasSubstr;

// Captures the logger's lines for one test.
class LogCapture {
 public:
  // The logger writes into this object's string, so the destructor must detach it before the
  // string is gone.
  LogCapture() { logger::SetStderrForTest(&text_); }
  ~LogCapture() { logger::SetStderrForTest(nullptr); }
  // Empties the buffer as it returns it, so each call yields only the lines logged since the last
  // one.
  std::string Take() { return std::exchange(text_, {}); }

 private:
  std::string text_;
};

TEST(ProgressStore, UnknownKeyReadsIdleWithoutPhaseOrTable) {
  Store store;
  ProgressState s = store.Get("never");
  EXPECT_EQ(s.status, "idle");
  EXPECT_EQ(s.progress, 0);
  EXPECT_EQ(s.message, "Idle");
  EXPECT_FALSE(store.IsRunning("never"));
  // The whole text is compared, so the order of the fields counts too.
  EXPECT_EQ(Marshal(s), R"({"status":"idle","progress":0,"message":"Idle"})");
  nlohmann::json j = ToJSON(s);
  EXPECT_FALSE(j.contains("phase"));
  EXPECT_FALSE(j.contains("table"));
}

TEST(ProgressStore, EmptyMessagesGetTheirDefaults) {
  struct Case {
    const char* name;
    void (*op)(Store&);
    const char* status;
    int64_t progress;
    const char* message;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"init", [](Store& s) { s.Init("k", ""); }, "processing", 0, "🚀 Memulai proses..."},
      {"init given", [](Store& s) { s.Init("k", "mulai"); }, "processing", 0, "mulai"},
      {"done", [](Store& s) { s.Done("k", ""); }, "done", 100, "✅ Selesai"},
      {"stop", [](Store& s) { s.Stop("k", ""); }, "stopped", 100, "🛑 Dihentikan pengguna"},
      {"error keeps empty", [](Store& s) { s.Error("k", ""); }, "error", 100, ""},
      {"error given", [](Store& s) { s.Error("k", "rusak"); }, "error", 100, "rusak"},
  };
  // clang-format on
  LogCapture logs;
  for (const auto& c : cases) {
    Store store;
    // Starting from 40% shows that the 0 or 100 expected afterwards was set by the operation
    // itself and not left from a new store.
    store.Update("k", "processing", 40, "setengah");
    c.op(store);
    ProgressState s = store.Get("k");
    EXPECT_EQ(s.status, c.status) << c.name;
    EXPECT_EQ(s.progress, c.progress) << c.name;
    EXPECT_EQ(s.message, c.message) << c.name;
  }
}

// All steps share one store and key, so each is judged against the state the step before it left.
// The first step's -5 is stored as 0; the second sends 0 with the same message, so nothing changed
// and no line is logged. A new percentage or a new message alone is enough for a line. A message
// with ERROR or GAGAL logs as an error even when the status is done, and the status is matched
// exactly: "Done" gets the plain progress line.
TEST(ProgressStore, UpdateLogsByTheFirstMatchingRule) {
  struct Step {
    const char* status;
    int64_t percent;
    const char* message;
    const char* stored_status;
    int64_t stored_percent;
    const char* logged;  // empty: no line
  };
  // clang-format off
  const std::vector<Step> steps = {
      {"processing", -5, "mulai", "processing", 0, "⏳ [PROSES UPDATEDATA] 0% - mulai"},
      {"processing", 0, "mulai", "processing", 0, ""},
      {"processing", 10, "mulai", "processing", 10, "⏳ [PROSES UPDATEDATA] 10% - mulai"},
      {"processing", 10, "lanjut", "processing", 10, "⏳ [PROSES UPDATEDATA] 10% - lanjut"},
      {"processing", 250, "lanjut", "processing", 100, "⏳ [PROSES UPDATEDATA] 100% - lanjut"},
      {"processing", 20, "Koneksi ERROR sebentar", "processing", 20,
       "❌ [PROSES UPDATEDATA] ERROR (20%): Koneksi ERROR sebentar"},
      {"done", 100, "Sebagian GAGAL", "done", 100, "❌ [PROSES UPDATEDATA] ERROR (100%): Sebagian GAGAL"},
      {"done", 100, "beres", "done", 100, "✅ [PROSES UPDATEDATA] SELESAI (100%): beres"},
      {"stopped", 30, "berhenti", "stopped", 30, "🛑 [PROSES UPDATEDATA] DIHENTIKAN: berhenti"},
      {"Done", 100, "beres", "Done", 100, "⏳ [PROSES UPDATEDATA] 100% - beres"},
  };
  // clang-format on
  Store store;
  LogCapture logs;
  for (const auto& st : steps) {
    // Written with blanks and capitals, read back below as "updatedata"; the log shows the same
    // key trimmed and in capitals.
    store.Update("  UpdateData ", st.status, st.percent, st.message);
    ProgressState s = store.Get("updatedata");
    EXPECT_EQ(s.status, st.stored_status) << st.message;
    EXPECT_EQ(s.progress, st.stored_percent) << st.message;
    std::string line = logs.Take();
    if (*st.logged) {
      EXPECT_THAT(line, HasSubstr(st.logged)) << st.message;
      EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << st.message;
    } else {
      EXPECT_EQ(line, "") << st.message;
    }
  }
}

TEST(ProgressStore, KeysDifferingInCaseAndBlanksShareOneState) {
  Store store;
  LogCapture logs;
  store.Init(" LapBul06 ", "");
  EXPECT_THAT(logs.Take(), HasSubstr("🚀 [PROSES LAPBUL06] DIMULAI: 🚀 Memulai proses..."));
  EXPECT_TRUE(store.IsRunning("lapbul06"));
  store.Done("LAPBUL06", "");
  EXPECT_FALSE(store.IsRunning("lapbul06"));
  // The ended state stays until the key starts again.
  EXPECT_EQ(store.Get("lapbul06").status, "done");
  // The second read would fail if reading a finished state also removed it.
  EXPECT_EQ(store.Get("lapbul06").status, "done");
  store.Init("lapbul06", "lagi");
  EXPECT_EQ(store.Get("LAPBUL06").message, "lagi");
}

TEST(ProgressStore, SharedStoresAreSeparate) {
  LogCapture logs;
  OboxStore().Init("a01", "");
  EXPECT_TRUE(OboxStore().IsRunning("a01"));
  EXPECT_EQ(ScvStore().Get("a01").status, "idle");
  EXPECT_EQ(PatchStore().Get("a01").status, "idle");
  // The shared store outlives this test, so the key is cleared to leave no running job behind.
  OboxStore().Clear("a01");
  EXPECT_EQ(OboxStore().Get("a01").status, "idle");
}

TEST(ProgressStore, MarshalEscapesMarkupAndKeepsPhaseAndTable) {
  ProgressState s{.status = "processing", .progress = 5, .message = "<b>&", .phase = "p", .table = "t"};
  EXPECT_EQ(Marshal(s),
            R"({"status":"processing","progress":5,"message":"\u003cb\u003e\u0026","phase":"p","table":"t"})");
}

// A client that stays for a number of events, or leaves on demand.
class FakeClient : public http::StreamWriter {
 public:
  // A negative count means the client stays until gone is set.
  explicit FakeClient(int leave_after_events = -1) : leave_after_(leave_after_events) {}
  bool Write(std::string_view data) override {
    // A write after the client has left fails and records nothing, so events holds only what was
    // delivered.
    if (!ClientAlive()) return false;
    events.emplace_back(data);
    return true;
  }
  bool ClientAlive() override {
    if (gone) return false;
    // With a limit of 2 the client is alive at 0 and 1 events and gone at 2.
    return leave_after_ < 0 || static_cast<int>(events.size()) < leave_after_;
  }
  std::vector<std::string> events;
  std::atomic<bool> gone{false};

 private:
  int leave_after_;
};

TEST(StreamSSE, SetsEventStreamHeaders) {
  Store store;
  http::Request req;
  http::Response res;
  // An earlier value must be replaced, not kept or joined by a second one: the lookups below
  // expect a single header, found whatever its case, with no-cache.
  res.headers.emplace("Cache-Control", "no-store");
  StreamSSE(res, req, store, "x");
  EXPECT_EQ(res.status, 200);
  ASSERT_TRUE(res.stream);
  EXPECT_EQ(res.headers.count("Cache-Control"), 1u);
  EXPECT_EQ(res.headers.find("cache-control")->second, "no-cache");
  EXPECT_EQ(res.headers.find("content-type")->second, "text/event-stream");
  EXPECT_EQ(res.headers.find("access-control-allow-origin")->second, "*");
}

TEST(StreamSSE, FinishedJobSendsOneEventAndEnds) {
  LogCapture logs;
  const std::vector<std::pair<const char*, void (*)(Store&)>> endings = {
      {"done", [](Store& s) { s.Done("job", ""); }},
      {"error", [](Store& s) { s.Error("job", "Gagal"); }},
      {"stopped", [](Store& s) { s.Stop("job", ""); }},
  };
  for (const auto& [status, end] : endings) {
    Store store;
    end(store);
    http::Request req;
    http::Response res;
    // The blanks and capitals check that the stream finds the same state as the key "job".
    StreamSSE(res, req, store, " JOB ");
    FakeClient client;
    res.stream(client);
    // A client that connects after the end still gets the final state once, then the stream closes
    // by itself.
    ASSERT_EQ(client.events.size(), 1u) << status;
    // The blank line after the data ends an event in the event-stream format.
    EXPECT_EQ(client.events[0], "data: " + Marshal(store.Get("job")) + "\n\n") << status;
  }
}

TEST(StreamSSE, RunningJobStreamsUntilItEnds) {
  LogCapture logs;
  Store store;
  store.Init("job", "");
  http::Request req;
  http::Response res;
  StreamSSE(res, req, store, "job");
  // The job ends once the client has seen two running events.
  class EndingClient : public FakeClient {
   public:
    explicit EndingClient(Store& s) : store_(s) {}
    bool Write(std::string_view data) override {
      bool ok = FakeClient::Write(data);
      // The event is recorded first, so the size is 2 only during the second write and Done runs
      // once. The stream must then read the store again to send the third event.
      if (events.size() == 2) store_.Done("job", "");
      return ok;
    }
    Store& store_;
  } client(store);
  res.stream(client);
  ASSERT_EQ(client.events.size(), 3u);
  EXPECT_THAT(client.events[0], HasSubstr(R"("status":"processing")"));
  EXPECT_THAT(client.events[2], HasSubstr(R"("status":"done")"));
}

TEST(StreamSSE, ClientThatLeavesEndsTheStreamWithoutWriting) {
  Store store;  // unknown key: idle forever
  http::Request req;
  http::Response res;
  StreamSSE(res, req, store, "nothing");
  // Idle is not an ending, so here the stream stops only because the client leaves.
  FakeClient client(2);
  res.stream(client);
  EXPECT_EQ(client.events.size(), 2u);
  EXPECT_THAT(client.events[1], HasSubstr(R"("status":"idle")"));

  FakeClient gone;
  gone.gone = true;
  // The same stream function runs again for another client; this one left before the start, so not
  // even a first event is written.
  res.stream(gone);
  EXPECT_TRUE(gone.events.empty());
}

TEST(StreamSSE, PassedDeadlineEndsTheStream) {
  Store store;
  http::Request req;
  // Already past when streaming starts, so the deadline has to be checked before the first event
  // is sent.
  req.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  http::Response res;
  StreamSSE(res, req, store, "nothing");
  FakeClient client;
  res.stream(client);
  EXPECT_TRUE(client.events.empty());
}

}  // namespace
}  // namespace tarvik::progress
