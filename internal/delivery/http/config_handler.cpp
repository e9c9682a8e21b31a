#include "internal/delivery/http/config_handler.h"

#include <iterator>
#include <set>

#include <nlohmann/json.hpp>

#include "config/manager.h"
#include "internal/delivery/http/access/access_guard.h"
#include "internal/delivery/http/access/setup_code.h"
#include "internal/repository/mysql/console_audit_repository.h"
#include "pkg/database/pool.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/response/response.h"
#include "pkg/text/text.h"

namespace tarvik::http {

using nlohmann::json;

namespace {

const char* kSections[] = {"database_main", "database_sys", "database_ckpn"};
// What a save from the server machine without an administrator's session may
// change: the databases it needs before anyone can sign in, and the bank's name
// the pages show. Everything else (the port, the updater's sources above all)
// would hand any local process the server.
const std::set<std::string> kFirstStartSections = [] {
  std::set<std::string> s(std::begin(kSections), std::end(kSections));
  s.insert("server.bpr_name");
  return s;
}();
const char* kMsgJSONOnly = "Content-Type harus application/json";

json DatabaseView(const config::DatabaseConfig& d) {
  return json{{"host", d.host}, {"name", d.name}, {"port", d.port.value}, {"user", d.user}};
}

std::string Where(const config::DatabaseConfig& d) {
  return d.host + ":" + std::to_string(d.port.value) + "/" + d.name;
}

// "database_sys: h:3306/a → h:3306/b" per changed section, joined by "; ";
// empty when no database section changed. Never the password itself.
std::string DatabaseChanges(const config::Config& before, const config::Config& after) {
  const config::DatabaseConfig* olds[] = {&before.database_main, &before.database_sys, &before.database_ckpn};
  const config::DatabaseConfig* news[] = {&after.database_main, &after.database_sys, &after.database_ckpn};
  std::string out;
  for (int i = 0; i < 3; ++i) {
    const auto &o = *olds[i], &n = *news[i];
    if (o.host == n.host && o.port.value == n.port.value && o.name == n.name && o.user == n.user &&
        o.password == n.password)
      continue;
    if (!out.empty()) out += "; ";
    out += std::string(kSections[i]) + ": " + Where(o) + " → " + Where(n);
    if (o.user != n.user) out += ", user " + o.user + " → " + n.user;
    if (o.password != n.password) out += ", kata sandi diganti";
  }
  return out;
}

bool SameDatabase(const config::DatabaseConfig& a, const config::DatabaseConfig& b) {
  return a.host == b.host && a.port.value == b.port.value && a.name == b.name;
}

}  // namespace

ConfigHandler::ConfigHandler(std::shared_ptr<config::Manager> cfg, std::shared_ptr<database::DBPool> pool,
                             std::function<bool()> nobody_can_sign_in, AuditWriter audit,
                             std::function<void()> after_reconnect, std::shared_ptr<SetupCode> setup_code)
    : cfg_(std::move(cfg)),
      pool_(std::move(pool)),
      nobody_can_sign_in_(std::move(nobody_can_sign_in)),
      audit_(std::move(audit)),
      after_reconnect_(std::move(after_reconnect)),
      setup_code_(std::move(setup_code)) {}

void ConfigHandler::GetConfig(Request&, Response& res) {
  auto c = cfg_->GetConfig();
  response::WriteJSON(res, 200,
                      json{{"server", json{{"bpr_name", c->server.bpr_name}, {"port", c->server.port.value}}},
                           {"database_main", DatabaseView(c->database_main)},
                           {"database_sys", DatabaseView(c->database_sys)},
                           {"database_ckpn", DatabaseView(c->database_ckpn)}});
}

bool ConfigHandler::NobodyCanSignIn() const { return nobody_can_sign_in_ && nobody_can_sign_in_(); }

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

namespace {

// Why the system database of a save is none: it must hold the users who sign in.
Status SystemDatabaseHoldsUsers(database::DB& sys, const std::string& name) {
  auto row = sys.QueryRow(
      "SELECT 1 FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = 'sys_daftar_user'", name);
  if (!row) return Fail(fmt::Errorf("database sistem %s tidak dapat diperiksa: %w", name, row.error()));
  if (!*row)
    return Fail(
        fmt::Sprintf("database sistem %s tidak memuat tabel pengguna sys_daftar_user: bukan database sistem", name));
  return {};
}

void NotSaved(Response& res, const std::string& why) {
  const std::string msg = "Konfigurasi tidak disimpan: " + why;
  response::WriteJSON(res, 400, json{{"ok", false}, {"success", false}, {"error", msg}, {"message", msg}});
}

}  // namespace

bool ConfigHandler::OnlyAdministratorMissing() const {
  if (!pool_) return false;
  // Probes: a database that is not there is the answer, not a failure.
  database::ExpectFailures probe;
  auto main = pool_->GetMain();
  auto sys = pool_->GetSys();
  if (!main || !sys || !main->PingWithin(std::chrono::seconds(1)) || !sys->PingWithin(std::chrono::seconds(1)))
    return false;
  const auto cfg = cfg_->GetConfig();
  auto core = main->QueryRow("SELECT 1 FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?", cfg->database_main.name);
  if (!core || !*core) return false;
  return SystemDatabaseHoldsUsers(*sys, cfg->database_sys.name).has_value();
}

void ConfigHandler::SetupStatus(Request& req, Response& res) {
  const bool from_server = AccessGuard::FromThisMachine(req);
  const bool setup_needed = NobodyCanSignIn();
  json reply{{"setup_needed", setup_needed}, {"from_server", from_server}};
  // The databases answer and hold the users: the login is the next step, not the settings.
  reply["no_administrator"] = setup_needed && OnlyAdministratorMissing();
  // Where the code is, for whoever sits at the server (a Windows server has no
  // console where the log would show it).
  if (from_server && setup_code_) reply["setup_code_file"] = setup_code_->File();
  response::WriteJSON(res, 200, reply);
}

void ConfigHandler::UpdateConfig(Request& req, Response& res) {
  const bool admin = req.session && req.session->IsAdmin();
  const bool with_code = !req.session && AccessGuard::FromThisMachine(req) && setup_code_ &&
                         setup_code_->Accepts(req.Header(kSetupCodeHeader));
  if (!admin && !with_code) {
    // 401 without a session from elsewhere, 403 for another role or without the code
    if (req.session || !AccessGuard::FromThisMachine(req)) {
      (void)RequireAdmin(req, res);
      return;
    }
    return response::JSON(res, 403, "01", kMsgSetupCode);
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
  // The console's account is the server's to keep.
  body.erase(config::kConsoleAccountKey);

  std::lock_guard lock(save_mu_);
  auto current = cfg_->GetConfig();
  // The system connection the save may leave: its audit hears of the change.
  database::Handle old_sys = pool_ ? pool_->GetSys() : nullptr;
  const config::DatabaseConfig* stored[] = {&current->database_main, &current->database_sys, &current->database_ckpn};
  for (int i = 0; i < 3; ++i) {
    auto it = body.find(kSections[i]);
    if (it == body.end() || !it->is_object()) continue;
    auto pw = it->find("password");
    if (pw == it->end() || pw->is_null() || (pw->is_string() && pw->get<std::string>().empty()))
      (*it)["password"] = stored[i]->password;
  }

  const std::set<std::string>* changeable = admin ? nullptr : &kFirstStartSections;
  auto next = cfg_->Preview(body, changeable);
  if (!next && next.error().Is(ErrorKind::Forbidden)) {
    logger::Printf("⛔ Simpan config tanpa sesi administrator ditolak: %v", next.error());
    return response::JSON(res, 403, "01", kMsgAdminOnly);
  }
  if (!next && next.error().Is(ErrorKind::Invalid)) {
    // A value the user can correct: the page shows why.
    logger::Printf("❌ Config tidak disimpan: %v", next.error());
    response::WriteJSON(
        res, 400,
        json{
            {"ok", false}, {"success", false}, {"error", next.error().Message()}, {"message", next.error().Message()}});
    return;
  }
  if (!next) {
    logger::Printf("❌ Gagal menyimpan config: %v", next.error());
    response::WriteJSON(res, 500, json{{"error", "Gagal menyimpan konfigurasi"}, {"detail", next.error().Message()}});
    return;
  }
  // Only databases that answer are saved: a file naming others would leave the
  // next start, and every login, without them.
  auto handles = database::DBPool::OpenAll(**next);
  Status usable =
      handles ? SystemDatabaseHoldsUsers(*handles->sys, (*next)->database_sys.name) : Status(Fail(handles.error()));
  if (!usable) {
    if (handles)
      for (const auto& h : {handles->main, handles->sys, handles->ckpn})
        if (h) h->Close();
    logger::Printf("❌ Config tidak disimpan oleh %s: %v", req.session ? req.session->user_name : "tanpa sesi",
                   usable.error());
    return NotSaved(res, usable.error().Message());
  }

  auto saved = cfg_->UpdateAndSave(body, changeable);
  if (!saved) {
    for (const auto& h : {handles->main, handles->sys, handles->ckpn})
      if (h) h->Close();
    logger::Printf("❌ Gagal menyimpan config: %v", saved.error());
    response::WriteJSON(res, 500, json{{"error", "Gagal menyimpan konfigurasi"}, {"detail", saved.error().Message()}});
    return;
  }
  const std::string& path = cfg_->GetFilePath();
  logger::Printf("💾 Konfigurasi berhasil disimpan ke %s oleh %s", path,
                 req.session ? req.session->user_name : "tanpa sesi (kode setup)");
  // The code opened one save.
  if (with_code) setup_code_->Renew();

  if (pool_) {
    pool_->Install(std::move(*handles));
    // The first job and page on the new databases find their tables; a change
    // of database ends every session.
    if (after_reconnect_) after_reconnect_();
  } else {
    for (const auto& h : {handles->main, handles->sys, handles->ckpn})
      if (h) h->Close();
  }
  RecordDatabaseChange(req, *current, **saved, old_sys, Status{});

  json reply{{"ok", true},
             {"success", true},
             {"message", "Konfigurasi berhasil disimpan dan koneksi database aktif."},
             {"database", (*saved)->database_main.name}};
  // The file's place is the administrator's to know.
  if (admin) reply["path"] = path;
  response::WriteJSON(res, 200, reply);
}

void ConfigHandler::RecordDatabaseChange(const Request& req, const config::Config& before, const config::Config& after,
                                         const database::Handle& old_sys, const Status& reconnected) {
  std::string changes = DatabaseChanges(before, after);
  if (changes.empty()) return;
  repository::ConsoleAuditEntry entry{req.session ? req.session->user_name : "tanpa sesi",
                                      req.remote_addr,
                                      "config",
                                      changes,
                                      reconnected ? "berhasil" : "gagal",
                                      reconnected ? "" : reconnected.error().Message()};
  logger::Printf("🔐 [CONFIG] Konfigurasi database diubah oleh %s dari %s: %s", entry.user_name, entry.address, changes);
  // The audit of the system database the save leaves, and of the one it
  // reaches: a switch away and back is on record in both.
  struct Target {
    database::Handle db;
    std::string name;
  };
  std::vector<Target> targets;
  if (old_sys) targets.push_back({old_sys, before.database_sys.name});
  database::Handle new_sys = pool_ ? pool_->GetSys() : nullptr;
  if (reconnected && new_sys && (!old_sys || !SameDatabase(before.database_sys, after.database_sys)))
    targets.push_back({new_sys, after.database_sys.name});
  for (const auto& t : targets) {
    auto st = audit_ ? audit_(*t.db, t.name, entry) : Status(Fail("jejak audit tidak tersedia"));
    if (!st)
      logger::Printf("⚠️ [CONFIG] Perubahan konfigurasi tidak tercatat di audit `%s`: %v", t.name, st.error());
  }
  if (targets.empty())
    logger::Print("⚠️ [CONFIG] Perubahan konfigurasi hanya tercatat di log: database sistem belum terhubung");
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
  // Each try is a sign-in on a database server: failures are held back as a
  // login's are, per session (or the setup code) and client address.
  const std::string who = req.session ? "sesi:" + req.session->user_name : std::string("kode setup");
  if (auto wait = test_throttle_.Wait(who, req.remote_addr); wait.count() > 0) {
    logger::Printf("⛔ Uji koneksi dari %s ditahan %d detik setelah berulang kali gagal", req.remote_addr,
                   wait.count());
    res.SetHeader("Retry-After", std::to_string(wait.count()));
    response::WriteJSON(
        res, 429,
        json{{"success", false},
             {"message", fmt::Sprintf("Terlalu banyak uji koneksi gagal, coba lagi dalam %d detik", wait.count())}});
    return;
  }
  auto result = database::TestConnection(parsed->database_main);
  if (result.ok)
    test_throttle_.Succeeded(who, req.remote_addr);
  else
    test_throttle_.Failed(who, req.remote_addr);
  response::WriteJSON(res, 200, json{{"success", result.ok}, {"message", result.message}});
}

}  // namespace tarvik::http
