#include "internal/service/report/source_check.h"

#include <algorithm>

#include "pkg/errors/format.h"
#include "pkg/progress/progress.h"
#include "pkg/text/text.h"

namespace tarvik::service::report {

Status CheckSources(database::Executor& db, const std::string& pelaporan, const JobRunner& runner,
                    const ReportOfRun& report_of, const std::vector<JobReads>& deps, std::string_view code,
                    const std::string& prefix) {
  const std::string key = text::ToLower(text::Trim(code));
  for (const auto& dep : deps) {
    if (std::find(dep.codes.begin(), dep.codes.end(), key) == dep.codes.end()) continue;
    for (const auto& src : dep.sources) {
      // The source's last run, under any of its codes, when it was of this report.
      const std::string last = runner.LastStartedOf(src.code);
      const bool known = !last.empty() && report_of && report_of(last) == prefix;
      std::string status;
      if (known)
        if (auto p = runner.GetProgress(last); p.status != "done") status = p.status;
      std::string why;
      if (!status.empty()) {
        why = status == "error" ? "gagal pada perhitungan terakhirnya"
              : status == "stopped" ? "dihentikan pada perhitungan terakhirnya"
                                    : "sedang dihitung";
      } else if (!known && src.needs_rows) {
        database::ExpectFailures probe;
        auto any = db.QueryRow("SELECT 1 FROM " + database::Qualified(pelaporan, prefix + "_" + src.table) + " LIMIT 1");
        if (!any || !*any) why = "belum dihitung";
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
