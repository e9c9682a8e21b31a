#include "internal/service/scv/deposito_helper.h"

#include <mutex>

namespace tarvik::service::scv {

void DepositoHelper::SetDB(database::Handle db) {
  std::unique_lock lock(mu_);
  db_ = std::move(db);
}

void DepositoHelper::SetDBName(std::string_view name) {
  std::unique_lock lock(mu_);
  db_name_ = std::string(name);
}

std::shared_ptr<DepositoHelper> NewDepositoHelper(database::Handle db, std::string db_name) {
  return std::make_shared<DepositoHelper>(std::move(db), std::move(db_name));
}

}  // namespace tarvik::service::scv
