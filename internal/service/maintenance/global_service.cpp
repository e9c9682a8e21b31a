#include "internal/service/maintenance/global_service.h"

#include <optional>

#include "internal/service/maintenance/console_account.h"
#include "internal/service/maintenance/console_audit.h"
#include "internal/service/maintenance/console_statements.h"
#include "internal/service/maintenance/process_mark.h"
#include "pkg/database/pool.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"

namespace tarvik::service {

namespace {

constexpr const char* kMsgBusy =
    "Konsol SQL sedang menjalankan %d perintah Anda: tunggu sampai salah satunya selesai";

// What the trail keeps of a statement that ran.
void Outcome(const Result<repository::RawQueryResult>& r, ConsoleAuditEntry& e) {
  if (!r) {
    e.outcome = "gagal";
    e.detail = r.error().Message();
  } else if (r->is_query) {
    e.outcome = "berhasil";
    e.detail = std::to_string(r->rows.size()) + " baris" +
               (r->truncated ? (r->cut_by_bytes ? " (dibatasi ukuran)" : " (dibatasi)") : "");
  } else {
    e.outcome = "berhasil";
    e.detail = std::to_string(r->update_count) + " baris berubah";
  }
}

}  // namespace

// A statement of one administrator counted while it runs; not admitted past
// the bound, so no one can hold the database's connections.
struct GlobalService::Running {
  Running(GlobalService& svc, const std::string& user) : svc(svc), user(user) {
    std::lock_guard lock(svc.running_mu_);
    int& n = svc.running_[user];
    admitted = n < static_cast<int>(svc.repo_->Limits().running_per_user);
    if (admitted) ++n;
  }
  ~Running() {
    if (!admitted) return;
    std::lock_guard lock(svc.running_mu_);
    if (--svc.running_[user] == 0) svc.running_.erase(user);
  }
  GlobalService& svc;
  std::string user;
  bool admitted = false;
};

GlobalService::GlobalService(std::shared_ptr<config::Manager> cfg, std::shared_ptr<database::DBPool> pool,
                             std::shared_ptr<repository::RawQueryRepository> repo,
                             std::shared_ptr<ConsoleAuditService> audit, std::shared_ptr<ConsoleAccount> account)
    : cfg_(std::move(cfg)),
      pool_(std::move(pool)),
      repo_(std::move(repo)),
      audit_(std::move(audit)),
      account_(std::move(account)) {}

ConsoleAccountState GlobalService::AccountState() { return account_->State(); }

Result<repository::RawQueryResult> GlobalService::RawQueryMain(std::string_view sql, const ConsoleCaller& caller) {
  return Run("raw-query", false, sql, caller);
}
Result<repository::RawQueryResult> GlobalService::RawQuerySys(std::string_view sql, const ConsoleCaller& caller) {
  return Run("raw-query-sys", true, sql, caller);
}
Result<repository::RawQueryResult> GlobalService::RawQueryScv(std::string_view sql, const ConsoleCaller& caller) {
  return Run("raw-query-scv", false, sql, caller);
}

Result<repository::RawQueryResult> GlobalService::Run(const char* route, bool sys, std::string_view sql,
                                                      const ConsoleCaller& caller) {
  database::Handle db;
  if (pool_) db = sys ? pool_->GetSys() : pool_->GetMain();
  if (!db) return Fail("koneksi database belum aktif");
  const std::string& user = caller.user_name;
  ConsoleAuditEntry entry{user, caller.address, route, std::string(sql), "berjalan", ""};
  auto unrecorded = [&](const Error& e) {
    logger::Printf("⚠️ [SQL Console] jejak audit tidak tercatat (%v): %s oleh %s dari %s: %s (%s %s)", e, route,
                   user, caller.address, entry.statement, entry.outcome, entry.detail);
  };

  const ConsoleReading reading = ReadConsoleStatement(sql);
  std::string refused = reading.refusal;
  std::optional<Running> running;
  if (refused.empty()) {
    running.emplace(*this, user);
    if (!running->admitted) refused = fmt::Sprintf(kMsgBusy, repo_->Limits().running_per_user);
  }
  if (!refused.empty()) {
    logger::Printf("⛔ [SQL Console] %s menolak perintah dari %s: %s", route, user, refused);
    entry.outcome = "ditolak";
    entry.detail = std::move(refused);
    if (auto id = audit_->Record(entry); !id) unrecorded(id.error());
    return Fail(entry.detail);
  }
  const bool change = reading.kind == repository::StatementKind::kChange;
  // While it runs, the entry names this process: a later start closes it
  // should the process end first.
  if (auto mark = ProcessMark::Current()) entry.detail = mark->Tag();
  auto id = audit_->Record(entry);
  Result<repository::RawQueryResult> r;
  {
    // Typed SQL runs as the console's own account, which the database holds to
    // what the console may touch. It may change its session (SET autocommit=0,
    // USE, variables, an open transaction): the connection is its own, closed
    // afterwards, so no pooled connection carries the change to another user's
    // work. It is closed before the outcome is written, so a lock it took cannot
    // hold that write.
    auto own = account_->Open(*db, db->Name());
    r = own ? repo_->ExecuteQuery(*own, sql, reading.kind) : Result<repository::RawQueryResult>(Fail(own.error()));
  }
  Outcome(r, entry);
  if (!id)
    unrecorded(id.error());
  else if (auto st = audit_->Finish(*id, entry); !st)
    unrecorded(st.error());
  if (change) {
    if (r)
      logger::Printf("📝 [SQL Console] %s oleh %s: %s (%d baris berubah)", route, user, entry.statement,
                     r->update_count);
    else
      logger::Printf("📝 [SQL Console] %s oleh %s gagal: %s (%s)", route, user, entry.statement, r.error().Message());
  }
  return r;
}

}  // namespace tarvik::service
