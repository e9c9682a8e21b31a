// The SCV settings: the system parameters whose keys begin with "SCV", listed,
// read, created, changed and deleted in sys_mysysid of the system database,
// in the installation's own value column.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "pkg/httpapi/api.h"
#include "pkg/database/database.h"

namespace tarvik::http::scv {

class SettingParameterScvHandler {
 public:
  explicit SettingParameterScvHandler(database::Handle sys);

  // GET, POST /api/setting-parameter-scv; GET, PUT, DELETE …/{id}.
  void RegisterRoutes(Routes& root);

  void ListAll(Request& req, Response& res);
  void GetOne(Request& req, Response& res);
  void Create(Request& req, Response& res);
  void Update(Request& req, Response& res);
  void Delete(Request& req, Response& res);

  // The reconnect listener's new system connection.
  void SetDB(database::Handle sys);

 private:
  database::Handle DB() const;

  mutable std::mutex mu_;
  database::Handle sys_;
};

}  // namespace tarvik::http::scv
