// The composition root. Every module adds its objects in one Build function
// below: construct from `deps`, add its route mount, and add its
// connection holders to the reconnect listener. A module that is not built yet is
// simply absent.
#include "internal/delivery/http/router.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "config/manager.h"
#include <thread>

#include "internal/delivery/http/about_handler.h"
#include "internal/delivery/http/audit_handler.h"
#include "internal/delivery/http/auth_handler.h"
#include "internal/delivery/http/download_handler.h"
#include "internal/delivery/http/lapbul/lapbul_handler.h"
#include "internal/delivery/http/slik/slik_handler.h"
#include "internal/delivery/http/scv/scv_handler.h"
#include "internal/delivery/http/scv/setting_parameter_scv_handler.h"
#include "internal/service/scv/scv_service.h"
#include "internal/delivery/http/scv/scv_hitung_handler.h"
#include "internal/service/scv/deposito_helper.h"
#include "internal/service/scv/query_generator.h"
#include "internal/service/scv/ref_mapping_manager.h"
#include "internal/service/scv/worker_service.h"
#include "internal/delivery/http/slik/slik_hitung_handler.h"
#include "internal/delivery/http/obox/obox_handler.h"
#include "internal/delivery/http/obox/obox_hitung_handler.h"
#include "internal/delivery/http/obox/obox_unstructured_handler.h"
#include "internal/service/obox/obox_service.h"
#include "internal/delivery/http/ltbpr/ltbpr_handler.h"
#include "internal/service/ltbpr/ltbpr_service.h"
#include "internal/service/obox/unstructured_service.h"
#include "internal/service/obox/worker_service.h"
#include "internal/service/report/table_access.h"
#include "internal/service/report/work_copy.h"
#include "internal/delivery/http/parameter_handler.h"
#include "internal/delivery/http/pdf_upload_handler.h"
#include "internal/delivery/http/reference_handler.h"
#include "internal/delivery/http/report_registry_handler.h"
#include "internal/repository/mysql/parameter_repository.h"
#include "internal/repository/mysql/reference_repository.h"
#include "internal/service/acc_service.h"
#include "internal/service/audit_service.h"
#include "internal/service/lapbul/form_registry.h"
#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/lapbul/resume_service.h"
#include "internal/service/lapbul/worker_service.h"
#include "internal/service/slik/slik_service.h"
#include "internal/service/slik/worker_service.h"
#include "internal/service/parameter_service.h"
#include "internal/service/reference_service.h"
#include "internal/service/report/core_rights.h"
#include "internal/service/report/db_context.h"
#include "internal/service/report/grid_engine.h"
#include "internal/service/report_registry_service.h"
#include "internal/service/modules/report_modules.h"
#include "internal/service/ltbpr/ltbpr_tables.h"
#include "internal/service/obox/obox_tables.h"
#include "internal/service/scv/scv_tables.h"
#include "internal/service/slik/slik_tables.h"
#include "internal/repository/mysql/report_registry_repository.h"
#include "internal/service/sys_param_service.h"
#include "internal/delivery/http/dashboard_handler.h"
#include "internal/delivery/http/menu_handler.h"
#include "internal/delivery/http/patch/patch_handler.h"
#include "internal/delivery/http/role_handler.h"
#include "internal/delivery/http/scheduler_handler.h"
#include "internal/delivery/http/system_log_handler.h"
#include "internal/delivery/http/user_handler.h"
#include "internal/delivery/http/maintenance/global_handler.h"
#include "internal/delivery/http/maintenance/updater_handler.h"
#include "internal/service/maintenance/updater_service.h"
#include "internal/delivery/http/maintenance/compare_handler.h"
#include "internal/service/maintenance/compare_service.h"
#include "internal/delivery/http/maintenance/backup_handler.h"
#include "internal/service/maintenance/backup_service.h"
#include "internal/repository/mysql/raw_query_repository.h"
#include "internal/service/maintenance/console_account.h"
#include "internal/service/maintenance/console_audit.h"
#include "internal/service/maintenance/process_mark.h"
#include "internal/service/maintenance/global_service.h"
#include "internal/repository/mysql/auth_repo.h"
#include "internal/repository/mysql/dashboard_repository.h"
#include "internal/repository/mysql/menu_repo.h"
#include "internal/repository/mysql/role_repo.h"
#include "internal/repository/mysql/scheduler_repository.h"
#include "internal/repository/mysql/user_repo.h"
#include "internal/service/auth_service.h"
#include "internal/service/core_tables.h"
#include "internal/service/dashboard_service.h"
#include "internal/service/menu_service.h"
#include "internal/service/patch/patch_service.h"
#include "internal/service/role_service.h"
#include "internal/service/scheduler_service.h"
#include "internal/service/user_service.h"
#include "pkg/progress/progress.h"
#include "internal/delivery/http/api_router.h"
#include "internal/delivery/http/config_handler.h"
#include "internal/delivery/http/file_route.h"
#include "internal/delivery/http/reconnect_listener.h"
#include "internal/delivery/http/access/session_store.h"
#include "internal/delivery/http/access/setup_code.h"
#include "internal/delivery/http/ui_server.h"
#include "internal/service/report/database_hold.h"
#include "internal/service/report/job_runner.h"
#include "pkg/database/generation.h"
#include "pkg/database/pool.h"
#include "pkg/database/table_names.h"
#include "pkg/logger/logger.h"
#include "pkg/osx/files.h"
#include "pkg/response/response.h"
#include "pkg/utils/files.h"

