/*
 * Serves the menu list and its changes as JSON over the menu service. Reading needs only the
 * service; each change passes the same gates in turn: administrator, menu id where the route has
 * one, readable body, path with a page, and then the service. The first gate that fails writes the
 * reply and ends the request, so nothing is stored after a refusal.
 */
#include "internal/delivery/http/menu_handler.h"

#include <nlohmann/json.hpp>

#include "internal/delivery/http/access/page_paths.h"
#include "internal/delivery/http/access/route_menus.h"
#include "internal/domain/menu.h"
#include "internal/service/menu_service.h"
#include "pkg/response/response.h"

namespace tarvik::http {

MenuHandler::MenuHandler(std::shared_ptr<service::MenuService> svc) : menu_service_(std::move(svc)) {}

// The write routes are mounted without an administrator wrapper: the check is the first line of
// each write method, and dropping it there would open the route.
void MenuHandler::RegisterRoutes(Routes& api) {
  auto g = MountFullPaths(api, "/api/menus", "/api");
  g->Get("/api/menus", [this](Request& q, Response& r) { GetMenus(q, r); });
  g->Post("/api/menus", [this](Request& q, Response& r) { CreateMenu(q, r); });
  g->Put("/api/menus/{menuId}", [this](Request& q, Response& r) { UpdateMenu(q, r); });
  g->Delete("/api/menus/{menuId}", [this](Request& q, Response& r) { DeleteMenu(q, r); });
}

void MenuHandler::GetMenus(Request&, Response& res) {
  auto menus = menu_service_->GetMenus();
  if (!menus) {
    response::JSON(res, 500, "99", "Gagal mengambil daftar menu: " + menus.error().Message());
    return;
  }
  // Made an array explicitly, so that an installation without menus answers [] and not null.
  nlohmann::ordered_json data = nlohmann::ordered_json::array();
  for (const auto& m : *menus) {
    // A row without `label` means that its path is missing or empty, or that MenuLabel gives back
    // the path unchanged; the page then has no separate name to show.
    auto row = m.ToJSON();
    // The page guard names a refused page's menus as the routes' refusals do.
    if (m.path && !m.path->empty() && MenuLabel(*m.path) != *m.path) row["label"] = std::string(MenuLabel(*m.path));
    data.push_back(std::move(row));
  }
  response::JSONOrdered(res, 200, "00", "Daftar menu berhasil diambil", data);
}

namespace {

// A menu whose path no page has would send its users to "Halaman tidak
// ditemukan"; a group without a page of its own has no path.
bool PathHasPage(const domain::CreateMenuRequest& m, Response& res) {
  // A missing path and an empty one both count as a group and pass; only a non-empty path is
  // looked up.
  if (!m.path || m.path->empty() || IsPagePath(*m.path)) return true;
  response::JSON(res, 400, "02",
                 "Path " + *m.path + " tidak memiliki halaman: pilih salah satu halaman aplikasi atau kosongkan path");
  // False means that the 400 is already written, so the caller must return without touching the
  // response.
  return false;
}

}  // namespace

void MenuHandler::CreateMenu(Request& req, Response& res) {
  // RequireAdmin writes its own refusal, which is why the method just returns. It runs before the
  // body is parsed, so others learn nothing about the form of the body.
  if (!RequireAdmin(req, res)) return;
  auto body = domain::CreateMenuRequest::FromBody(req.body);
  if (!body) {
    response::JSON(res, 400, "02", "Format request body tidak valid");
    return;
  }
  if (!PathHasPage(*body, res)) return;
  if (auto st = menu_service_->CreateMenu(*body); !st) {
    response::Failure(res, st.error(), "Gagal menambahkan menu: ");
    return;
  }
  response::JSON(res, 200, "00", "Menu berhasil ditambahkan");
}

void MenuHandler::UpdateMenu(Request& req, Response& res) {
  if (!RequireAdmin(req, res)) return;
  std::string id = req.Param("menuId");
  if (id.empty()) {
    response::JSON(res, 400, "02", "Menu ID wajib diisi");
    return;
  }
  auto body = domain::UpdateMenuRequest::FromBody(req.body);
  if (!body) {
    response::JSON(res, 400, "02", "Format request body tidak valid");
    return;
  }
  // The check takes a CreateMenuRequest, so the update body has to stay usable as one.
  if (!PathHasPage(*body, res)) return;
  // The menu to change is named by the id in the URL, passed apart from the body.
  if (auto st = menu_service_->UpdateMenu(id, *body); !st) {
    response::Failure(res, st.error(), "Gagal memperbarui menu: ");
    return;
  }
  response::JSON(res, 200, "00", "Menu berhasil diperbarui");
}

void MenuHandler::DeleteMenu(Request& req, Response& res) {
  if (!RequireAdmin(req, res)) return;
  std::string id = req.Param("menuId");
  if (id.empty()) {
    response::JSON(res, 400, "02", "Menu ID wajib diisi");
    return;
  }
  // Deletion reads no body; the id from the URL is its whole input.
  if (auto st = menu_service_->DeleteMenu(id); !st) {
    response::Failure(res, st.error(), "Gagal menghapus menu: ");
    return;
  }
  response::JSON(res, 200, "00", "Menu berhasil dihapus");
}

}  // namespace tarvik::http
