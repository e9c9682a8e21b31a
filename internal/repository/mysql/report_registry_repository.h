// Reads of the report registry (status_pelaporan of the main database) for the UI's report lists.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/domain/report_registry.h"
#include "pkg/errors/error.h"

namespace tarvik::database {
class DBPool;
}

namespace tarvik::repository {

class ReportRegistryRepository {
 public:
  explicit ReportRegistryRepository(std::shared_ptr<database::DBPool> pool);

  // The rows of one report code (every row when `kode` is empty), newest period
  // first, then by report type and id.
  Result<std::vector<domain::ReportRegistryRow>> List(const std::string& kode);

 private:
  std::shared_ptr<database::DBPool> pool_;
};

}  // namespace tarvik::repository