namespace tarvik::http {

namespace {

constexpr const char* kAppName = "TARVIK - Sistem Otomasi Pelaporan Bank";
constexpr const char* kAppVersion = "1.0.9";

// What the modules are built with.
struct Deps {
  std::shared_ptr<config::Manager> cfg;
  std::shared_ptr<database::DBPool> pool;
  std::shared_ptr<SessionStore> sessions;
  database::Handle main;             // the pool's main connection at build time; null while unreachable
  database::Handle sys;              // the pool's system connection at build time; null while unreachable
  std::string main_name;             // database_main.name as stored
  std::string module_main_name;      // main_name, or "bpr_db" when empty (LAPBUL, SLIK, OBOX, LTBPR)
  std::string reporting_name;        // the reporting database of module_main_name
  std::string plain_reporting_name;  // the reporting database of main_name (SCV, audit, backup)
  // Shared services the report modules take (built first in BuildModules).
  std::shared_ptr<service::SysParamService> sys_param;
  std::shared_ptr<service::AccService> acc;
  std::shared_ptr<service::AuditService> audit;
  // The administrators' audit in the system database (SQL console, system log, configuration).
  std::shared_ptr<service::ConsoleAuditService> console_audit;
  // Whether nobody can sign in now, as the API router's guard sees it.
  std::function<bool()> config_open;
  // The code a session-less configuration save from the server machine needs.
  std::shared_ptr<SetupCode> setup_code;
  // True while nobody can sign in (set by BuildAccess).
  std::function<bool()> nobody_can_sign_in;
  // Run by a save once it has reconnected the pool (NewDatabases::Reached).
  std::function<void()> on_new_databases;
};

constexpr const char* kMsgSystemDatabaseChanged =
    "Database sistem diganti oleh administrator: silakan login kembali dengan pengguna database tersebut.";
constexpr const char* kMsgMainDatabaseChanged =
    "Database core banking diganti oleh administrator: silakan login kembali.";

// The databases the server works on, as a save reconnects: whatever it keeps in
// memory about a bank starts afresh when they change, and its own tables are
// ensured on them after every reconnect (a first start that could not make them).
class NewDatabases {
 public:
  NewDatabases(std::shared_ptr<config::Manager> cfg, std::shared_ptr<SessionStore> sessions)
      : cfg_(std::move(cfg)), sessions_(std::move(sessions)), seen_(Identity()), seen_sys_(SystemIdentity()) {}

  void SetEnsures(std::vector<std::function<void()>> ensures) {
    std::lock_guard lock(mu_);
    ensures_ = std::move(ensures);
  }

  // After a reconnect (the pool's listeners have moved every module onto the new
  // connections): a new generation when the main or system database changed.
  void Reached() {
    std::lock_guard lock(mu_);
    std::string now = Identity();
    const bool changed = now != seen_;
    if (changed) {
      seen_ = now;
      database::NextGeneration();
      service::report::ForgetRunsOfPreviousDatabases();
      logger::Printf("🔄 Database berganti (%s): riwayat proses dan cache dimulai ulang", now);
    }
    // A session belongs to the users of the system database it signed in on,
    // and to the bank it signed in for: none of them may act on another's.
    if (std::string sys = SystemIdentity(); sys != seen_sys_) {
      seen_sys_ = sys;
      if (sessions_) sessions_->RemoveAll(kMsgSystemDatabaseChanged);
      logger::Printf("🔐 Database sistem berganti (%s): semua sesi diakhiri", sys);
    } else if (changed) {
      if (sessions_) sessions_->RemoveAll(kMsgMainDatabaseChanged);
      logger::Printf("🔐 Database core banking berganti (%s): semua sesi diakhiri", now);
    }
    for (auto& ensure : ensures_) ensure();
  }

 private:
  // Host, port and name of the main and system databases.
  std::string Identity() const {
    auto c = cfg_->GetConfig();
    auto where = [](const config::DatabaseConfig& d) {
      return d.host + ":" + std::to_string(d.port.value) + "/" + d.name;
    };
    return where(c->database_main) + ", " + where(c->database_sys);
  }
  std::string SystemIdentity() const {
    auto c = cfg_->GetConfig();
    return c->database_sys.host + ":" + std::to_string(c->database_sys.port.value) + "/" + c->database_sys.name;
  }

