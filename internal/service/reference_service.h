// Core-banking reference lists for the web UI's pickers.
#pragma once

#include <functional>
#include <memory>

#include "internal/domain/reference.h"
#include "pkg/errors/error.h"

namespace tarvik::repository {
class ReferenceRepository;
}

namespace tarvik::service {

// Forwards to the repository unchanged; see ReferenceRepository for the order of
// rows, the streaming and the errors. Safe for concurrent use.
class ReferenceService {
 public:
  explicit ReferenceService(std::shared_ptr<repository::ReferenceRepository> repo);

  Status GetPerkiraan(const std::function<bool(const domain::PerkiraanItem&)>& each);
  // A bank's register runs to a million customers: it is read a page at a time.
  Status GetNasabah(const domain::NasabahQuery& q, const std::function<bool(const domain::NasabahItem&)>& each);
  Status GetAba(const std::function<bool(const domain::AbaItem&)>& each);

 private:
  std::shared_ptr<repository::ReferenceRepository> repo_;
};

}  // namespace tarvik::service
