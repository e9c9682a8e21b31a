// Work that holds many files at once (a workbook's sheets, a ZIP's entries)
// runs a bounded number at a time, so that a burst of exports cannot take every
// file handle of the process; the rest wait their turn.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "pkg/errors/error.h"

namespace tarvik::utils {

// How many such exports run at once.
inline constexpr int kExportSlots = 4;

// What an export waiting for its turn says, with how many run:
// "menunggu giliran: 4 ekspor lain sedang berjalan".
std::string WaitingText(int running);

// Where a waiting export stands: `place` 1 is the next to get a turn.
struct WaitPlace {
  int place = 0;
  int running = 0;
};

// One running export's turn, given back when destroyed. A thread that already
// holds one (a workbook written for a ZIP) takes no second. Waiting exports get
// their turns in the order they came.
class ExportSlot {
 public:
  // Waits up to `wait` for a turn; `waiting` is told once, with how many exports
  // run, when the turn does not come at once, and the log says so
  // (WaitingText), as does the thread's download (download_scope.h) until the
  // wait is over. Refused when the wait ran out:
  // "server sedang membuat <n> berkas lain; coba lagi sebentar lagi".
  static Result<ExportSlot> Take(std::chrono::milliseconds wait = std::chrono::minutes(10),
                                 const std::function<void(int running)>& waiting = nullptr);
  ExportSlot(ExportSlot&& o) noexcept : kind_(o.kind_) { o.kind_ = Kind::Moved; }
  ExportSlot& operator=(ExportSlot&&) = delete;
  ExportSlot(const ExportSlot&) = delete;
  ~ExportSlot();

  // Exports running now (for tests and the log).
  static int Running();
  // Where the export waiting under `ticket` stands; nothing once it stopped waiting.
  static std::optional<WaitPlace> PlaceOf(uint64_t ticket);

 private:
  enum class Kind { Moved, Outer, Inner };  // Inner: the thread's outer slot covers it
  explicit ExportSlot(Kind kind) : kind_(kind) {}
  Kind kind_ = Kind::Moved;
};

}  // namespace tarvik::utils
