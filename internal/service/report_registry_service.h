// The report lists of the web UI: registry rows read through a fixed route
// instead of typed SQL.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/domain/report_registry.h"
#include "pkg/errors/error.h"

namespace tarvik::repository {
class ReportRegistryRepository;
}

namespace tarvik::service {

class ReportRegistryService {
 public:
  explicit ReportRegistryService(std::shared_ptr<repository::ReportRegistryRepository> repo);

  // Rows of one report code, or of every code when `kode` is empty (trimmed first).
  Result<std::vector<domain::ReportRegistryRow>> List(const std::string& kode);

 private:
  std::shared_ptr<repository::ReportRegistryRepository> repo_;
};

}  // namespace tarvik::service
