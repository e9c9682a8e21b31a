/*
 * Hands each request for a list to the shared repository, together with the caller's row callback,
 * and returns the repository's Status as it is. Nothing is kept between calls.
 */
#include "internal/service/reference_service.h"

#include "internal/repository/mysql/reference_repository.h"

namespace tarvik::service {

// repo must not be null, since every method dereferences it unchecked.
ReferenceService::ReferenceService(std::shared_ptr<repository::ReferenceRepository> repo) : repo_(std::move(repo)) {}

Status ReferenceService::GetPerkiraan(const std::function<bool(const domain::PerkiraanItem&)>& each) {
  return repo_->GetPerkiraan(each);
}
Status ReferenceService::GetNasabah(const domain::NasabahQuery& q,
                                    const std::function<bool(const domain::NasabahItem&)>& each) {
  return repo_->GetNasabah(q, each);
}
Status ReferenceService::GetAba(const std::function<bool(const domain::AbaItem&)>& each) { return repo_->GetAba(each); }

}  // namespace tarvik::service
