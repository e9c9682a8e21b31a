// The opening steps the OBOX form workers share: emptying the form table and its
// work twin, reading the candidate rows with the stop honoured, and for the
// credit forms the report date and settings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/service/obox/obox_tables.h"
#include "internal/service/obox/worker_helpers.h"
#include "internal/service/obox/worker_service.h"
#include "internal/service/report/job_writes.h"
#include "pkg/database/database.h"

namespace tarvik::service::obox {

// A form's table in the report and the work twin ("<prefix>_<table>_temp") its
// rows are gathered in first; both qualified and backquoted.
struct FormTables {
  std::string target;
  std::string twin;
};

// Reports "🔄 Membersihkan tabel..." at 10 % and empties the context's form
// table unless the run fills a work copy of it, made empty (TaskContext::Target;
// a failed statement is counted in `writes`); gives its qualified name.
std::string ClearFormTable(const TaskContext& tc, report::Job& job, report::JobWrites& writes);

// ClearFormTable, then makes the twin LIKE the form table when missing and
// empties the twin. Each column definition of
// `widen` (e.g. "jml_rek decimal(5,2) DEFAULT 0.00") is applied to the form
// table before the twin is made and to the twin after, so a twin left by an
// older run has it too. Failed statements are counted in `writes`.
FormTables ClearFormTables(const TaskContext& tc, report::Job& job, report::JobWrites& writes,
                           const std::vector<std::string>& widen = {});

// Every row of `sql`, read while the job runs: Cancelled kDibatalkan once it is
// stopped; a failed read fails with `failed` (a format whose %w is the error).
Result<std::vector<database::Row>> ReadRows(database::Executor& db, report::Job& job, const std::string& sql,
                                            const char* failed);

// What a credit form (CR006 to CR009) starts from.
struct CrStart {
  FormTables tables;
  PeriodeDate d;  // the report date
  CrSettings cfg;
  bool chanelling = false;  // OBX_CHANELLING_TIDAK_MASUK_LAPORAN: channelled loans stay out
};
// ClearFormTables, then "🔄 Membaca parameter sistem..." at 15 % and the settings.
CrStart StartCrForm(const TaskContext& tc, report::Job& job, report::JobWrites& writes,
                    const std::vector<std::string>& widen = {});

// The run's last entry at 100 %: "✅ Form X selesai." while "processing", or,
// when `substitutes` (SnapshotDays::Substitutes) names days read in others'
// place, its own "done" entry that says so.
void ReportFinished(const TaskContext& tc, report::Job& job, const std::string& substitutes);

}  // namespace tarvik::service::obox
