/*
 * Hands the dashboard's operations to the repository and turns a status change that found no row
 * into a NotFound error. A status change takes one of two paths by `kode`: "CUSTOM" goes by row
 * id, other codes by code and period. Each path checks its input before it asks the repository to
 * write, so a refused call changes nothing.
 */
#include "internal/service/dashboard_service.h"

#include "internal/repository/mysql/dashboard_repository.h"
#include "internal/service/core_tables.h"
#include "internal/service/report/lifecycle.h"
#include "pkg/errors/format.h"

namespace tarvik::service {

DashboardService::DashboardService(std::shared_ptr<repository::DashboardRepository> repo)
    : dashboard_repo_(std::move(repo)) {}

Status DashboardService::EnsureTables() {
  // The table definition is built by the service layer and passed down as text, under a name
  // without a schema.
  return dashboard_repo_->EnsureTables(StatusPelaporanDDL("`status_pelaporan`"));
}

Result<std::vector<domain::CustomReportItem>> DashboardService::GetCustomReports() {
  return dashboard_repo_->GetCustomReports();
}

Status DashboardService::AddCustomReport(const std::string& nama, const std::string& periode,
                                         const std::string& deadline) {
  return dashboard_repo_->AddCustomReport(nama, periode, deadline);
}

Status DashboardService::DeleteCustomReport(int64_t id) { return dashboard_repo_->DeleteCustomReport(id); }

Status DashboardService::UpdateStatusPelaporan(const std::string& kode, const std::string& status,
                                               std::optional<int64_t> id, const std::string& periode_code) {
  // The comparison is exact: "custom" in lower case takes the path below and needs a period.
  if (kode == "CUSTOM") {
    if (!id) return Fail("ID dibutuhkan untuk laporan custom", ErrorKind::Invalid);
    auto done = dashboard_repo_->UpdateCustomStatus(*id, status);
    // Two levels of answer: no result is a failed call, a result of false means that no row has
    // this id.
    if (!done) return Fail(done.error());
    if (!*done) return Fail("Laporan custom tidak ditemukan", ErrorKind::NotFound);
    return {};
  }
  if (periode_code.empty()) return Fail("Periode dibutuhkan untuk laporan fixed", ErrorKind::Invalid);
  // Checked after the period, so a call with neither a period nor a valid status is told about the
  // period.
  if (auto st = report::CheckStatusLapor(status); !st) return st;
  // A report that was never created has no row to carry its status: writing
  // one would list a report that does not exist as filed.
  auto done = dashboard_repo_->UpdateReportStatus(kode, periode_code, status);
  if (!done) return Fail(done.error());
  if (!*done)
    return Fail(fmt::Sprintf("Laporan %s periode %s belum dibuat; status hanya dapat diubah pada laporan yang sudah "
                             "dibuat",
                             kode, periode_code),
                ErrorKind::NotFound);
  return {};
}

}  // namespace tarvik::service
