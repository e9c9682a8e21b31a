// The settings pages' routes: /api/setting-parameter, /api/setting-parameter-slik
// and /api/admin/refresh-sysparam.
#pragma once

#include <memory>

#include "pkg/httpapi/api.h"

namespace tarvik::service {
class ParameterService;
class SysParamService;
}  // namespace tarvik::service

namespace tarvik::http {

// Reads and writes are envelope replies (500 "99" on every failure); writes are
// for administrators only. The refresh route reloads the parameter cache and
// always answers the plain text "SysParam & CkpnParam cache cleared".
class ParameterHandler {
 public:
  ParameterHandler(std::shared_ptr<service::ParameterService> svc, std::shared_ptr<service::SysParamService> sys_param);

  // Mounts the routes on the /api group.
  void RegisterRoutes(Routes& api);

  void ListAll(Request& req, Response& res);
  void ListSlik(Request& req, Response& res);
  void GetOne(Request& req, Response& res);
  void Create(Request& req, Response& res);
  void Upsert(Request& req, Response& res);
  void Delete(Request& req, Response& res);
  // GET /api/setting-parameter-pilihan: the keys with a known set of values,
  // each with its values (`pilihan`) and what they select (`arti`).
  void ListChoices(Request& req, Response& res);
  void RefreshSysParam(Request& req, Response& res);

 private:
  std::shared_ptr<service::ParameterService> svc_;
  std::shared_ptr<service::SysParamService> sys_param_;
};

}  // namespace tarvik::http
