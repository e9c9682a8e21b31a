// The role and permission routes under /api/roles.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "pkg/httpapi/api.h"

namespace tarvik::service {
class RoleService;
}

namespace tarvik::http {

class SessionStore;

// Holds only its references; safe to share between request threads. Writes are
// for administrators only (403 "01" otherwise). Refusals answer 400 "02" with the
// message alone, failures 500 "99" with the route's message and the error.
class RoleHandler {
 public:
  // sessions, when given: deleting a role ends the sessions of its users, whose
  // role changes with it.
  explicit RoleHandler(std::shared_ptr<service::RoleService> svc, std::shared_ptr<SessionStore> sessions = nullptr);

  // Mounts GET and POST /roles, PUT and DELETE /roles/{roleId}, GET and POST
  // /roles/{roleId}/permissions on the /api group.
  void RegisterRoutes(Routes& api);

  void GetRoles(Request& req, Response& res);
  void CreateRole(Request& req, Response& res);
  void UpdateRole(Request& req, Response& res);
  void DeleteRole(Request& req, Response& res);
  void GetRolePermissions(Request& req, Response& res);
  void SaveRolePermissions(Request& req, Response& res);

 private:
  std::shared_ptr<service::RoleService> role_service_;
  std::shared_ptr<SessionStore> sessions_;
};

// A decimal integer (optional sign, digits, 64-bit range), or nullopt.
std::optional<int64_t> ParseRoleID(std::string_view s);

}  // namespace tarvik::http
