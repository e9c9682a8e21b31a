/*
 * Keeps the latest state of long-running jobs in memory and streams it to browsers as server-sent
 * events. Jobs write through Init, Update, Done, Error and Stop, each replacing the whole entry
 * under its normalized key; readers get a copy from Get. StreamSSE does not wait for changes: it
 * samples the store at a fixed pace until the status is final, the client leaves or the request's
 * deadline passes. Writers take the store's lock exclusively and Get shares it, so a reader never
 * sees a half-written state.
 */
#include "pkg/progress/progress.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "pkg/httpapi/api.h"
#include "pkg/logger/logger.h"
#include "pkg/text/text.h"

namespace tarvik::progress {
namespace {

constexpr auto kTick = std::chrono::milliseconds(500);
// How often a waiting stream looks at its client, so a closed tab frees the
// worker well before the next event would have noticed.
constexpr auto kAliveCheck = std::chrono::milliseconds(50);

// Ends a stream. "idle" is not among these, so a stream opened before its job starts keeps running
// and picks the job up.
bool IsFinal(const std::string& status) { return status == "done" || status == "error" || status == "stopped"; }

// Replies escape <, > and & inside texts; outside texts JSON has none of them.
std::string EscapeHTML(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  for (char c : json) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

// Applied on each access by key, so " Obox " and "obox" reach the same entry.
std::string NormalizeKey(std::string_view key) { return text::ToLower(text::Trim(key)); }

nlohmann::json ToJSON(const ProgressState& s) {
  nlohmann::json j = {{"status", s.status}, {"progress", s.progress}, {"message", s.message}};
  if (!s.phase.empty()) j["phase"] = s.phase;
  if (!s.table.empty()) j["table"] = s.table;
  return j;
}

std::string Marshal(const ProgressState& s) {
  // The ordered type writes keys in insertion order, whereas the plain json type of ToJSON sorts
  // them by name.
  nlohmann::ordered_json j;
  j["status"] = s.status;
  j["progress"] = s.progress;
  j["message"] = s.message;
  if (!s.phase.empty()) j["phase"] = s.phase;
  if (!s.table.empty()) j["table"] = s.table;
  // Job messages may carry cut bytes of database text; replace rather than throw.
  return EscapeHTML(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void Store::Init(std::string_view key, std::string_view message) {
  std::unique_lock lock(mu_);
  std::string k = NormalizeKey(key);
  ProgressState s;
  s.status = "processing";
  s.message = message.empty() ? "🚀 Memulai proses..." : std::string(message);
  items_[k] = s;
  logger::Printf("🚀 [PROSES %s] DIMULAI: %s", text::ToUpper(k), s.message);
}

void Store::Update(std::string_view key, std::string_view status, int64_t percent, std::string_view message) {
  std::unique_lock lock(mu_);
  std::string k = NormalizeKey(key);
  // Out-of-range values are pulled in: 130 is stored as 100 and -5 as 0.
  percent = std::clamp<int64_t>(percent, 0, 100);
  ProgressState prev;
  if (auto it = items_.find(k); it != items_.end()) prev = it->second;
  // Built afresh rather than from prev, so a phase or table in the earlier state is not carried
  // over. The old state serves only the log decision below.
  ProgressState s;
  s.status = std::string(status);
  s.progress = percent;
  s.message = std::string(message);
  items_[k] = s;

  std::string lower = text::ToLower(message);
  std::string up = text::ToUpper(k);
  // Words in the message affect only the log line, not the stored status: "processing" with a
  // message containing "gagal" is logged as an error, yet IsRunning stays true.
  if (status == "error" || lower.find("error") != std::string::npos || lower.find("gagal") != std::string::npos) {
    logger::Printf("❌ [PROSES %s] ERROR (%d%%): %s", up, percent, s.message);
  } else if (status == "done") {
    logger::Printf("✅ [PROSES %s] SELESAI (%d%%): %s", up, percent, s.message);
  } else if (status == "stopped") {
    logger::Printf("🛑 [PROSES %s] DIHENTIKAN: %s", up, s.message);
  } else if (s.message != prev.message || percent != prev.progress) {
    // Reached only when the text or the percentage changed, so a job repeating the same update
    // does not flood the log.
    logger::Printf("⏳ [PROSES %s] %d%% - %s", up, percent, s.message);
  }
}

// An unknown or cleared key yields an "idle" state instead of a failure, and no entry is created
// for it.
ProgressState Store::Get(std::string_view key) const {
  std::shared_lock lock(mu_);
  if (auto it = items_.find(NormalizeKey(key)); it != items_.end()) return it->second;
  ProgressState idle;
  idle.status = "idle";
  idle.message = "Idle";
  return idle;
}

void Store::Done(std::string_view key, std::string_view message) {
  // Takes no lock here, because Update locks mu_ itself and a second lock by the same thread would
  // deadlock.
  Update(key, "done", 100, message.empty() ? std::string_view("✅ Selesai") : message);
}

void Store::Error(std::string_view key, std::string_view message) { Update(key, "error", 100, message); }

void Store::Stop(std::string_view key, std::string_view message) {
  Update(key, "stopped", 100, message.empty() ? std::string_view("🛑 Dihentikan pengguna") : message);
}

// A snapshot: the job may end right after the answer, so this does not reserve the key.
bool Store::IsRunning(std::string_view key) const { return Get(key).status == "processing"; }

void Store::Clear(std::string_view key) {
  std::unique_lock lock(mu_);
  items_.erase(NormalizeKey(key));
}

void Store::ClearAll() {
  std::unique_lock lock(mu_);
  items_.clear();
}

void StreamSSE(http::Response& res, const http::Request& req, const Store& store, std::string_view key) {
  res.status = 200;
  res.SetHeader("Cache-Control", "no-cache");
  res.SetHeader("Connection", "keep-alive");
  res.SetHeader("Access-Control-Allow-Origin", "*");

  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = req.deadline;  // epoch: none set
  const bool has_deadline = deadline.time_since_epoch().count() != 0;
  // Owned copy for the lambda, since the view's text may be gone by the time the stream runs. The
  // store is captured by reference and must outlive the stream.
  std::string k(key);

  res.Stream("text/event-stream", [&store, k, deadline, has_deadline](http::StreamWriter& w) {
    auto cancelled = [&] { return !w.ClientAlive() || (has_deadline && Clock::now() >= deadline); };
    auto next = Clock::now() + kTick;
    for (;;) {
      // Sleeps in slices of at most 50 ms, shortened at the end to hit the tick: with 20 ms left
      // it sleeps 20. The first event therefore goes out about 500 ms after the start.
      for (auto now = Clock::now(); now < next; now = Clock::now()) {
        if (cancelled()) return;
        std::this_thread::sleep_for(std::min<Clock::duration>(kAliveCheck, next - now));
      }
      if (cancelled()) return;
      ProgressState s = store.Get(k);
      if (!w.Write("data: " + Marshal(s) + "\n\n")) return;  // the client is gone
      // Checked after the write, so the client receives the final state before the stream closes.
      if (IsFinal(s.status)) return;
      next += kTick;
      // Drops missed ticks instead of sending a burst. If the tick was 1000 ms and the write ended
      // at 1700, next would be 1500; it becomes 1700, one event follows at once, and the one after
      // is due at 2200.
      if (auto now = Clock::now(); next < now) next = now;
    }
  });
}

// Created on first call, which C++ makes thread-safe, and shared by the whole process. The three
// stores are separate, so the same key in two of them does not clash.
Store& OboxStore() {
  static Store store;
  return store;
}

Store& ScvStore() {
  static Store store;
  return store;
}

Store& PatchStore() {
  static Store store;
  return store;
}

}  // namespace tarvik::progress
