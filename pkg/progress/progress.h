// The state of background jobs, kept in memory per job key, and its stream to a
// browser as server-sent events.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "pkg/sync/guarded_by.h"

namespace tarvik::http {
struct Request;
struct Response;
}  // namespace tarvik::http

namespace tarvik::progress {

// One job's state. `phase` and `table` are left out of the JSON when empty.
struct ProgressState {
  std::string status;  // "processing", "done", "error", "stopped"; "idle" for unknown keys
  int64_t progress = 0;
  std::string message;
  std::string phase;
  std::string table;
};

// {"status","progress","message"} plus "phase" and "table" when they are set.
nlohmann::json ToJSON(const ProgressState& s);
// The same object as one compact line, keys in field order, with <, > and &
// escaped as the replies write them.
std::string Marshal(const ProgressState& s);

// Job states by key. Keys are trimmed and lower-cased, so "updateData " and
// "updatedata" are one job. States never expire: the last one stays until the
// key is started again. Safe for concurrent use; readers get copies.
class Store {
 public:
  // Starts the key over: "processing", 0 %, the message or "🚀 Memulai proses...".
  void Init(std::string_view key, std::string_view message);
  // Replaces the key's state; percent is clamped to 0..100. Logs an error, done or
  // stopped line, or a progress line only when message or percent changed.
  void Update(std::string_view key, std::string_view status, int64_t percent, std::string_view message);
  // A copy of the state; an unknown key answers "idle", 0, "Idle".
  ProgressState Get(std::string_view key) const;
  // 100 % with "done" ("✅ Selesai" when empty), "error" (message as given) or
  // "stopped" ("🛑 Dihentikan pengguna" when empty).
  void Done(std::string_view key, std::string_view message);
  void Error(std::string_view key, std::string_view message);
  void Stop(std::string_view key, std::string_view message);
  // True while the key's status is "processing".
  bool IsRunning(std::string_view key) const;
  // Forgets the key; it then reads as idle.
  void Clear(std::string_view key);
  // Forgets every entry.
  void ClearAll();

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, ProgressState> items_ TARVIK_GUARDED_BY(mu_);
};

// The key as every operation uses it: trimmed, lower-case.
std::string NormalizeKey(std::string_view key);

// Streams the key's state as "data: <json>\n\n" every 500 ms until a final status
// ("done", "error", "stopped") was sent, the client went away or the request's
// deadline passed. The store must outlive the reply.
void StreamSSE(http::Response& res, const http::Request& req, const Store& store, std::string_view key);

// The stores shared by the whole process: OBOX jobs, SCV jobs, and the database
// patch (always under the key "patch"). LAPBUL and SLIK runners keep their own.
Store& OboxStore();
Store& ScvStore();
Store& PatchStore();

}  // namespace tarvik::progress
