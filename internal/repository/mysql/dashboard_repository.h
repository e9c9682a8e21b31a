// The statements of the report dashboard: custom reports in pelaporan_custom and
// the status of fixed reports in the registry, both in the main database.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/domain/dashboard.h"
#include "pkg/errors/error.h"

namespace tarvik::database {
class DBPool;
}

namespace tarvik::repository {

// Holds no state besides the pool; safe for concurrent use. Every operation takes
// the pool's main handle of that moment and, without one, fails with "database
// utama belum terhubung" (EnsureTables excepted).
class DashboardRepository {
 public:
  explicit DashboardRepository(std::shared_ptr<database::DBPool> pool);

  // Creates pelaporan_custom, then the registry by registry_ddl (its one
  // definition, a CREATE TABLE IF NOT EXISTS). Without a main connection it does
  // nothing and succeeds. Returns the first error.
  Status EnsureTables(const std::string& registry_ddl);
  // Every custom report, in no particular order. A row with a NULL name, period or
  // status fails the whole list.
  Result<std::vector<domain::CustomReportItem>> GetCustomReports();
  // Inserts one custom report, status "Belum Lapor"; the texts are stored as given,
  // except an empty deadline, stored as NULL.
  Status AddCustomReport(const std::string& nama, const std::string& periode, const std::string& deadline);
  // Deleting an id that does not exist succeeds.
  Status DeleteCustomReport(int64_t id);
  // Sets the status of the custom report with the id; false, and nothing
  // written, when there is none.
  Result<bool> UpdateCustomStatus(int64_t id, const std::string& status);
  // Sets the status of every registered report (a registry row with a table
  // prefix) of the code and period, whatever its report type; false, and nothing
  // written, when there is none.
  Result<bool> UpdateReportStatus(const std::string& kode, const std::string& periode, const std::string& status);

 private:
  std::shared_ptr<database::DBPool> pool_;
};

}  // namespace tarvik::repository
