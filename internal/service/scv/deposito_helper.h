// The savings computation's side data, loaded once per report date: the
// deposit insurance agency's guarantee rates, the accrued interest of every time
// deposit and the rollovers around the date. Safe for concurrent use.
#pragma once

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::scv {
class SysConfigGetter;
}

namespace tarvik::service::scv {

class DepositoHelper {
 public:
  DepositoHelper(database::Handle db, std::string db_name) : db_(std::move(db)), db_name_(std::move(db_name)) {}

  void SetDB(database::Handle db);
  void SetDBName(std::string_view name);

 private:
  mutable std::shared_mutex mu_;
  database::Handle db_;
  std::string db_name_;
};

std::shared_ptr<DepositoHelper> NewDepositoHelper(database::Handle db, std::string db_name);

}  // namespace tarvik::service::scv
