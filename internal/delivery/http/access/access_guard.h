// Who may reach an API route: a live session for every route, except the open
// ones (login, health, about, product info, whether setup is needed) and the
// configuration routes asked from the server machine itself with the setup code
// (setup_code.h), so the databases can be set up before any login can work. Once role
// menus are enforced, a session whose role is not the administrator's reaches
// only the routes of its menus (route_menus.h).
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "pkg/httpapi/api.h"
#include "internal/delivery/http/access/session_store.h"

namespace tarvik::http {

struct RouteMenus;

class AccessGuard {
 public:
  explicit AccessGuard(std::shared_ptr<SessionStore> sessions);

  // From now on a session of any role but 1 reaches a route only when the route
  // is shared or the role holds one of its menus (read through the session
  // store's RoleMenus). Without it every session reaches every route.
  void EnforceRoleMenus() { enforce_menus_ = true; }
  // Whether nobody can sign in now (the system database cannot be reached or
  // holds no administrator): the web then shows its setup page. It opens
  // nothing. Set before serving.
  void SetupNeededWhile(std::function<bool()> nobody_can_sign_in) {
    nobody_can_sign_in_ = std::move(nobody_can_sign_in);
  }
  // Asked with the X-Setup-Code header of each session-less configuration
  // request from the server machine: only a code it accepts lets one through,
  // whatever the databases' state; any other is answered 403 (kMsgSetupCode).
  // Without it no such request is let through. Set before serving.
  void AcceptSetupCode(std::function<bool(const std::string&)> accepts) { accepts_code_ = std::move(accepts); }
  // Whether a session-less request may use the configuration routes now: from a
  // loopback peer naming this machine, with the setup code.
  bool ConfigOpenTo(const Request& req) const;
  // The SetupNeededWhile answer now (false without one).
  bool NobodyCanSignIn() const { return nobody_can_sign_in_ && nobody_can_sign_in_(); }
  // A loopback peer (the connection's own address, never a forwarded header)
  // whose request names this machine (NamesThisMachine).
  static bool FromThisMachine(const Request& req);

  // Sets req.session from "Authorization: Bearer <token>" when the token is live.
  // Returns true when the request may reach the route registered as `pattern`;
  // otherwise writes 401 "01" (no live session), 403 "01" "Akses ditolak: butuh
  // menu LAPBUL › Proses Laporan" (none of the menus that grant the route) or
  // 403 "01" "Akses ditolak: hanya administrator" (a route no page of the role
  // uses, or an administrator's write) and returns false. The path parameters
  // (req.params) must be set: a few routes' rights depend on one.
  bool Check(Request& req, Response& res, const std::string& pattern) const;
  // The same decision without a reply.
  bool Admits(Request& req, const std::string& pattern) const;

  static bool IsOpen(const std::string& method, const std::string& pattern);
  static bool IsConfigRoute(const std::string& pattern);
  // Whether a request without a session names the machine itself: its Host is
  // localhost, 127.0.0.1 or [::1] (any port), and its Origin is absent or one of
  // those. A page using DNS rebinding reaches loopback under its own name.
  static bool NamesThisMachine(const Request& req);

 private:
  enum class Decision { kAllowed, kNoSession, kNoMenu, kAdminOnly, kNoSetupCode };
  // `route` receives the route's right once a session is known.
  Decision Decide(Request& req, const std::string& pattern, const RouteMenus** route) const;
  Decision DecideForRole(Request& req, const std::string& pattern, const RouteMenus** route) const;

  std::shared_ptr<SessionStore> sessions_;
  bool enforce_menus_ = false;
  std::function<bool()> nobody_can_sign_in_;
  std::function<bool(const std::string&)> accepts_code_;
};

inline constexpr const char* kMsgNoMenu = "Akses ditolak";
// A session-less configuration request from the server machine without the code.
inline constexpr const char* kMsgSetupCode =
    "Akses ditolak: tanpa login, pengaturan database membutuhkan kode setup dari berkas setup-code.txt di folder "
    "konfigurasi server (lokasinya tertulis di log server dan di halaman pengaturan)";
// "Akses ditolak: butuh menu <the menus that grant the route>".
std::string NoMenuMessage(const RouteMenus& route);

// For a handler whose route two menus open, each for its own kind of record
// (SLIK's monthly and paid-off reports): true when the session's role holds
// `right` (route_menus.h), or the menus are not enforced for it; otherwise
// writes 403 "01" "Akses ditolak: butuh menu …" naming the right's menus.
bool RequireRight(const Request& req, Response& res, std::string_view right);

// The bearer token of the request, or empty.
std::string BearerToken(const Request& req);

}  // namespace tarvik::http