  std::mutex mu_;
  std::shared_ptr<config::Manager> cfg_;
  std::shared_ptr<SessionStore> sessions_;
  std::string seen_;
  std::string seen_sys_;
  std::vector<std::function<void()>> ensures_;
};

// Listener order of the connection holders.
enum HolderOrder {
  kCoreTableNames = 0,  // before every holder that names a core table
  kBackupService = 1,
  kAuditService = 2,
  kScvHandler = 3,
  kScvWorker = 4,
  kDbColumnHelper = 5,
  kRefMappingManager = 6,
  kOboxHandler = 7,
  kOboxUnstructuredHandler = 8,
  kOboxWorker = 9,
  kLtbprService = 10,
  kLtbprHandler = 11,
  kSlikService = 12,
  kSlikHandler = 13,
  kSlikWorker = 14,
  kLapbulService = 15,
  kLapbulHandler = 16,
  kLapbulResumeService = 17,
  kLapbulWorker = 18,
  kReportRegistry = 19,
};

struct Composition {
  Deps deps;
  // Connection holders: holders->AddMain(kFooService, ...), holders->AddSys(...).
  std::shared_ptr<ConnectionHolders> holders = NewConnectionHolders();
  // Route registrations, run once every object is built: (api group, root).
  std::vector<std::function<void(Routes& api, Routes& root)>> mounts;
  // Objects that must live as long as the router.
  std::vector<std::shared_ptr<void>> keep;
  // What the server makes sure of on its databases (its own tables): run at
  // start, and again on the databases a saved configuration reconnected to.
  std::vector<std::function<void()>> ensures;

  // Runs `ensure` now and after every reconnect.
  void Ensure(std::function<void()> ensure) {
    ensure();
    ensures.push_back(std::move(ensure));
  }

