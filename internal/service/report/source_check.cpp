#include "internal/service/report/source_check.h"

#include <algorithm>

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
        if (status == "error") why = "gagal pada perhitungan terakhirnya";
        else if (status == "stopped") why = "dihentikan pada perhitungan terakhirnya";
        else if (!last->ended && status != "done") why = "sedang dihitung";
      } else {
        // A missing table is a source that never ran; the probe may fail.
        database::ExpectFailures probe;
        auto any = db.QueryRow("SELECT 1 FROM " + database::Qualified(pelaporan, prefix + "_" + src.table) + " LIMIT 1");
        if (!any || (src.needs_rows && !*any)) why = "belum dihitung";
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
