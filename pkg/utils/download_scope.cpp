/*
 * Tracks which download waits under which export ticket, in one process-wide table keyed by owner
 * and id. A scope makes itself current for its thread; WaitStarted and WaitEnded act on that
 * current scope, while WaitingOf looks up by key and asks ExportSlot for the queue place. The
 * mutex guards the table and the serial counter.
 */
#include "pkg/utils/download_scope.h"

#include <map>
#include <mutex>
#include <utility>

#include "pkg/errors/format.h"
#include "pkg/utils/export_slots.h"

namespace tarvik::utils {

namespace {

struct WaitRecord {
  uint64_t serial = 0;
  uint64_t ticket = 0;
};

std::mutex g_records_mu;
std::map<std::pair<std::string, std::string>, WaitRecord, std::less<>> g_records;
uint64_t g_scope_serials = 0;
thread_local DownloadScope* t_scope = nullptr;

}  // namespace

bool ValidDownloadId(std::string_view id) {
  if (id.size() < 8 || id.size() > 64) return false;
  for (unsigned char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  return true;
}

DownloadScope::DownloadScope(std::string owner, std::string id) : outer_(t_scope) {
  // serial_ stays 0 here, which tells the destructor that this scope was never made current.
  if (owner.empty() || !ValidDownloadId(id)) return;
  owner_ = std::move(owner);
  id_ = std::move(id);
  {
    std::lock_guard lk(g_records_mu);
    serial_ = ++g_scope_serials;
  }
  t_scope = this;
}

DownloadScope::~DownloadScope() {
  if (serial_ == 0) return;
  // Must run before t_scope goes back to the outer scope, since WaitEnded finds its record through
  // t_scope.
  WaitEnded();
  t_scope = outer_;
}

void DownloadScope::WaitStarted(uint64_t ticket) {
  DownloadScope* s = t_scope;
  if (s == nullptr) return;
  std::lock_guard lk(g_records_mu);
  g_records[{s->owner_, s->id_}] = WaitRecord{s->serial_, ticket};
}

void DownloadScope::WaitEnded() {
  DownloadScope* s = t_scope;
  if (s == nullptr) return;
  std::lock_guard lk(g_records_mu);
  // A later request that reused the id keeps its own record.
  auto it = g_records.find(std::pair{s->owner_, s->id_});
  if (it != g_records.end() && it->second.serial == s->serial_) g_records.erase(it);
}

std::optional<std::string> DownloadScope::WaitingOf(std::string_view owner, std::string_view id) {
  if (owner.empty() || !ValidDownloadId(id)) return std::nullopt;
  uint64_t ticket = 0;
  {
    std::lock_guard lk(g_records_mu);
    auto it = g_records.find(std::pair{std::string(owner), std::string(id)});
    if (it == g_records.end()) return std::nullopt;
    ticket = it->second.ticket;
  }
  // Called after g_records_mu is released: ExportSlot can call WaitEnded while holding its own
  // mutex, so nesting the two locks the other way here could deadlock.
  auto place = ExportSlot::PlaceOf(ticket);
  if (!place) return std::nullopt;
  return fmt::Sprintf("Urutan ke-%d dalam antrean ekspor; %d ekspor lain sedang berjalan", place->place,
                      place->running);
}

size_t DownloadScope::Records() {
  std::lock_guard lk(g_records_mu);
  return g_records.size();
}

}  // namespace tarvik::utils
