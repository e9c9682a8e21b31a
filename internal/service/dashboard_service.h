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

// Passes every operation to the repository, its errors unchanged; the status
// rules are its own. Safe for concurrent use.
class DashboardService {
 public:
  explicit DashboardService(std::shared_ptr<repository::DashboardRepository> repo);

  // Creates pelaporan_custom and the registry (with its one definition) in the
  // main database when missing; does nothing without a main connection.
  Status EnsureTables();
  Result<std::vector<domain::CustomReportItem>> GetCustomReports();
  Status AddCustomReport(const std::string& nama, const std::string& periode, const std::string& deadline);
  Status DeleteCustomReport(int64_t id);
  // kode "CUSTOM": the custom report with the id ("ID dibutuhkan untuk laporan
  // custom" without one; NotFound "Laporan custom tidak ditemukan"). Any other
  // code: every registered report of that code and period ("Periode dibutuhkan
  // untuk laporan fixed" without one; Invalid "Status lapor tidak valid: %s" for
  // a status the registry does not hold; NotFound "Laporan %s periode %s belum
  // dibuat; status hanya dapat diubah pada laporan yang sudah dibuat" when there
  // is none). A refusal writes nothing.
  Status UpdateStatusPelaporan(const std::string& kode, const std::string& status, std::optional<int64_t> id,
                               const std::string& periode_code);

 private:
  std::shared_ptr<repository::DashboardRepository> dashboard_repo_;
};

}  // namespace tarvik::service
