/*
 * Answers the login routes by joining the auth service, the login throttle and the session store.
 * A login passes the body checks, then the throttle, then the service, whose verdict is fed back
 * to the throttle. Logout and the rights lookup work from the session already attached to the
 * request, while the menu list takes its role from the query.
 */
#include "internal/delivery/http/auth_handler.h"

#include <nlohmann/json.hpp>

#include "internal/delivery/http/access/access_guard.h"
#include "internal/delivery/http/role_handler.h"
#include "internal/delivery/http/access/route_menus.h"
#include "internal/delivery/http/access/session_store.h"
#include "internal/domain/auth.h"
#include "internal/service/auth_service.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/response/response.h"

namespace tarvik::http {

// sessions may be null, as each use tests it: login then omits "server", logout removes nothing,
// and a session that is not an administrator's gets the rights of an empty menu set. svc is used
// without a test and must not be null.
AuthHandler::AuthHandler(std::shared_ptr<service::AuthService> svc, std::shared_ptr<SessionStore> sessions)
    : auth_service_(std::move(svc)), sessions_(std::move(sessions)) {}

void AuthHandler::RegisterRoutes(Routes& api) {
  auto g = MountFullPaths(api, "/api/auth", "/api");
  g->Post("/api/auth/login", [this](Request& q, Response& r) { Login(q, r); });
  g->Post("/api/auth/logout", [this](Request& q, Response& r) { Logout(q, r); });
  g->Get("/api/auth/my-menus", [this](Request& q, Response& r) { MyMenus(q, r); });
  g->Get("/api/auth/my-rights", [this](Request& q, Response& r) { MyRights(q, r); });
}

void AuthHandler::Login(Request& req, Response& res) {
  auto body = domain::LoginRequest::FromBody(req.body);
  if (!body) {
    response::JSON(res, 400, "02", "Format request tidak valid");
    return;
  }
  if (body->username.empty() || body->password.empty()) {
    response::JSON(res, 400, "02", "Username dan password wajib diisi");
    return;
  }
  const std::string& addr = req.remote_addr;
  // The wait is asked for before the service is called, so a held-back attempt costs no password
  // check and is not counted as another failure.
  if (auto wait = throttle_.Wait(body->username, addr); wait.count() > 0) {
    logger::Printf("⛔ Login dari %s ditahan %d detik setelah berulang kali gagal", addr, wait.count());
    res.SetHeader("Retry-After", std::to_string(wait.count()));
    response::JSON(res, 429, "01", fmt::Sprintf("Terlalu banyak login gagal, coba lagi dalam %d detik", wait.count()));
    return;
  }
  auto user = auth_service_->Login(*body);
  if (!user) {
    const auto& e = user.error();
    if (e.Kind() == ErrorKind::Invalid)
      response::JSON(res, 400, "02", e.Message());
    else if (e.Kind() == ErrorKind::Unauthorized)
      response::JSON(res, 401, "01", e.Message());
    else
      response::JSON(res, 500, "99", "Gagal login: " + e.Message());
    // Only refused credentials count as a failure. An Invalid request or an error such as an
    // outage must not lengthen the user's delay.
    if (e.Kind() == ErrorKind::Unauthorized) throttle_.Failed(body->username, addr);
    return;
  }
  throttle_.Succeeded(body->username, addr);
  // The reply's data is an array holding the one user, which is why the server's start is added to
  // data[0].
  nlohmann::ordered_json data = nlohmann::ordered_json::array();
  data.push_back(user->ToJSON());
  // The page compares it with a later refusal's, to say the server was restarted.
  if (sessions_) data[0]["server"] = sessions_->Started();
  response::JSONOrdered(res, 200, "00", "Login berhasil", data);
}

void AuthHandler::Logout(Request& req, Response& res) {
  // The header is read only when the request carries no session; with no token from either, the
  // reply is still 200.
  std::string token = req.session ? req.session->token : BearerToken(req);
  if (!token.empty() && sessions_) sessions_->Remove(token);
  response::JSON(res, 200, "00", "Logout berhasil");
}

void AuthHandler::MyMenus(Request& req, Response& res) {
  auto menus = auth_service_->GetMyMenus(ParseRoleID(req.Query("roleId")));
  if (!menus) {
    response::JSON(res, 500, "99", "Gagal mengambil daftar menu: " + menus.error().Message());
    return;
  }
  response::JSON(res, 200, "00", "Daftar menu berhasil diambil", nlohmann::json(*menus));
}

void AuthHandler::MyRights(Request& req, Response& res) {
  bool admin = req.session && req.session->IsAdmin();
  std::shared_ptr<const SessionStore::MenuPaths> held;
  // Holding the shared_ptr keeps the role's menu set alive while RightsOf reads it. Administrators
  // skip the lookup, since the admin flag alone decides for them.
  if (req.session && !admin && sessions_) held = sessions_->RoleMenus(req.session->role_id);
  // Stands in when held is null, for example without a session, so RightsOf gets an empty set and
  // no null pointer is dereferenced.
  static const SessionStore::MenuPaths none;
  response::JSON(res, 200, "00", "Daftar hak akses berhasil diambil",
                 nlohmann::json(RightsOf(held ? *held : none, admin)));
}

}  // namespace tarvik::http
