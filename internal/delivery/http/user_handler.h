// The user routes under /api/users.
#pragma once

#include <memory>

#include "pkg/httpapi/api.h"

namespace tarvik::service {
class UserService;
}

namespace tarvik::http {

class SessionStore;

// Holds only its references; safe to share between request threads. The role
// assignment is for administrators only (403 "01" otherwise).
class UserHandler {
 public:
  // sessions, when given: a user given another role loses every session, so the
  // new role takes effect at once.
  explicit UserHandler(std::shared_ptr<service::UserService> svc, std::shared_ptr<SessionStore> sessions = nullptr);

  // Mounts GET /users and PUT /users/{userId} on the /api group.
  void RegisterRoutes(Routes& api);

  // 200 "00" "Daftar user berhasil diambil" with every user; 500 "99" "Gagal mengambil daftar user: …".
  void GetUsers(Request& req, Response& res);
  // 200 "00" "Role user berhasil diperbarui"; 400 "02" "User ID wajib diisi" or
  // "Format request body tidak valid"; 500 "99" "Gagal memperbarui role user: …".
  void UpdateUserRole(Request& req, Response& res);

 private:
  std::shared_ptr<service::UserService> user_service_;
  std::shared_ptr<SessionStore> sessions_;
};

}  // namespace tarvik::http
