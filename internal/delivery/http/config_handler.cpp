#include "internal/delivery/http/config_handler.h"

#include <iterator>
#include <set>

#include <nlohmann/json.hpp>

#include "config/manager.h"
#include "internal/delivery/http/access_guard.h"
#include "pkg/database/pool.h"
#include "pkg/logger/logger.h"
#include "pkg/response/response.h"
#include "pkg/text/text.h"

namespace tarvik::http {

using nlohmann::json;

namespace {

const char* kSections[] = {"database_main", "database_sys", "database_ckpn"};
// What a save from the server machine without an administrator's session may
// change: the databases it needs before anyone can sign in. Everything else (the
// updater's sources above all) would hand any local process the server.
const std::set<std::string> kFirstStartSections(std::begin(kSections), std::end(kSections));
const char* kMsgJSONOnly = "Content-Type harus application/json";

json DatabaseView(const config::DatabaseConfig& d) {
  return json{{"host", d.host}, {"name", d.name}, {"port", d.port.value}, {"user", d.user}};
}

}  // namespace

ConfigHandler::ConfigHandler(std::shared_ptr<config::Manager> cfg, std::shared_ptr<database::DBPool> pool)
    : cfg_(std::move(cfg)), pool_(std::move(pool)) {}

void ConfigHandler::GetConfig(Request&, Response& res) {
  auto c = cfg_->GetConfig();
  response::WriteJSON(res, 200,
                      json{{"server", json{{"bpr_name", c->server.bpr_name}, {"port", c->server.port.value}}},
                           {"database_main", DatabaseView(c->database_main)},
                           {"database_sys", DatabaseView(c->database_sys)},
                           {"database_ckpn", DatabaseView(c->database_ckpn)}});
}

namespace {

// The configuration routes take JSON only: a browser sends a cross-site form or
// text/plain POST without asking first, but never a JSON one.
bool RequireJSON(const Request& req, Response& res) {
  std::string ct = text::ToLower(req.Header("Content-Type"));
  if (ct.starts_with("application/json")) return true;
  response::WriteJSON(res, 415, json{{"success", false}, {"error", kMsgJSONOnly}, {"message", kMsgJSONOnly}});
  return false;
}

}  // namespace

void ConfigHandler::UpdateConfig(Request& req, Response& res) {
  const bool admin = req.session && req.session->IsAdmin();
  if (!admin && !(req.FromLoopback() && AccessGuard::NamesThisMachine(req))) {
    // 401 without a session, 403 for another role
    (void)RequireAdmin(req, res);
    return;
  }
  if (!RequireJSON(req, res)) return;

  json body;
  try {
    body = json::parse(req.body);
  } catch (const std::exception& e) {
    response::WriteJSON(res, 400, json{{"error", "Payload tidak valid"}, {"detail", e.what()}});
    return;
  }
  if (body.is_null()) body = json::object();
  if (!body.is_object()) {
    response::WriteJSON(res, 400,
                        json{{"error", "Payload tidak valid"},
                             {"detail", "payload harus berupa objek JSON, bukan " + std::string(body.type_name())}});
    return;
  }

  std::lock_guard lock(save_mu_);
  auto current = cfg_->GetConfig();
  const config::DatabaseConfig* stored[] = {&current->database_main, &current->database_sys, &current->database_ckpn};
  for (int i = 0; i < 3; ++i) {
    auto it = body.find(kSections[i]);
    if (it == body.end() || !it->is_object()) continue;
    auto pw = it->find("password");
    if (pw == it->end() || pw->is_null() || (pw->is_string() && pw->get<std::string>().empty()))
      (*it)["password"] = stored[i]->password;
  }

  auto saved = cfg_->UpdateAndSave(body, admin ? nullptr : &kFirstStartSections);
  if (!saved && saved.error().Is(ErrorKind::Forbidden)) {
    logger::Printf("⛔ Simpan config tanpa sesi administrator ditolak: %v", saved.error());
    return response::JSON(res, 403, "01", kMsgAdminOnly);
  }
  if (!saved && saved.error().Is(ErrorKind::Invalid)) {
    // A value the user can correct: the page shows why.
    logger::Printf("❌ Config tidak disimpan: %v", saved.error());
    response::WriteJSON(res, 400,
                        json{{"ok", false},
                             {"success", false},
                             {"error", saved.error().Message()},
                             {"message", saved.error().Message()}});
    return;
  }
  if (!saved) {
    logger::Printf("❌ Gagal menyimpan config: %v", saved.error());
    response::WriteJSON(res, 500, json{{"error", "Gagal menyimpan konfigurasi"}, {"detail", saved.error().Message()}});
    return;
  }
  const std::string& path = cfg_->GetFilePath();
  logger::Printf("💾 Konfigurasi berhasil disimpan ke %s oleh user", path);

  if (pool_) {
    if (auto st = pool_->Reconnect(**saved); !st) {
      logger::Printf("⚠️ Gagal hot-reconnect database: %v", st.error());
      std::string msg = "Konfigurasi tersimpan, tetapi koneksi database gagal: " + st.error().Message();
      response::WriteJSON(
          res, 400,
          json{{"ok", false}, {"success", false}, {"warning", true}, {"error", msg}, {"message", msg}, {"path", path}});
      return;
    }
  }
  response::WriteJSON(res, 200,
                      json{{"ok", true},
                           {"success", true},
                           {"message", "Konfigurasi berhasil disimpan dan koneksi database aktif."},
                           {"database", (*saved)->database_main.name},
                           {"path", path}});
}

void ConfigHandler::TestDBConnection(Request& req, Response& res) {
  if (!RequireJSON(req, res)) return;
  auto invalid = [&] {
    response::WriteJSON(res, 400, json{{"success", false}, {"message", "Format request tidak valid"}});
  };
  json body;
  try {
    body = json::parse(req.body);
  } catch (const std::exception&) {
    invalid();
    return;
  }
  if (body.is_null()) body = json::object();
  if (!body.is_object()) return invalid();
  json section = body.contains("database") ? body["database"] : json(nullptr);
  if (!section.is_null() && !section.is_object()) return invalid();
  // Read through the configuration's own parser: same field types, same port rules.
  auto parsed = config::ConfigFromJSON(json{{"database_main", section}});
  if (!parsed) return invalid();
  auto result = database::TestConnection(parsed->database_main);
  response::WriteJSON(res, 200, json{{"success", result.ok}, {"message", result.message}});
}

}  // namespace tarvik::http
