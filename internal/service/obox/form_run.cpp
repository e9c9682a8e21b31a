/*
 * Prepares a form's tables and reads its source rows before the worker computes. StartCrForm goes
 * through ClearFormTables, which goes through ClearFormTable, and then adds the date and settings.
 * Write failures are gathered in `writes` and do not stop these steps, while ReadRows returns its
 * failure to the caller.
 */
#include "internal/service/obox/form_run.h"

#include "internal/service/sys_param_service.h"
#include "pkg/errors/format.h"

namespace tarvik::service::obox {

std::string ClearFormTable(const TaskContext& tc, report::Job& job, report::JobWrites& writes) {
  std::string target = tc.Target();
  job.Update("processing", 10, "🔄 Membersihkan tabel...");
  if (tc.work.empty()) writes.Exec(*tc.db.db, "kosongkan tabel", "TRUNCATE TABLE " + target);
  return target;
}

FormTables ClearFormTables(const TaskContext& tc, report::Job& job, report::JobWrites& writes,
                           const std::vector<std::string>& widen) {
  auto& db = *tc.db.db;
  // The braces evaluate left to right, so the form table is emptied before the twin's name is
  // built.
  FormTables t{ClearFormTable(tc, job, writes), tc.Beside("_temp")};
  for (const auto& column : widen) writes.Exec(db, "ubah kolom", "ALTER TABLE " + t.target + " MODIFY " + column);
  writes.Exec(db, "buat tabel kerja", "CREATE TABLE IF NOT EXISTS " + t.twin + " LIKE " + t.target);
  // CREATE TABLE IF NOT EXISTS leaves an existing twin as it was, so the form table's changes must
  // be repeated here.
  for (const auto& column : widen) writes.Exec(db, "ubah kolom", "ALTER TABLE " + t.twin + " MODIFY " + column);
  writes.Exec(db, "kosongkan tabel kerja", "TRUNCATE TABLE " + t.twin);
  return t;
}

Result<std::vector<database::Row>> ReadRows(database::Executor& db, report::Job& job, const std::string& sql,
                                            const char* failed) {
  std::vector<database::Row> rows;
  bool stopped = false;
  auto st = db.QueryEach(sql, [&](const database::Row& r) {
    // Sets the flag and returns false in one expression, which ends the read.
    if (job.Cancelled()) return !(stopped = true);
    rows.push_back(r);
    return true;
  });
  // Tested before the query's status, so a stop is reported as Cancelled even if the read also
  // failed; the second test catches a stop when no row came.
  if (stopped || job.Cancelled()) return Fail(kDibatalkan, ErrorKind::Cancelled);
  if (!st) return Fail(fmt::Errorf(failed, st.error()));
  return rows;
}

CrStart StartCrForm(const TaskContext& tc, report::Job& job, report::JobWrites& writes,
                    const std::vector<std::string>& widen) {
  CrStart s;
  s.tables = ClearFormTables(tc, job, writes, widen);
  s.d = tc.date;
  job.Update("processing", 15, "🔄 Membaca parameter sistem...");
  s.cfg = ReadCrSettings(*tc.sys_param, *tc.db.db, tc.db.main_name);
  s.chanelling = IsOn(*tc.sys_param, "OBX_CHANELLING_TIDAK_MASUK_LAPORAN");
  return s;
}

void ReportFinished(const TaskContext& tc, report::Job& job, const std::string& substitutes) {
  if (!substitutes.empty())
    job.Update("done", 100, "✅ " + tc.Name() + " selesai dihitung dan disimpan" + substitutes + ".");
  else
    job.Update("processing", 100, "✅ " + tc.Name() + " selesai.");
}

}  // namespace tarvik::service::obox
