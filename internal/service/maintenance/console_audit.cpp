/*
 * Keeps audit entries through the repository and creates their table on demand: an insert that
 * fails because the table is missing creates it and is tried once more, while other errors go
 * straight back. Work is recorded first and closed by Finish with the id Record returned;
 * EndAbandoned closes entries whose process is gone.
 */
#include "internal/service/maintenance/console_audit.h"

#include "config/manager.h"
#include "internal/service/maintenance/process_mark.h"
#include "pkg/database/pool.h"
#include "pkg/database/server_errors.h"

namespace tarvik::service {

namespace {

bool MissingTable(const Error& e) { return database::IsMissingTable(e); }

}  // namespace

ConsoleAuditService::ConsoleAuditService(std::shared_ptr<config::Manager> cfg,
                                         std::shared_ptr<repository::ConsoleAuditRepository> repo)
    : cfg_(std::move(cfg)), repo_(std::move(repo)) {}

std::string ConsoleAuditService::SysDB() const { return cfg_ ? cfg_->GetConfig()->database_sys.name : std::string(); }

Status ConsoleAuditService::EnsureTable() { return repo_->EnsureTable(SysDB()); }

Result<int64_t> ConsoleAuditService::Record(const ConsoleAuditEntry& e) {
  // Read once, so the insert, the table creation and the retry name the same database even if the
  // configuration changes in between.
  const std::string sys_db = SysDB();
  auto id = repo_->Insert(sys_db, e);
  if (id || !MissingTable(id.error())) return id;
  if (auto st = repo_->EnsureTable(sys_db); !st) return Fail(st.error());
  return repo_->Insert(sys_db, e);
}

Result<int64_t> ConsoleAuditService::RecordOn(database::DB& sys, const std::string& sys_db,
                                              const ConsoleAuditEntry& e) {
  using repository::ConsoleAuditRepository;
  auto id = ConsoleAuditRepository::InsertOn(sys, sys_db, e);
  if (id || !MissingTable(id.error())) return id;
  if (auto st = ConsoleAuditRepository::EnsureTableOn(sys, sys_db); !st) return Fail(st.error());
  return ConsoleAuditRepository::InsertOn(sys, sys_db, e);
}

Status ConsoleAuditService::Finish(int64_t id, const ConsoleAuditEntry& e) {
  auto found = repo_->Finish(SysDB(), id, e.outcome, e.detail);
  if (found && *found) return {};
  // A missing table falls through like a missing entry, since Record creates it; the new entry's
  // id is not passed back.
  if (!found && !MissingTable(found.error())) return Fail(found.error());
  auto again = Record(e);
  if (!again) return Fail(again.error());
  return {};
}

Result<int64_t> ConsoleAuditService::EndAbandoned() {
  const std::string sys_db = SysDB();
  auto details = repo_->RunningDetails(sys_db);
  if (!details) return Fail(details.error());
  auto sys = repo_->Sys();
  if (!sys) return Fail(sys.error());
  int64_t ended = 0;
  for (const auto& d : *details) {
    auto gone = ProcessMark::Ended(**sys, d);
    // When the process cannot be checked the pass stops, so its entries are not closed on a guess.
    if (!gone) return Fail(gone.error());
    if (!*gone) continue;
    auto n = repo_->EndRunning(sys_db, d, "dihentikan: server berhenti");
    if (!n) return Fail(n.error());
    // Several entries can share one detail: two closed for one and one for another give 3.
    ended += *n;
  }
  return ended;
}

}  // namespace tarvik::service
