// The month-end update-data phase of a monthly report: 29 named steps run in a
// fixed order on the report's tables, with progress under "updatedata", a stop
// check before every step and a halt at the first step that fails.
//
// The steps live in one process-wide table. Its 29 labels are fixed here; each
// step's operation is registered by the file that implements it, by number. A
// step without an operation yet passes (its Start and Done progress is still
// written), so the phase runs whole while later steps are being added.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "internal/service/report/db_context.h"
#include "internal/service/report/job_runner.h"
#include "internal/service/report/period.h"
#include "internal/service/report/job_writes.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service {
class AuditService;
struct AuditAdjustmentEntry;
}  // namespace tarvik::service

namespace tarvik::service::lapbul {

class WorkerService;

inline constexpr int kUpdateStepCount = 29;

// What one audit entry of the phase describes: type, table, record, field.
using AuditFigure = std::tuple<std::string, std::string, std::string, std::string>;
// The phase's end after a stop, under "updatedata" and the code that was stopped.
inline constexpr const char* kUpdateDataStoppedMessage = "🛑 Proses dihentikan oleh pengguna.";

// What every step works on. Made once per run by the runner (tests make their
// own); steps read it and never keep it past their call.
struct UpdateDataContext {
  // The job's handle, held for the whole run. Every statement through it that
  // fails is counted: the runner ends the phase "error" after that step.
  report::JobDB db;
  std::string pelaporan;                // reporting database name, as configured
  report::Period period;                // the report's month; its text goes into audit entries
  std::string prefix;                   // report prefix, checked before the run
  std::vector<std::string> offices;     // Form 01 offices, non-empty, descending ("000" last)
  std::shared_ptr<AuditService> audit;  // null: bookings are made, nothing is logged
  report::CancelToken cancel;           // set by the stop route

  // Set by the runner: the ids of the phase's entries that earlier runs of the
  // report left, by the figure they describe. Logging an entry of this run
  // deletes the earlier entries of its figure, so a rerun that books a figure
  // again replaces its entry and one that books it no more keeps it, as the
  // tables still carry that change. Empty (tests' own contexts): nothing is
  // replaced. The detail workers' entries are never in it.
  std::map<AuditFigure, std::vector<int64_t>> earlier_audit;

  // Per-office aggregates of one whole-form scan, kept for the later steps of
  // the run: a step that needs figures of a form looks here before it reads
  // the form again. Every statement of the phase that may change rows of a
  // carried form drops the figures that read the columns it writes
  // (update_carried.h). Only whole runs carry (set by the runner): a caller
  // that runs steps on its own between its own writes gets fresh reads.
  struct CarriedFigures {
    std::vector<std::string> exprs;                  // aggregate expressions
    std::vector<std::vector<database::Value>> rows;  // office, then one value per expression
  };
  bool carry_figures = false;
  // A form whose ids span at least this many is scanned for its figures in
  // parts on parallel connections (update_split_scan.h).
  int64_t split_scan_rows = 200000;
  std::map<std::string, CarriedFigures> carried;  // by form suffix
  // Whether a form's primary key leads with `id`, by form suffix, as probed
  // once in the run: the phase adds no key, so the answer holds to its end.
  std::map<std::string, bool> id_keyed;

  bool Cancelled() const { return cancel.Cancelled(); }
  // One statement of a step; true when it succeeded (a failure is counted).
  template <class... A>
  bool Write(const std::string& sql, const A&... args) {
    return db->Exec(sql, args...).has_value();
  }
  bool WriteV(const std::string& sql, const std::vector<database::Param>& args) {
    return db->ExecV(sql, args).has_value();
  }
  // Writes the entries through the audit service (nothing without one); a
  // failure is counted like a failed statement. While an AuditGathering is
  // open they wait for it instead.
  void LogAudit(const std::vector<AuditAdjustmentEntry>& entries);
  std::vector<AuditAdjustmentEntry>* gathered_audit = nullptr;
  // The report's table of a form: `pelaporan`.`<prefix>_lbi_2018_<suffix>`,
  // e.g. Table("01"), Table("00_7").
  std::string Table(std::string_view suffix) const;
};

// Holds back the entries the context logs while it lives and logs them in one
// batch when it ends, in the order they came: a booking per office costs no
// audit write of its own. Nests; not for concurrent use.
class AuditGathering {
 public:
  explicit AuditGathering(UpdateDataContext& ctx);
  ~AuditGathering();
  AuditGathering(const AuditGathering&) = delete;
  AuditGathering& operator=(const AuditGathering&) = delete;

