/*
 * Opens three database handles, main, sys and ckpn, and replaces them while other threads work
 * with them. The getters copy a handle under a shared lock, so a caller's copy outlives a swap.
 * Reconnect connects and swaps in one call; OpenAll only connects and leaves the current set
 * alone, and its Handles are what Install takes. Both swaps hold the lock exclusively and hand the
 * resulting set to the listeners.
 */
#include "pkg/database/pool.h"

#include <future>
#include <mutex>

#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"

namespace tarvik::database {
namespace {

// Fields not set here keep the ConnectOptions defaults, such as 50 open connections and a 3 second
// connect timeout.
ConnectOptions OptionsFor(const config::DatabaseConfig& cfg) {
  ConnectOptions o;
  o.host = cfg.host;
  o.port = static_cast<int>(cfg.port.value);
  o.user = cfg.user;
  o.password = cfg.password;
  o.database = cfg.name;
  return o;
}

}  // namespace

Result<Handle> ConnectMySQL(const config::DatabaseConfig& cfg, std::string_view label) {
  // Checked before connecting, so an incomplete configuration gets its own message instead of a
  // network error. User and password may be empty.
  if (cfg.host.empty() || cfg.name.empty()) {
    return Fail(fmt::Sprintf("konfigurasi database %s belum lengkap", label));
  }
  if (!config::IsValidDatabaseName(cfg.name)) {
    return Fail(fmt::Errorf("gagal inisialisasi koneksi %s: %w", label, Error("nama database tidak valid")));
  }
  auto db = DB::Open(OptionsFor(cfg));
  if (!db) {
    return Fail(fmt::Errorf("gagal terhubung ke database %s (%s:%d/%s): %w", label, cfg.host, cfg.port.value, cfg.name,
                            db.error()));
  }
  logger::Printf("✅ Terhubung ke database %s: %s:%d/%s", label, cfg.host, cfg.port.value, cfg.name);
  return *db;
}

TestResult TestConnection(const config::DatabaseConfig& cfg) {
  ConnectOptions o = OptionsFor(cfg);
  o.connect_timeout = std::chrono::seconds(4);
  if (!config::IsValidDatabaseName(cfg.name)) {
    return {false, "Koneksi gagal: nama database tidak valid"};
  }
  auto db = DB::Open(o);
  if (!db) {
    // A test makes a connection: none was lost, whatever the pool says of one.
    std::string why = db.error().Message();
    // "koneksi database terputus: server X tidak menjawab" thus becomes "Koneksi gagal: server X
    // tidak menjawab".
    if (why.starts_with(kMsgConnectionLost)) why.erase(0, kMsgConnectionLost.size());
    return {false, "Koneksi gagal: " + why};
  }
  (*db)->Close();
  return {true, "Koneksi berhasil terhubung"};
}

DBPool::DBPool(Handle main, Handle sys, Handle ckpn)
    : main_(std::move(main)), sys_(std::move(sys)), ckpn_(std::move(ckpn)) {}

std::shared_ptr<DBPool> DBPool::InitDatabases(const config::Config& cfg) {
  auto connect = [](config::DatabaseConfig section, std::string_view label, const char* note) {
    // The section is captured by value, so each task reads its own copy. A failed connect is
    // logged and gives a null handle, so startup goes on without that database.
    return std::async(std::launch::async, [section, label, note]() -> Handle {
      auto h = ConnectMySQL(section, label);
      if (!h) {
        logger::Printf(note, h.error());
        return nullptr;
      }
      return *h;
    });
  };
  auto m = connect(cfg.database_main, kLabelMain,
                   "⚠️ Catatan Startup: Database MAIN belum dapat dihubungi (%v). Menunggu konfigurasi user.");
  auto s = connect(cfg.database_sys, kLabelSys,
                   "⚠️ Catatan Startup: Database SYS belum dapat dihubungi (%v). Menunggu konfigurasi user.");
  auto c = connect(cfg.database_ckpn, kLabelCKPN, "⚠️ Catatan Startup: Database CKPN belum dapat dihubungi (%v).");
  // The three connects already run side by side, so waiting here lasts about as long as the
  // slowest one, not their sum.
  return std::make_shared<DBPool>(m.get(), s.get(), c.get());
}

Handle DBPool::GetMain() const {
  std::shared_lock lock(mu_);
  return main_;
}
Handle DBPool::GetSys() const {
  std::shared_lock lock(mu_);
  return sys_;
}
Handle DBPool::GetCKPN() const {
  std::shared_lock lock(mu_);
  return ckpn_;
}

void DBPool::OnReconnect(Listener l) {
  std::unique_lock lock(mu_);
  listeners_.push_back(std::move(l));
}

Status DBPool::Reconnect(const config::Config& cfg) {
  // Held from before the connects until the listeners return: getters wait meanwhile and never see
  // a partly replaced set.
  std::unique_lock lock(mu_);
  logger::Print("🔄 Memulai hot-reconnect database pool...");
  auto newMain = ConnectMySQL(cfg.database_main, kLabelMain);
  if (!newMain) {
    logger::Printf(
        "❌ Hot-reconnect dibatalkan: Database MAIN gagal terhubung (%v). Mempertahankan koneksi aktif sebelumnya.",
        newMain.error());
    return Fail(fmt::Errorf("database utama gagal terhubung: %w", newMain.error()));
  }
  auto newSys = ConnectMySQL(cfg.database_sys, kLabelSys);
  auto newCkpn = ConnectMySQL(cfg.database_ckpn, kLabelCKPN);

  // MAIN alone decides: had it failed, the return above would have left all three handles as they
  // were. A failed SYS or CKPN keeps its previous handle, so a new MAIN beside the old SYS still
  // counts as success.
  main_ = *newMain;
  if (newSys) sys_ = *newSys;
  if (newCkpn) ckpn_ = *newCkpn;
  // Listeners run with mu_ held exclusively, so they must use the handles passed to them; calling
  // a getter or OnReconnect from one would wait on this same lock.
  for (auto& l : listeners_) l(main_, sys_, ckpn_);
  // The old handles are only released here: a job that still holds one finishes
  // its statements, and the last holder closes it.
  if (!newSys) {
    logger::Printf("⚠️ Hot-reconnect MAIN berhasil, tetapi SYS ada kendala: %v", newSys.error());
  } else {
    logger::Print("✅ Hot-reconnect database pool berhasil terhubung penuh!");
  }
  return {};
}

Result<DBPool::Handles> DBPool::OpenAll(const config::Config& cfg) {
  auto open = [](config::DatabaseConfig section, std::string_view label) {
    return std::async(std::launch::async, [section, label]() -> Result<Handle> {
      if (section.host.empty() || section.name.empty())
        return Fail(fmt::Sprintf("konfigurasi database %s belum lengkap", label));
      if (!config::IsValidDatabaseName(section.name)) return Fail(fmt::Sprintf("nama database %s tidak valid", label));
      // With a limit of 3 seconds, a server that accepts but never answers fails after about 6
      // instead of blocking the caller.
      auto db = DB::OpenWithin(OptionsFor(section), std::chrono::seconds(3));
      if (!db)
        return Fail(fmt::Errorf("database %s (%s:%d/%s) tidak dapat dihubungi: %w", label, section.host,
                                section.port.value, section.name, db.error()));
      return *db;
    });
  };
  auto m = open(cfg.database_main, kLabelMain);
  auto s = open(cfg.database_sys, kLabelSys);
  auto c = open(cfg.database_ckpn, kLabelCKPN);
  auto main = m.get();
  auto sys = s.get();
  auto ckpn = c.get();
  // MAIN and SYS are both required, CKPN is optional. When both fail, their messages are joined
  // with "; " so that one error reports the two.
  if (!main || !sys) {
    std::string why;
    for (auto* r : {&main, &sys})
      if (!*r) why += (why.empty() ? "" : "; ") + r->error().Message();
    // The set is refused as a whole, so the handles that did open are closed.
    for (auto* r : {&main, &sys, &ckpn})
      if (*r) (**r)->Close();
    return Fail(why);
  }
  if (!ckpn) logger::Printf("⚠️ Database CKPN belum dapat dihubungi: %v", ckpn.error());
  return Handles{*main, *sys, ckpn ? *ckpn : nullptr};
}

void DBPool::Install(Handles h) {
  std::unique_lock lock(mu_);
  main_ = std::move(h.main);
  sys_ = std::move(h.sys);
  // A null ckpn leaves the earlier handle in place. Main and sys replace theirs unconditionally
  // and must not be null, since Name() is called on both below.
  if (h.ckpn) ckpn_ = std::move(h.ckpn);
  for (auto& l : listeners_) l(main_, sys_, ckpn_);
  logger::Printf("✅ Koneksi database diganti: %s, %s", main_->Name(), sys_->Name());
}

void DBPool::Close() {
  std::unique_lock lock(mu_);
  // The handles stay set after closing: getters still return them, and new statements on them are
  // refused.
  for (auto* h : {&main_, &sys_, &ckpn_}) {
    if (*h) (*h)->Close();
  }
}

}  // namespace tarvik::database
