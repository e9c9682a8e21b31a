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
  // The names of the tables in `schema`, in lower case (the bank's server may
  // compare names without case); empty when the database does not exist.
  Result<std::vector<std::string>> TableNames(const std::string& schema);

 private:
  std::shared_ptr<database::DBPool> pool_;
};

}  // namespace tarvik::repository
