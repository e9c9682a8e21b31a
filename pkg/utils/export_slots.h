// Work that holds many files at once (a workbook's sheets, a ZIP's entries)
// runs a bounded number at a time, so that a burst of exports cannot take every
// file handle of the process; the rest wait their turn.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "pkg/errors/error.h"

namespace tarvik::utils {

// How many such exports run at once.
inline constexpr int kExportSlots = 4;

// What an export waiting for its turn says, with how many run:
// "menunggu giliran: 4 ekspor lain sedang berjalan".
std::string WaitingText(int running);

// One running export's turn, given back when destroyed. A thread that already
// holds one (a workbook written for a ZIP) takes no second.
class ExportSlot {
 public:
  // Waits up to `wait` for a turn; `waiting` is told once, with how many exports
  // run, when the turn does not come at once, and the log says so
  // (WaitingText). Refused when the wait ran out:
  // "server sedang membuat <n> berkas lain; coba lagi sebentar lagi".
  static Result<ExportSlot> Take(std::chrono::milliseconds wait = std::chrono::minutes(10),
                                 const std::function<void(int running)>& waiting = nullptr);
  ExportSlot(ExportSlot&& o) noexcept : kind_(o.kind_) { o.kind_ = Kind::Moved; }
  ExportSlot& operator=(ExportSlot&&) = delete;
  ExportSlot(const ExportSlot&) = delete;
  ~ExportSlot();

  // Exports running now (for tests and the log).
  static int Running();

 private:
  enum class Kind { Moved, Outer, Inner };  // Inner: the thread's outer slot covers it
  explicit ExportSlot(Kind kind) : kind_(kind) {}
  Kind kind_ = Kind::Moved;
};

}  // namespace tarvik::utils
