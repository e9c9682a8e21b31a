// The login routes under /api/auth.
#pragma once

#include <memory>

#include "pkg/httpapi/api.h"
#include "internal/delivery/http/login_throttle.h"

namespace tarvik::service {
class AuthService;
}

namespace tarvik::http {

class SessionStore;

// Holds only its references; safe to share between request threads.
class AuthHandler {
 public:
  AuthHandler(std::shared_ptr<service::AuthService> svc, std::shared_ptr<SessionStore> sessions);

  // Mounts POST /auth/login, POST /auth/logout, GET /auth/my-menus and GET
  // /auth/my-rights on the /api group.
  void RegisterRoutes(Routes& api);

  // 200 "00" "Login berhasil" with [user] (token included); 400 "02" for an
  // unreadable body or an empty field; 401 "01" "Username atau password salah";
  // 500 "99" "Gagal login: …". Neither the credential nor the token is logged.
  // After five failures for the user name or from the address, attempts within
  // the growing delay answer 429 "01" "Terlalu banyak login gagal, coba lagi
  // dalam <n> detik" with Retry-After, without checking the password, and are logged.
  void Login(Request& req, Response& res);
  // Ends the request's session; always 200 "00" "Logout berhasil".
  void Logout(Request& req, Response& res);
  // 200 "00" with the menu ids of the role in ?roleId (`[]` without a readable
  // one); 500 "99" "Gagal mengambil daftar menu: …".
  void MyMenus(Request& req, Response& res);
  // 200 "00" with the names of the rights (route families of access/route_menus.h) the
  // session's role holds, sorted; an administrator holds every one.
  void MyRights(Request& req, Response& res);

 private:
  std::shared_ptr<service::AuthService> auth_service_;
  std::shared_ptr<SessionStore> sessions_;

 public:
  LoginThrottle& Throttle() { return throttle_; }

 private:
  LoginThrottle throttle_;
};

}  // namespace tarvik::http