  template <class T>
  std::shared_ptr<T> Keep(std::shared_ptr<T> p) {
    keep.push_back(p);
    return p;
  }
};

void ProductInfo(const std::shared_ptr<config::Manager>& cfg, Request&, Response& res) {
  auto c = cfg->GetConfig();
  response::WriteJSON(
      res, 200, nlohmann::json{{"app_name", kAppName}, {"version", kAppVersion}, {"bpr_name", c->server.bpr_name}});
}

// The application shell's own routes.
void BuildPlatform(Composition& c) {
  auto config_handler = c.Keep(std::make_shared<ConfigHandler>(
      c.deps.cfg, c.deps.pool, c.deps.config_open,
      [](database::DB& sys, const std::string& sys_db, const service::ConsoleAuditEntry& e) -> Status {
        auto id = service::ConsoleAuditService::RecordOn(sys, sys_db, e);
        if (!id) return Fail(id.error());
        return {};
      },
      c.deps.on_new_databases, c.deps.setup_code));
  auto cfg = c.deps.cfg;
  std::string pdf_dir = utils::GetPdfUploadDir();
  std::string unstructured_dir = utils::GetUnstructuredUploadDir();

  auto pool = c.deps.pool;
  c.mounts.push_back([=](Routes& api, Routes& root) {
    api.Get("/health", [pool](Request& q, Response& r) { AboutHandler::Health(pool.get(), q, r); });
    api.Get("/about", AboutHandler::GetAbout);
    DownloadHandler::RegisterRoutes(api);
    api.Get("/config", [config_handler](Request& q, Response& r) { config_handler->GetConfig(q, r); });
    api.Post("/config", [config_handler](Request& q, Response& r) { config_handler->UpdateConfig(q, r); });
    api.Post("/config/test", [config_handler](Request& q, Response& r) { config_handler->TestDBConnection(q, r); });
    api.Get("/config/setup", [config_handler](Request& q, Response& r) { config_handler->SetupStatus(q, r); });
    api.Get("/tarvik/info", [cfg](Request& q, Response& r) { ProductInfo(cfg, q, r); });

    root.Get("/config", [config_handler](Request& q, Response& r) { config_handler->GetConfig(q, r); });
    root.Post("/config", [config_handler](Request& q, Response& r) { config_handler->UpdateConfig(q, r); });

    api.Any("/uploads/unstructured/*", FileRoute(unstructured_dir));
    api.Any("/uploads/pdf/*", FileRoute(pdf_dir));
    root.Any("/uploads/unstructured/*", FileRoute(unstructured_dir));
    root.Any("/uploads/pdf/*", FileRoute(pdf_dir));
  });
}

// ============================================================================
// MODULES. One Build function per module, called by BuildModules in the build
// order of the system:
//   auth, users, roles, menus, references, parameters, dashboard, scheduler,
//   SQL console, backup, patch (+ start-up check), compare, system parameters,
//   SCV, balances, OBOX, LTBPR, SLIK, LAPBUL, audit (+ SetAuditService on the
//   runners: LAPBUL, SLIK, SCV, OBOX), LAPBUL handlers, updater, system log,
//   PDF upload.
// A module's function:
//   auto svc = c.Keep(std::make_shared<FooService>(c.deps.main, c.deps.reporting_name));
//   c.mounts.push_back([svc](Routes& api, Routes& root) { ...->RegisterRoutes(root); });
//   c.holders->AddMain(kFooService, [svc](const database::Handle& db, const std::string& name) {
//     svc->SetDB(db);
//     if (!name.empty()) svc->SetDBName(name, config::ReportingDatabaseName(name));
//   });
// Administrator-only routes wrap their handler with http::AdminOnly (api.h).
// ============================================================================
// The spelling of the core's tables, of the core database and the snapshot and
// CKPN databases named after it; a clash of two spellings is logged. The key
// columns' collations are probed afresh for the new connection set.
void LoadCoreTableNames(database::Executor& main, const std::string& main_name) {
  service::report::ForgetKeyCollations();
  if (auto st = database::LoadTableNames(main, {main_name, main_name + "_re", main_name + "_ckpn"}); !st)
    logger::Printf("⚠️ %v", st.error());
}

// A module's connection context; a reconnect hands it the new connection.
std::shared_ptr<service::report::ContextHolder> ModuleContext(Composition& c, HolderOrder order) {
  auto ctx = std::make_shared<service::report::ContextHolder>(c.deps.main, c.deps.main_name);
  c.holders->AddMain(order, [ctx](const database::Handle& db, const std::string& name) {
    ctx->Reconnect(db, name);  // an empty name keeps the names
  });
  return ctx;
}

// A module whose service and handler share one connection context.
template <class Service, class Handler>
std::shared_ptr<service::report::ContextHolder> MountServiceAndHandler(Composition& c, HolderOrder order) {
  auto ctx = ModuleContext(c, order);
  auto svc = c.Keep(std::make_shared<Service>(ctx, c.deps.sys_param));
  auto h = c.Keep(std::make_shared<Handler>(svc, ctx));
  c.mounts.push_back([h](Routes&, Routes& root) { h->RegisterRoutes(root); });
  return ctx;
}

// System parameters, ledger balances and the adjustment audit log: the report
// modules take them, so they are built first.
void BuildSharedServices(Composition& c) {
  c.deps.sys_param = c.Keep(std::make_shared<service::SysParamService>(c.deps.cfg, c.deps.pool));
  c.deps.acc = c.Keep(std::make_shared<service::AccService>(c.deps.cfg, c.deps.pool, c.deps.sys_param));
  c.deps.audit = c.Keep(std::make_shared<service::AuditService>(c.deps.main, c.deps.main_name));
  // The start-up check (BuildPatch) makes it again and logs a failure.
  (void)c.deps.audit->EnsureTable();
  c.holders->AddMain(kAuditService, [audit = c.deps.audit](const database::Handle& db, const std::string& name) {
    audit->SetDB(db);
    if (!name.empty()) audit->SetDBName(name);
  });
}

void BuildAccess(Composition& c) {
  const auto& d = c.deps;
  auto sessions = d.sessions;
  auto auth_svc = c.Keep(std::make_shared<service::AuthService>(
      std::make_shared<repository::AuthRepository>(d.pool, d.cfg),
      [sessions](const std::string& id, const std::string& name, int64_t role) {
        return sessions->Create(id, name, role);
      },
      d.cfg));
  // Weak: the service's session issuer already holds the store.
  sessions->SetRoleSource(
      [weak = std::weak_ptr<service::AuthService>(auth_svc)](const SessionUser& u) -> Result<std::optional<int64_t>> {
        auto svc = weak.lock();
        if (!svc) return Fail("layanan login tidak tersedia");
        return svc->CurrentRole(u.user_name);
      });
  sessions->SetMenuSource(
      [weak = std::weak_ptr<service::AuthService>(auth_svc)](int64_t role) -> Result<std::vector<std::string>> {
        auto svc = weak.lock();
        if (!svc) return Fail("layanan login tidak tersedia");
        return svc->MenuPaths(role);
      });
  c.deps.nobody_can_sign_in = [auth_svc] { return auth_svc->NobodyCanSignIn(); };
  auto auth = c.Keep(std::make_shared<AuthHandler>(auth_svc, sessions));
  auto users = c.Keep(std::make_shared<UserHandler>(
      std::make_shared<service::UserService>(d.cfg, std::make_shared<repository::UserRepository>(d.pool)), sessions));
  auto roles = c.Keep(std::make_shared<RoleHandler>(
      std::make_shared<service::RoleService>(d.cfg, std::make_shared<repository::RoleRepository>(d.pool)), sessions));
  auto menus = c.Keep(std::make_shared<MenuHandler>(
      std::make_shared<service::MenuService>(d.cfg, std::make_shared<repository::MenuRepository>(d.pool))));
  c.mounts.push_back([auth, users, roles, menus](Routes& api, Routes&) {
    auth->RegisterRoutes(api);
    users->RegisterRoutes(api);
    roles->RegisterRoutes(api);
    menus->RegisterRoutes(api);
  });
}

void BuildReferences(Composition& c) {
  const auto& d = c.deps;
  auto references = c.Keep(std::make_shared<ReferenceHandler>(
      std::make_shared<service::ReferenceService>(std::make_shared<repository::ReferenceRepository>(d.pool))));
  auto parameters = c.Keep(std::make_shared<ParameterHandler>(
      std::make_shared<service::ParameterService>(d.cfg, std::make_shared<repository::ParameterRepository>(d.pool)),
      d.sys_param));
  auto audit = c.Keep(std::make_shared<AuditHandler>(d.audit));
  c.mounts.push_back([references, parameters, audit](Routes& api, Routes&) {
    references->RegisterRoutes(api);
    parameters->RegisterRoutes(api);
    audit->RegisterRoutes(api);
  });
}

void BuildDashboard(Composition& c) {
  const auto& d = c.deps;
  auto svc =
      c.Keep(std::make_shared<service::DashboardService>(std::make_shared<repository::DashboardRepository>(d.pool)));
  // Without its tables the dashboard's reads fail and answer the error.
  c.Ensure([svc] { (void)svc->EnsureTables(); });
  auto h = c.Keep(std::make_shared<DashboardHandler>(svc));
  c.mounts.push_back([h](Routes& api, Routes&) { h->RegisterRoutes(api); });
}

// The web UI's report lists: registry rows by report code, with their tables counted.
void BuildReportLists(Composition& c) {
  const auto& d = c.deps;
  auto ctx = ModuleContext(c, kReportRegistry);
  service::ReportTableSets sets;
  for (const auto* lc : service::ReportModules().Lifecycles()) sets[lc->Spec().kode_laporan] = lc->Spec().table_set;
  auto h = c.Keep(std::make_shared<ReportRegistryHandler>(std::make_shared<service::ReportRegistryService>(
      std::make_shared<repository::ReportRegistryRepository>(d.pool), [ctx] { return ctx->Get()->pelaporan_name; },
      std::move(sets))));
  c.mounts.push_back([h](Routes& api, Routes&) { h->RegisterRoutes(api); });
}

// The scheduler routes' own instance (the start-up builds the loop's).
void BuildScheduler(Composition& c) {
  const auto& d = c.deps;
  auto svc = c.Keep(
      std::make_shared<service::SchedulerService>(d.cfg, std::make_shared<repository::SchedulerRepository>(d.pool)));
  // Without the table the schedule's reads fail: the routes answer the error, the loop logs it.
  c.Ensure([svc] { (void)svc->EnsureTable(); });
  auto h = c.Keep(std::make_shared<SchedulerHandler>(svc));
  c.mounts.push_back([h](Routes& api, Routes&) { h->RegisterRoutes(api); });
}

void BuildSqlConsole(Composition& c, const std::shared_ptr<service::ConsoleAuditService>& console_audit) {
  const auto& d = c.deps;
  // The console's own database account, its grants following the databases.
  auto account = c.Keep(std::make_shared<service::ConsoleAccount>(d.cfg, d.pool));
  c.Ensure([account] { account->Ensure(); });
  auto h = c.Keep(std::make_shared<GlobalHandler>(std::make_shared<service::GlobalService>(
      d.cfg, d.pool, std::make_shared<repository::RawQueryRepository>(), console_audit, account)));
  c.mounts.push_back([h](Routes& api, Routes&) { h->RegisterRoutes(api); });
}

void BuildBackup(Composition& c) {
  const auto& d = c.deps;
  // What restores replace is kept under the server's own data folder, by the configured rule.
  auto cfg = d.cfg;
  service::SavedBackups saved(osx::PathText(osx::Path(config::DataDir(cfg->GetFilePath())) / "backups"), [cfg] {
    const auto c = cfg->GetConfig();
    return service::KeepRule{static_cast<int>(c->backup.saved_per_report.value),
                             static_cast<int>(c->backup.saved_full.value)};
  });
  auto svc = c.Keep(std::make_shared<service::BackupService>(d.main, d.main_name, service::ReportModules(),
                                                             std::make_shared<service::BackupProgressTracker>(),
                                                             std::move(saved)));
  svc->TidySavedFolder();
  {
    // At start no restore runs: whatever carries a restore's spare names was
    // left by one that was cut off. Without a database now, the next start does it.
    database::ExpectFailures at_start;
    // What is left is no part of any list or backup, and the next start tries again.
    (void)svc->RemoveLeftoverSpares();
  }
  auto h = c.Keep(std::make_shared<BackupHandler>(svc));
  c.mounts.push_back([h](Routes&, Routes& root) { h->RegisterRoutes(root); });
  c.holders->AddMain(kBackupService, [svc](const database::Handle& db, const std::string& name) {
    svc->Reconnect(db, name);  // an empty name keeps the names
  });
}

// The database patch, and the start-up check of the reporting database.
void BuildPatch(Composition& c) {
  const auto& d = c.deps;
  auto svc = c.Keep(std::make_shared<service::PatchService>(d.pool, d.cfg, progress::PatchStore()));
  auto h = c.Keep(std::make_shared<PatchHandler>(svc, progress::PatchStore()));
  c.mounts.push_back([h](Routes& api, Routes&) { h->RegisterRoutes(api); });
  auto check = [pool = d.pool, cfg = d.cfg, audit = d.audit] {
    Status st = pool ? service::EnsureCoreTables(*pool, *cfg) : Status(Fail("koneksi database utama belum aktif"));
    if (!st) logger::Printf("⚠️ EnsureCoreTables catatan: %v", st.error());
    auto main = pool ? pool->GetMain() : nullptr;
    const std::string main_name = cfg->GetConfig()->database_main.name;
    if (main) {
      service::report::LogCoreWriteRights(*main, main_name);
      if (auto ix = service::report::EnsureNameJoinIndexes(*main, main_name); !ix)
        logger::Printf("⚠️ Indeks nama nasabah tidak dapat diperiksa: %v", ix.error());
    }
    // The audit table lives in the reporting database, which a new
    // installation only has from here on.
    if (auto a = audit ? audit->EnsureTable() : Status{}; !a)
      logger::Printf("⚠️ [AUDIT] Gagal membuat tabel audit: %v", a.error());
  };
  // At start in the background; after a reconnect before the save answers.
  c.ensures.push_back(check);
  std::thread(check).detach();
}

// The report handler and its service share one connection context; the
// settings handler keeps the system connection.
void BuildScv(Composition& c) {
  const auto& d = c.deps;
  auto ctx = ModuleContext(c, kScvHandler);
  auto h = c.Keep(std::make_shared<scv::ScvHandler>(std::make_shared<service::scv::ScvService>(ctx, d.sys_param), ctx));
  auto settings = c.Keep(std::make_shared<scv::SettingParameterScvHandler>(d.sys));
  c.mounts.push_back([h, settings](Routes&, Routes& root) {
    h->RegisterRoutes(root);
    settings->RegisterRoutes(root);
  });
  c.holders->AddSys([settings](const database::Handle& sys) { settings->SetDB(sys); });
  // The computations: one query generator, column probe and code mapping,
  // shared by the four tasks; the runner shares the module's context.
  auto columns = std::make_shared<service::scv::DbColumnHelper>(d.main);
  auto query = std::make_shared<service::scv::QueryGenerator>(columns, d.sys_param);
  auto ref = c.Keep(std::make_shared<service::scv::RefMappingManager>(d.main));
  auto worker = c.Keep(std::make_shared<service::scv::WorkerService>(
      ctx, d.sys_param, query, ref, service::scv::NewDepositoHelper(d.main, d.main_name, d.sys_param)));
  worker->SetAuditService(d.audit);
  auto hitung = c.Keep(std::make_shared<scv::ScvHitungHandler>(worker));
  c.mounts.push_back([hitung](Routes&, Routes& root) { hitung->RegisterRoutes(root); });
  c.holders->AddMain(kScvWorker, [worker](const database::Handle& db, const std::string& name) {
    worker->SetDB(db);
    worker->SetDBName(name);
  });
  c.holders->AddMain(kDbColumnHelper, [query](const database::Handle& db, const std::string&) { query->SetDB(db); });
  c.holders->AddMain(kRefMappingManager, [ref](const database::Handle& db, const std::string&) { ref->SetDB(db); });
}

void BuildCompare(Composition& c) {
  const auto& d = c.deps;
  auto h = c.Keep(std::make_shared<CompareHandler>(std::make_shared<service::CompareService>(d.pool, d.cfg)));
  c.mounts.push_back([h](Routes& api, Routes&) { h->RegisterRoutes(api); });
}

void BuildSlik(Composition& c) {
  const auto& d = c.deps;
  auto ctx = MountServiceAndHandler<service::slik::SlikService, slik::SlikHandler>(c, kSlikService);
  // The computation runner shares the context: a reconnect reaches new jobs at once.
  auto worker = c.Keep(service::slik::NewWorkerService(d.cfg, d.pool, d.sys_param, ctx));
  worker->SetAuditService(d.audit);
  auto hitung = c.Keep(std::make_shared<slik::SlikHitungHandler>(worker));
  c.mounts.push_back([hitung](Routes&, Routes& root) { hitung->RegisterRoutes(root); });
}

// One connection context shared by the runner and the handlers.
void BuildObox(Composition& c) {
  const auto& d = c.deps;
  auto ctx = ModuleContext(c, kOboxWorker);
  auto worker = c.Keep(service::obox::NewWorkerService(d.cfg, d.pool, d.sys_param, d.acc, ctx));
  worker->SetAuditService(d.audit);
  auto h = c.Keep(std::make_shared<obox::OboxHandler>(std::make_shared<service::obox::OboxService>(ctx, d.sys_param),
                                                      ctx, d.sys_param));
  auto hitung = std::make_shared<obox::OboxHitungHandler>(worker);
  auto uns = std::make_shared<obox::OboxUnstructuredHandler>(std::make_shared<service::obox::UnstructuredService>(ctx));
  c.mounts.push_back([h, hitung, uns](Routes&, Routes& root) { h->RegisterRoutes(root, hitung, uns); });
}

void BuildLtbpr(Composition& c) {
  auto ctx = ModuleContext(c, kLtbprService);
  // A year's officials come from December's LAPBUL report: its output rule says whether that report is final.
  auto svc = c.Keep(
      std::make_shared<service::ltbpr::LtbprService>(ctx, c.deps.sys_param, service::lapbul::OutputRule()));
  auto h = c.Keep(std::make_shared<ltbpr::LtbprHandler>(svc, ctx));
  c.mounts.push_back([h](Routes&, Routes& root) { h->RegisterRoutes(root); });
}

// One connection context shared by the service, the runner and the handlers.
void BuildLapbul(Composition& c) {
  const auto& d = c.deps;
  auto ctx = ModuleContext(c, kLapbulService);
  auto svc = c.Keep(std::make_shared<service::lapbul::LapbulService>(ctx, d.sys_param));
  auto worker = c.Keep(std::make_shared<service::lapbul::WorkerService>(ctx, d.sys_param, d.acc));
  worker->SetAuditService(d.audit);
  auto h = c.Keep(std::make_shared<lapbul::LapbulHandler>(
      svc, ctx, d.sys_param, std::make_shared<lapbul::LapbulHitungHandler>(worker),
      std::make_shared<lapbul::LapbulResumeHandler>(
          std::make_shared<service::lapbul::LapbulResumeService>(ctx, d.sys_param, d.acc))));
  c.mounts.push_back([h](Routes&, Routes& root) { h->RegisterRoutes(root); });
}

void BuildUpdater(Composition& c) {
  const auto& d = c.deps;
  auto h = c.Keep(std::make_shared<UpdaterHandler>(std::make_shared<service::UpdaterService>(d.cfg)));
  c.mounts.push_back([h](Routes& api, Routes&) { h->RegisterRoutes(api); });
}

void BuildSystemLog(Composition& c, const std::shared_ptr<service::ConsoleAuditService>& console_audit) {
  auto h = c.Keep(std::make_shared<SystemLogHandler>(console_audit));
  c.mounts.push_back([h](Routes& api, Routes&) { h->RegisterRoutes(api); });
}

void BuildPdfUpload(Composition& c) {
  auto h = c.Keep(std::make_shared<PdfUploadHandler>());
  c.mounts.push_back([h](Routes& api, Routes&) { h->RegisterRoutes(api); });
}

void BuildModules(Composition& c) {
  // Reports' holds are kept in the bank's database too, so every installation
  // working on the bank respects them.
  c.Keep(service::report::UseHoldServer([pool = c.deps.pool, cfg = c.deps.cfg] {
    return service::report::HoldServer{pool ? pool->GetMain() : nullptr, cfg->GetConfig()->database_main.name};
  }));
  BuildSharedServices(c);
  BuildAccess(c);
  BuildReferences(c);
  BuildDashboard(c);
  BuildReportLists(c);
  BuildScheduler(c);
  auto console_audit = c.deps.console_audit;
  BuildSqlConsole(c, console_audit);
  BuildBackup(c);
  BuildPatch(c);
  BuildScv(c);
  BuildCompare(c);
  BuildSlik(c);
  BuildObox(c);
  BuildLtbpr(c);
  BuildLapbul(c);
  BuildUpdater(c);
  BuildSystemLog(c, console_audit);
  BuildPdfUpload(c);
}

// What computations stopped by a crash or a kill left in the reporting
// databases (work copies, previous results mid-swap), before any job can start.
void RemoveInterruptedRuns(database::Executor& db, std::set<std::string> reporting) {
  for (const auto& name : reporting) {
    // The database may not exist yet (a new installation).
    database::ExpectFailures unreachable;
    auto settled = service::report::RemoveAllLeftovers(db, name);
    if (!settled)
      logger::Printf("⚠️ Gagal memeriksa sisa perhitungan di %s: %v", name, settled.error());
    else if (*settled > 0)
      logger::Printf("🧹 %d sisa perhitungan yang terhenti dibereskan di %s", *settled, name);
  }
}

class RouterImpl : public Router {
 public:
  RouterImpl(std::shared_ptr<config::Manager> cfg, std::shared_ptr<database::DBPool> pool) {
    sessions_ = std::make_shared<SessionStore>();
    api_ = std::make_unique<ApiRouter>(sessions_);

    Composition c;
    c.deps.cfg = cfg;
    c.deps.pool = pool;
    c.deps.sessions = sessions_;
    if (pool) {
      c.deps.main = pool->GetMain();
      c.deps.sys = pool->GetSys();
    }
    c.deps.main_name = cfg->GetConfig()->database_main.name;
    c.deps.module_main_name = service::report::MainNameOrDefault(c.deps.main_name);
    c.deps.reporting_name = config::ReportingDatabaseName(c.deps.module_main_name);
    c.deps.plain_reporting_name = config::ReportingDatabaseName(c.deps.main_name);
    // The administrators' audit: the SQL console, the system log and the configuration write to it.
    c.deps.console_audit = c.Keep(std::make_shared<service::ConsoleAuditService>(
        cfg, std::make_shared<repository::ConsoleAuditRepository>(pool)));
    // Recording an entry makes a missing table again.
    c.Ensure([audit = c.deps.console_audit] { (void)audit->EnsureTable(); });
    if (c.deps.sys) {
      // Optional: without it, console statements a killed process leaves stay "berjalan".
      database::ExpectFailures optional;
      if (auto mark = service::ProcessMark::Take(*c.deps.sys))
        service::ProcessMark::SetCurrent(*mark);
      else
        logger::Printf("⚠️ Tanda proses server tidak dapat diambil di database sistem: %v", mark.error());
      if (auto ended = c.deps.console_audit->EndAbandoned(); ended && *ended > 0)
        logger::Printf("🧹 %d perintah konsol SQL yang tertinggal oleh proses server sebelumnya ditutup", *ended);
    }
    c.deps.config_open = [api = api_.get()] { return api->NobodyCanSignIn(); };
    // Fresh at every start, beside the configuration file.
    const std::string cfg_path = cfg->GetFilePath();
    std::string cfg_dir;
    if (!cfg_path.empty()) {
      cfg_dir = osx::PathText(osx::Path(cfg_path).parent_path());
      if (cfg_dir.empty()) cfg_dir = ".";
    }
    c.deps.setup_code = c.Keep(std::make_shared<SetupCode>(cfg_dir));
    setup_code_ = c.deps.setup_code;
    cfg_ = cfg;
    new_databases_ = std::make_shared<NewDatabases>(cfg, sessions_);
    c.deps.on_new_databases = [weak = std::weak_ptr<NewDatabases>(new_databases_)] {
      if (auto n = weak.lock()) n->Reached();
    };

    // Core tables as the core spells them, read before any module names one.
    if (c.deps.main && !c.deps.main_name.empty()) LoadCoreTableNames(*c.deps.main, c.deps.main_name);
    c.holders->AddMain(kCoreTableNames, [](const database::Handle& db, const std::string& name) {
      if (db && !name.empty()) LoadCoreTableNames(*db, name);
    });
    if (c.deps.main) RemoveInterruptedRuns(*c.deps.main, {c.deps.reporting_name, c.deps.plain_reporting_name});
    BuildPlatform(c);
    BuildModules(c);

    if (pool) pool->OnReconnect(c.holders->Listener(cfg));
    holders_ = c.holders;
    new_databases_->SetEnsures(std::move(c.ensures));
    api_->SetupNeededWhile(c.deps.nobody_can_sign_in);
    api_->AcceptSetupCode([code = c.deps.setup_code](const std::string& typed) { return code->Accepts(typed); });

    for (auto& m : c.mounts) m(api_->Api(), api_->Root());
    api_->EnforceRoleMenus();
    for (const auto& r : api_->RoutesWithoutMenus())
      logger::Printf("⚠️ Rute tanpa menu, hanya untuk administrator: %s", r);
    keep_ = std::move(c.keep);
    root_ = RegisterSpaRoutes(api_->Handle());
  }

