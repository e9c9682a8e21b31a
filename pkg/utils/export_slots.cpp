#include "pkg/utils/export_slots.h"

#include <condition_variable>
#include <mutex>

#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"

namespace tarvik::utils {

namespace {

std::mutex g_mu;
std::condition_variable g_freed;
int g_running = 0;
thread_local int t_held = 0;

}  // namespace

std::string WaitingText(int running) {
  return fmt::Sprintf("menunggu giliran: %d ekspor lain sedang berjalan", running);
}

Result<ExportSlot> ExportSlot::Take(std::chrono::milliseconds wait, const std::function<void(int)>& waiting) {
  if (t_held > 0) {
    ++t_held;
    return ExportSlot(Kind::Inner);
  }
  std::unique_lock lk(g_mu);
  if (g_running >= kExportSlots) {
    int running = g_running;
    lk.unlock();
    logger::Printf("⏳ [EKSPOR] Ekspor %s", WaitingText(running));
    if (waiting) waiting(running);
    lk.lock();
    if (!g_freed.wait_for(lk, wait, [] { return g_running < kExportSlots; }))
      return Fail(fmt::Sprintf("server sedang membuat %d berkas lain; coba lagi sebentar lagi", g_running));
  }
  ++g_running;
  t_held = 1;
  return ExportSlot(Kind::Outer);
}

ExportSlot::~ExportSlot() {
  if (kind_ == Kind::Moved) return;
  if (kind_ == Kind::Inner) {
    if (t_held > 0) --t_held;
    return;
  }
  t_held = 0;
  {
    std::lock_guard lk(g_mu);
    --g_running;
  }
  g_freed.notify_one();
}

int ExportSlot::Running() {
  std::lock_guard lk(g_mu);
  return g_running;
}

}  // namespace tarvik::utils
