#include "internal/service/dashboard_service.h"

#include "internal/repository/mysql/dashboard_repository.h"
#include "internal/service/core_tables.h"

namespace tarvik::service {

DashboardService::DashboardService(std::shared_ptr<repository::DashboardRepository> repo)
    : dashboard_repo_(std::move(repo)) {}

Status DashboardService::EnsureTables() {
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
  return dashboard_repo_->UpdateStatusPelaporan(kode, status, id, periode_code);
}

}  // namespace tarvik::service
