// A download the browser follows by an id of its own (the X-Unduhan-Id header)
// while its export waits for a turn (export_slots.h), so the page that asked
// can say so instead of staying silent. Records live in memory, under the id
// and the session that sent it; a record exists only while its export waits,
// and the scope that made it removes it when it ends, failure included.
// Every operation is safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik::utils {

// Whether `id` can name a download: 8 to 64 of [A-Za-z0-9_-].
bool ValidDownloadId(std::string_view id);

// The exports the current thread starts belong to download `id` of `owner`
// (the session) while the scope lives. An empty owner or an invalid id sets
// no scope (an outer one, if any, still holds). Scopes nest: the inner one
// holds until it ends.
class DownloadScope {
 public:
  DownloadScope(std::string owner, std::string id);
  ~DownloadScope();
  DownloadScope(const DownloadScope&) = delete;
  DownloadScope& operator=(const DownloadScope&) = delete;

  // What download `id` of `owner` waits for while its export waits for a turn:
  // "Urutan ke-1 dalam antrean ekspor; 4 ekspor lain sedang berjalan".
  // Nothing when it does not wait (its turn came, it ended, it never was) or
  // when it is another owner's.
  static std::optional<std::string> WaitingOf(std::string_view owner, std::string_view id);

  // Records kept now; none once every scope ended.
  static size_t Records();

  // Told by ExportSlot on the waiting thread: its export waits under `ticket`;
  // then its wait is over (turn or refusal). Without a scope nothing is kept.
  static void WaitStarted(uint64_t ticket);
  static void WaitEnded();

 private:
  std::string owner_;
  std::string id_;
  uint64_t serial_ = 0;  // tells this scope's record from a later one under the same id
  DownloadScope* outer_ = nullptr;
};

}  // namespace tarvik::utils