  Handler Root() override { return root_; }
  std::shared_ptr<SessionStore> Sessions() override { return sessions_; }
  std::vector<std::string> RoutesWithoutMenus() const override { return api_->RoutesWithoutMenus(); }
  std::vector<std::string> RoutesWithoutBodyLimit() const override { return api_->RoutesWithoutBodyLimit(); }
  std::vector<std::pair<std::string, std::string>> RegisteredRoutes() const override {
    return api_->RegisteredRoutes();
  }
  std::function<size_t(Request&)> BodyLimit() override {
    return [api = api_.get()](Request& req) { return api->BodyLimit(req); };
  }
  void Listening(int port) override {
    setup_code_->Listening(port, static_cast<int>(cfg_->GetConfig()->server.port.value));
  }

 private:
  std::shared_ptr<SetupCode> setup_code_;
  std::shared_ptr<config::Manager> cfg_;
  std::shared_ptr<SessionStore> sessions_;
  std::unique_ptr<ApiRouter> api_;
  std::vector<std::shared_ptr<void>> keep_;
  std::shared_ptr<ConnectionHolders> holders_;
  std::shared_ptr<NewDatabases> new_databases_;
  Handler root_;
};

}  // namespace

std::shared_ptr<Router> NewRouter(std::shared_ptr<config::Manager> cfg, std::shared_ptr<database::DBPool> pool) {
  return std::make_shared<RouterImpl>(std::move(cfg), std::move(pool));
}

}  // namespace tarvik::http
