#include "internal/service/report/source_check.h"

#include <algorithm>

#include "pkg/database/table_names.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::service::report {

Status CheckSources(database::Executor& db, const std::string& pelaporan, const JobRunner& runner,
                    const std::vector<JobReads>& deps, std::string_view code, const std::string& prefix) {
  const std::string key = text::ToLower(text::Trim(code));
  for (const auto& dep : deps) {
    if (std::find(dep.codes.begin(), dep.codes.end(), key) == dep.codes.end()) continue;
    const auto runs = runner.RunsOf(prefix);  // in the order they started
    for (const auto& src : dep.sources) {
      const std::string group = runner.GroupOf(src.code);
      const RunRecord* last = nullptr;
      for (const auto& run : runs)
        if (runner.GroupOf(run.code) == group) last = &run;
      std::string why;
      if (last) {
        const std::string& status = last->state.status;
        // A live entry reads "done" only once the run's outcome is final.
        if (status == "error")
          why = "gagal pada perhitungan terakhirnya";
        else if (status == "stopped")
          why = "dihentikan pada perhitungan terakhirnya";
        else if (!last->ended && status != "done")
          why = "sedang dihitung";
      } else {
        // A missing table is a source that never ran. The catalogue answers
        // without waiting on a lock a writer holds on the table; a look at its
        // rows waits briefly, and a table still locked then is not called empty.
        database::ExpectFailures probe;
        const std::string table = prefix + "_" + src.table;
        auto exists = db.QueryRow("SELECT 1 FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
                                  pelaporan, database::TableName(pelaporan, table));
        if (exists && !*exists) why = "belum dihitung";
        if (exists && *exists && src.needs_rows) {
          auto any = db.QueryRow(database::OnMariaDBSetting("lock_wait_timeout = 2") + "SELECT 1 FROM " +
                                 database::Qualified(pelaporan, table) + " LIMIT 1");
          if (any && !*any) why = "belum dihitung";
        }
      }
      if (!why.empty())
        return Fail(fmt::Sprintf("❌ %s membaca hasil %s laporan %s, yang %s. Hitung %s terlebih dahulu.", dep.label,
                                 src.label, prefix, why, src.label),
                    ErrorKind::Conflict);
    }
  }
  return {};
}

}  // namespace tarvik::service::report
