/*
 * Lists the users and changes a user's role, turning the user service's results into coded JSON
 * answers. A role change passes the administrator check, then the id and body checks, then the
 * service, and only after the service succeeds are the user's sessions ended.
 */
#include "internal/delivery/http/user_handler.h"

#include <nlohmann/json.hpp>

#include "internal/delivery/http/access/session_store.h"
#include "internal/domain/user.h"
#include "internal/service/user_service.h"
#include "pkg/response/response.h"

namespace tarvik::http {

UserHandler::UserHandler(std::shared_ptr<service::UserService> svc, std::shared_ptr<SessionStore> sessions)
    : user_service_(std::move(svc)), sessions_(std::move(sessions)) {}

void UserHandler::RegisterRoutes(Routes& api) {
  // The routes below are written with their full paths, "/api" included, as MountFullPaths is
  // given both prefixes.
  auto g = MountFullPaths(api, "/api/users", "/api");
  g->Get("/api/users", [this](Request& q, Response& r) { GetUsers(q, r); });
  g->Put("/api/users/{userId}", [this](Request& q, Response& r) { UpdateUserRole(q, r); });
}

void UserHandler::GetUsers(Request&, Response& res) {
  auto users = user_service_->GetUsers();
  if (!users) {
    response::JSON(res, 500, "99", "Gagal mengambil daftar user: " + users.error().Message());
    return;
  }
  nlohmann::ordered_json data = nlohmann::ordered_json::array();
  for (const auto& u : *users) data.push_back(u.ToJSON());
  response::JSONOrdered(res, 200, "00", "Daftar user berhasil diambil", data);
}

void UserHandler::UpdateUserRole(Request& req, Response& res) {
  // This comes before the id and the body are looked at, so other callers learn nothing about
  // whether their input was valid.
  if (!RequireAdmin(req, res)) return;
  std::string id = req.Param("userId");
  if (id.empty()) {
    response::JSON(res, 400, "02", "User ID wajib diisi");
    return;
  }
  auto body = domain::UpdateUserRoleRequest::FromBody(req.body);
  if (!body) {
    response::JSON(res, 400, "02", "Format request body tidak valid");
    return;
  }
  // A refusal of kind Invalid passes the service's own message on as a 400; other failures become
  // a 500 with a prefix.
  if (auto st = user_service_->UpdateUserRole(id, body->role_id); !st) {
    // Nobody could manage users, roles or the configuration after it.
    if (st.error().Is(ErrorKind::Invalid)) return response::JSON(res, 400, "02", st.error().Message());
    response::JSON(res, 500, "99", "Gagal memperbarui role user: " + st.error().Message());
    return;
  }
  // Done after the change is stored, so a failed update signs nobody out. An absent role_id, or
  // one of 0 or below, gets the text for a withdrawn role.
  if (sessions_)
    sessions_->RemoveUser(id, body->role_id && *body->role_id > 0
                                  ? "Role Anda diubah oleh administrator: menu dan hak akses Anda kini mengikuti "
                                    "role yang baru. Silakan login kembali."
                                  : "Role Anda dicabut oleh administrator: Anda tidak lagi memiliki menu. Hubungi "
                                    "administrator bila Anda masih memerlukan akses.");
  response::JSON(res, 200, "00", "Role user berhasil diperbarui");
}

}  // namespace tarvik::http
