// The server program: flags, log file, configuration, databases, router, task
// scheduler, HTTP server, browser window, and a clean stop on a signal.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "cmd/server/startup.h"
#include "config/manager.h"
#include "internal/delivery/http/router.h"
#include "internal/delivery/http/server.h"
#include "internal/repository/mysql/scheduler_repository.h"
#include "internal/scheduler/dynamic_scheduler.h"
#include "internal/service/report/job_runner.h"
#include "internal/service/scheduler_service.h"
#include "pkg/database/pool.h"
#include "pkg/logger/logger.h"
#include "pkg/osx/os.h"

using namespace tarvik;

namespace {

std::atomic<int> g_signal{0};

void OnSignal(int sig) { g_signal.store(sig); }

}  // namespace

int main(int argc, char** argv) {
  // Taken before an update can replace the file: the restart starts the new one by this path. The value
  // is kept inside the call; a path that cannot be resolved is reported by the restart that needs it.
  (void)osx::ExecutablePath();
  std::vector<std::string> args(argv, argv + argc);
  auto parsed = server::ParseFlags(args);
  if (!parsed.flags) {
    std::fputs(parsed.output.c_str(), stderr);
    return parsed.exit_status;
  }
  const server::Flags flags = *parsed.flags;
  // From the start: a stop asked for while the server is still starting is kept and honoured once it runs.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  const bool headless = server::IsHeadless(flags, osx::Getenv("HEADLESS"));

  logger::InitLogFile();
  logger::Printf("🚀 Memulai TARVIK Client-Server %s Engine...", server::kEngineName);

  std::string cfgPath = config::ResolveConfigPath();
  auto manager = config::Manager::New(cfgPath);
  if (!manager) logger::Fatalf("❌ Gagal memuat konfigurasi dari %s: %v", cfgPath, manager.error());
  auto cfg = (*manager)->GetConfig();
  const int64_t port = server::EffectivePort(flags, cfg->server.port);
  logger::Printf("📋 Konfigurasi BPR: %s (Port: %d) [File: %s]", cfg->server.bpr_name, port, cfgPath);

  auto pool = database::DBPool::InitDatabases(*cfg);
  auto router = http::NewRouter(*manager, pool);

  // The loop has its own service instance and running set, apart from the routes'.
  auto schedService = std::make_shared<service::SchedulerService>(
      *manager, std::make_shared<repository::SchedulerRepository>(pool));
  auto schedStop = std::make_shared<scheduler::StopSignal>();
  scheduler::DynamicScheduler dynScheduler(schedService, schedStop);
  dynScheduler.Start();

  http::ServerOptions opts;
  opts.port = static_cast<int>(port);
  opts.body_limit = router->BodyLimit();
  // Set by the updater's restart: the old process lets go of the port shortly.
  if (const char* wait = std::getenv("TARVIK_RESTART_BIND_WAIT_MS")) opts.bind_retry = std::chrono::milliseconds(std::atoi(wait));
  http::Server srv(opts, router->Root());

  std::thread serverTask([&] {
    for (const auto& line : server::BannerLines(port, osx::LocalIPv4Addresses())) logger::Print(line);
    if (auto r = srv.ListenAndServe(); !r) logger::Fatalf("❌ Gagal menjalankan HTTP server: %v", r.error());
  });

  if (headless) {
    logger::Print("🖥️  Mode Server/Headless aktif: Browser GUI lokal tidak dibuka.");
  } else {
    std::thread([port] {
      std::this_thread::sleep_for(std::chrono::milliseconds(750));
      server::OpenAppWindow(fmt::Sprintf("http://localhost:%d", port), server::SystemBrowserEnv());
    }).detach();
  }

  while (g_signal.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));

  logger::Print("🛑 Menerima sinyal shutdown, mematikan server dengan aman...");
  // Running jobs are cancelled first: their statements are killed, so they end
  // (and their progress streams with them) while the server drains.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::atomic<int> jobsLeft{0};
  std::thread jobsStop([deadline, &jobsLeft] {
    jobsLeft = service::report::StopAllJobsForShutdown(deadline);
    if (jobsLeft > 0) logger::Printf("⚠️ %d proses kalkulasi belum selesai saat server dimatikan", jobsLeft.load());
  });
  if (auto r = srv.Shutdown(std::chrono::seconds(10)); !r) {
    logger::Fatalf("❌ Server shutdown paksa: %v", r.error());
  }
  jobsStop.join();
  logger::Printf("✨ TARVIK %s Engine berhasil dimatikan dengan aman. Sampai jumpa!", server::kEngineName);
  if (serverTask.joinable()) serverTask.join();
  schedStop->Raise();
  pool->Close();
  // Computations still running are not awaited: the runners' destructors would.
  if (jobsLeft > 0) std::_Exit(0);
  return 0;
}
