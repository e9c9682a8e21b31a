#include "internal/service/report_registry_service.h"

#include "internal/repository/mysql/report_registry_repository.h"
#include "pkg/text/text.h"

namespace tarvik::service {

ReportRegistryService::ReportRegistryService(std::shared_ptr<repository::ReportRegistryRepository> repo)
    : repo_(std::move(repo)) {}

Result<std::vector<domain::ReportRegistryRow>> ReportRegistryService::List(const std::string& kode) {
  return repo_->List(text::Trim(kode));
}

}  // namespace tarvik::service
