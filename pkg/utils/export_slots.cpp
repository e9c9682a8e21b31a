#include "pkg/utils/export_slots.h"

#include <condition_variable>
#include <iterator>
#include <mutex>
#include <set>

#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/utils/download_scope.h"

namespace tarvik::utils {

namespace {

std::mutex g_mu;
std::condition_variable g_freed;
int g_running = 0;
// Waiting exports by ticket, oldest first. A turn given back goes straight to
// the oldest (granted), so a newcomer never passes one that waits and a
// download's place in the queue only moves forward.
std::set<uint64_t> g_queue;
std::set<uint64_t> g_granted;
uint64_t g_tickets = 0;
thread_local int t_held = 0;

// Under g_mu: a turn given back goes to the oldest waiting export, else it is free.
void HandOnLocked() {
  if (g_queue.empty()) {
    --g_running;
    return;
  }
  g_granted.insert(*g_queue.begin());
  g_queue.erase(g_queue.begin());
}

// A place in the queue, left however the wait ends (its download's record
// with it); a turn handed to a wait that gave up goes on to the next.
class Queued {
 public:
  explicit Queued(std::unique_lock<std::mutex>& lk) : lk_(lk), ticket_(++g_tickets) { g_queue.insert(ticket_); }
  ~Queued() {
    DownloadScope::WaitEnded();
    if (!lk_.owns_lock()) lk_.lock();
    g_queue.erase(ticket_);
    if (g_granted.erase(ticket_) > 0 && !kept_) HandOnLocked();
    lk_.unlock();
    g_freed.notify_all();
  }
  Queued(const Queued&) = delete;
  Queued& operator=(const Queued&) = delete;

  uint64_t Ticket() const { return ticket_; }
  // Under g_mu: whether the turn came; once it did, it is kept.
  bool TakeTurn() {
    kept_ = g_granted.contains(ticket_);
    return kept_;
  }

 private:
  std::unique_lock<std::mutex>& lk_;
  const uint64_t ticket_;
  bool kept_ = false;
};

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
  if (g_running < kExportSlots) {
    ++g_running;
    t_held = 1;
    return ExportSlot(Kind::Outer);
  }
  Queued queued(lk);
  const int running = g_running;
  lk.unlock();
  logger::Printf("⏳ [EKSPOR] Ekspor %s", WaitingText(running));
  DownloadScope::WaitStarted(queued.Ticket());
  if (waiting) waiting(running);
  lk.lock();
  if (!g_freed.wait_for(lk, wait, [&queued] { return queued.TakeTurn(); }))
    return Fail(fmt::Sprintf("server sedang membuat %d berkas lain; coba lagi sebentar lagi", g_running));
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
    HandOnLocked();
  }
  g_freed.notify_all();
}

std::optional<WaitPlace> ExportSlot::PlaceOf(uint64_t ticket) {
  std::lock_guard lk(g_mu);
  auto it = g_queue.find(ticket);
  if (it == g_queue.end()) return std::nullopt;
  return WaitPlace{static_cast<int>(std::distance(g_queue.begin(), it)) + 1, g_running};
}

int ExportSlot::Running() {
  std::lock_guard lk(g_mu);
  return g_running;
}

}  // namespace tarvik::utils
