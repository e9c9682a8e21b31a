/*
 * Translates the role routes into calls on the role service and its results into JSON replies. A
 * write passes the administrator check first, then the path's id, then the body, and each step
 * that fails has already replied, so the handler just returns. Deleting a role or saving its
 * permissions also updates the session store, when one was given, after the service call has
 * succeeded.
 */
#include "internal/delivery/http/role_handler.h"

#include "internal/delivery/http/access/session_store.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "internal/domain/role.h"
#include "internal/service/role_service.h"
#include "pkg/response/response.h"

namespace tarvik::http {

// std::from_chars reads a minus sign but not a plus, so one leading plus is removed by hand. "+7"
// gives 7 and "-7" gives -7; no range is checked beyond 64 bits.
std::optional<int64_t> ParseRoleID(std::string_view s) {
  bool plus = !s.empty() && s.front() == '+';
  if (plus) s.remove_prefix(1);
  // Without the second test "+-7" would lose its plus and be read as -7. A lone "+" is empty by
  // now and is refused too.
  if (s.empty() || (plus && s.front() == '-')) return std::nullopt;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // An overflow sets ec, while trailing characters only leave `end` short of the end: "7a" parses
  // 7 and stops at the "a", so both tests are needed.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

namespace {

// The path's role id, or a 400 reply and nullopt.
std::optional<int64_t> RoleIDParam(Request& req, Response& res) {
  auto id = ParseRoleID(req.Param("roleId"));
  if (!id) response::JSON(res, 400, "02", "ID Role tidak valid");
  return id;
}

}  // namespace

RoleHandler::RoleHandler(std::shared_ptr<service::RoleService> svc, std::shared_ptr<SessionStore> sessions)
    : role_service_(std::move(svc)), sessions_(std::move(sessions)) {}

void RoleHandler::RegisterRoutes(Routes& api) {
  auto g = MountFullPaths(api, "/api/roles", "/api");
  g->Get("/api/roles", [this](Request& q, Response& r) { GetRoles(q, r); });
  g->Post("/api/roles", [this](Request& q, Response& r) { CreateRole(q, r); });
  g->Put("/api/roles/{roleId}", [this](Request& q, Response& r) { UpdateRole(q, r); });
  g->Delete("/api/roles/{roleId}", [this](Request& q, Response& r) { DeleteRole(q, r); });
  g->Get("/api/roles/{roleId}/permissions", [this](Request& q, Response& r) { GetRolePermissions(q, r); });
  g->Post("/api/roles/{roleId}/permissions", [this](Request& q, Response& r) { SaveRolePermissions(q, r); });
}

void RoleHandler::GetRoles(Request&, Response& res) {
  auto roles = role_service_->GetRoles();
  if (!roles) {
    response::JSON(res, 500, "99", "Gagal mengambil daftar role: " + roles.error().Message());
    return;
  }
  nlohmann::ordered_json data = nlohmann::ordered_json::array();
  for (const auto& r : *roles) data.push_back(r.ToJSON());
  response::JSONOrdered(res, 200, "00", "Daftar role berhasil diambil", data);
}

void RoleHandler::CreateRole(Request& req, Response& res) {
  if (!RequireAdmin(req, res)) return;
  auto body = domain::CreateRoleRequest::FromBody(req.body);
  if (!body) {
    response::JSON(res, 400, "02", "Format request body tidak valid");
    return;
  }
  if (auto st = role_service_->CreateRole(body->role_name, body->keterangan); !st) {
    response::Failure(res, st.error(), "Gagal membuat role: ");
    return;
  }
  response::JSON(res, 200, "00", "Role berhasil dibuat");
}

void RoleHandler::UpdateRole(Request& req, Response& res) {
  if (!RequireAdmin(req, res)) return;
  // The id is read before the body, so a request with both wrong is answered for its id.
  auto id = RoleIDParam(req, res);
  if (!id) return;
  auto body = domain::UpdateRoleRequest::FromBody(req.body);
  if (!body) {
    response::JSON(res, 400, "02", "Format request body tidak valid");
    return;
  }
  if (auto st = role_service_->UpdateRole(*id, body->role_name, body->keterangan); !st) {
    response::Failure(res, st.error(), "Gagal memperbarui role: ");
    return;
  }
  response::JSON(res, 200, "00", "Role berhasil diperbarui");
}

void RoleHandler::DeleteRole(Request& req, Response& res) {
  if (!RequireAdmin(req, res)) return;
  auto id = RoleIDParam(req, res);
  if (!id) return;
  if (auto st = role_service_->DeleteRole(*id); !st) {
    response::Failure(res, st.error(), "Gagal menghapus role: ");
    return;
  }
  // Reached only once the role is deleted, so a refused or failed delete leaves its users'
  // sessions alone. The store is optional, and without it the reply is the same.
  if (sessions_) {
    sessions_->RemoveRole(*id,
                          "Role Anda dihapus oleh administrator: Anda tidak lagi memiliki menu. Hubungi "
                          "administrator bila Anda masih memerlukan akses.");
    sessions_->ForgetRoleMenus(*id);
  }
  response::JSON(res, 200, "00", "Role berhasil dihapus");
}

// Has no administrator check, unlike SaveRolePermissions on the same path.
void RoleHandler::GetRolePermissions(Request& req, Response& res) {
  auto id = RoleIDParam(req, res);
  if (!id) return;
  auto ids = role_service_->GetRolePermissions(*id);
  if (!ids) {
    response::JSON(res, 500, "99", "Gagal mengambil izin menu: " + ids.error().Message());
    return;
  }
  response::JSON(res, 200, "00", "Izin menu berhasil diambil", nlohmann::json(*ids));
}

void RoleHandler::SaveRolePermissions(Request& req, Response& res) {
  if (!RequireAdmin(req, res)) return;
  auto id = RoleIDParam(req, res);
  if (!id) return;
  // The parser's own message goes to the client here, where the create and update routes answer
  // with a fixed text.
  auto ids = domain::MenuIDsFromBody(req.body);
  if (!ids) {
    response::JSON(res, 400, "02", ids.error().Message());
    return;
  }
  // The save has to come before ForgetRoleMenus: in the other order, a request arriving between
  // the two could load the old matrix again and keep using it.
  if (auto st = role_service_->SaveRolePermissions(*id, *ids); !st) {
    response::Failure(res, st.error(), "Gagal menyimpan izin menu: ");
    return;
  }
  // The server opens routes by this matrix: the next request reads it anew.
  if (sessions_) sessions_->ForgetRoleMenus(*id);
  response::JSON(res, 200, "00", "Izin menu berhasil disimpan");
}

}  // namespace tarvik::http
