// The report dashboard: custom reports and the reporting status of every report.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/domain/dashboard.h"
#include "pkg/errors/error.h"

namespace tarvik::repository {
class DashboardRepository;
}

namespace tarvik::service {

// Passes every operation to the repository and adds no rule of its own; its
// errors come back unchanged. Safe for concurrent use.
class DashboardService {
 public:
  explicit DashboardService(std::shared_ptr<repository::DashboardRepository> repo);

  // Creates pelaporan_custom and the registry (with its one definition) in the
  // main database when missing; does nothing without a main connection.
  Status EnsureTables();
  Result<std::vector<domain::CustomReportItem>> GetCustomReports();
  Status AddCustomReport(const std::string& nama, const std::string& periode, const std::string& deadline);
  Status DeleteCustomReport(int64_t id);
  // See DashboardRepository::UpdateStatusPelaporan for the two refusals.
  Status UpdateStatusPelaporan(const std::string& kode, const std::string& status, std::optional<int64_t> id,
                               const std::string& periode_code);

 private:
  std::shared_ptr<repository::DashboardRepository> dashboard_repo_;
};

}  // namespace tarvik::service