 private:
  UpdateDataContext& ctx_;
  std::vector<AuditAdjustmentEntry>* outer_;
  std::unique_ptr<std::vector<AuditAdjustmentEntry>> entries_;
};

// One step's operation. An error stops the phase ("❌ Langkah n (label) gagal: text"), and
// so does any statement of the step that failed through `db`, whatever the step
// returned.
using UpdateStep = std::function<Status(UpdateDataContext&)>;

struct UpdateStepEntry {
  int number = 0;     // 1..29
  std::string label;  // progress label
  UpdateStep fn;      // empty: nothing to do yet
};

// Sets the operation of step `number` (1..29), replacing an earlier one; a
// non-empty name replaces the label. Safe to call from any thread, also while
// phases run (a running phase keeps the table it started with). Registering the
// same step again (a second WorkerService, tests) is harmless.
void RegisterUpdateStep(int number, std::string name, UpdateStep fn);
void RegisterUpdateStep(int number, UpdateStep fn);
// The 29 steps in run order, with the operations registered so far.
std::vector<UpdateStepEntry> UpdateSteps();

// Percentage shown with step j of 29: round(j * 100 / 29), halves away from zero.
int UpdateStepPercent(int j);

// Runs one operation per office of `table` (a qualified form table): the distinct
// non-empty `sandi_kantor`, ascending. Returns the read's error, the first
// office's error (later offices are not run), or a stop noticed before an office.
Status RunKantorJob(UpdateDataContext& ctx, const std::string& table,
                    const std::function<Status(const std::string& office)>& fn);

// Logs one reconciliation or balance-check booking (module "LAPBUL", type
// "PENYESUAIAN_SELISIH") with old and new value as "%.2f" and the note followed
// by " (%+.2f)" of the difference. Does nothing without an audit service; a
// failed write is counted like a failed statement.
void LogAuditSelisih(UpdateDataContext& ctx, const std::string& form_code, double nilai_awal, double nilai_baru,
                     double selisih, const std::string& table_name, const std::string& record_id,
                     const std::string& field_name, const std::string& keterangan);

// The whole phase for one report, as the job runs it. Progress goes to the key
// "updatedata" whatever code started the job. Ends "done" with "✅ Update Data
// Lapbul Selesai", or "error" with the error of the step (or of the office read)
// that stopped it, or "stopped" ("🛑 Proses dihentikan oleh pengguna.", also
// under the stopped code, set by the runner's stop wording of the form) after a
// stop at any moment; the steps that ran keep their effects.
Status HitungUpdateDataTask(report::Job& job, const report::DbContext& db, std::shared_ptr<AuditService> audit,
                            const report::Period& period, const std::string& prefix);

// Registers the phase with the job runner under "updatedata" and "update-data",
// and the operations of all 29 steps in the step table.
void RegisterUpdateDataWorker(WorkerService& svc);

// Steps 1 to 3; their failed statements are counted through the context.
// Step 1: five off-balance positions of Form 01_1 from Forms 06, 05 and 15.
Status UpdateSaldoNominLbi201801_1(UpdateDataContext& ctx);
// Step 2: clean-up rules of the detail forms, then the users' adjustments of the
// six ledger forms, each one applied audited.
Status ApplyPenyesuaian(UpdateDataContext& ctx);
// The rows of the six ledger forms that carry an applied adjustment, as (table
// name, record id) of their APPLY_PENYESUAIAN entry; nullopt when a form cannot
// be read.
std::optional<std::set<std::pair<std::string, std::string>>> StandingAdjustments(UpdateDataContext& ctx);
// Step 3: the detail forms brought into line with the balance sheet.
Status PerbaikanDataSelisih(UpdateDataContext& ctx);

}  // namespace tarvik::service::lapbul
