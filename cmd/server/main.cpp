// The server program: flags, log file, configuration, databases, router, task
// scheduler, HTTP server, browser window, and a clean stop when the system asks
// for one (a signal on Linux; closing, sign-out or shutdown on Windows). On
// Windows the same code makes two programs: tarvik-server.exe, windowed (no
// console of its own), and tarvik-server-console.exe for a console.
#include <atomic>
#include <chrono>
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
#include "pkg/osx/files.h"
#include "pkg/osx/os.h"
#include "pkg/osx/stop.h"

using namespace tarvik;

int main(int argc, char** argv) {
  // Taken before an update can replace the file: the restart starts the new one by this path. The value
  // is kept inside the call; a path that cannot be resolved is reported by the restart that needs it.
  const std::string exe = osx::ExecutablePath().value_or("");
  // What an update on Windows renamed aside goes once the old process has ended.
  if (!exe.empty()) osx::RemoveReplacedExecutable(exe);
  std::vector<std::string> args = osx::Arguments(argc, argv);
  auto parsed = server::ParseFlags(args);
  if (!parsed.flags) {
    // The windowed program has no console: a mistyped flag is logged and shown in a box.
    if (!parsed.error.empty()) {
      logger::InitLogFile();
      logger::Printf("❌ TARVIK tidak dijalankan, perintah tidak dikenali: %s", parsed.error);
    }
    std::fputs(parsed.output.c_str(), stderr);
    osx::ShowMessage("TARVIK",
                     parsed.error.empty() ? parsed.output
                                          : "TARVIK tidak dijalankan, perintah tidak dikenali:\n" + parsed.error +
                                                "\n\n" + parsed.output,
                     !parsed.error.empty());
    return parsed.exit_status;
  }
  const server::Flags flags = *parsed.flags;
  const bool headless = server::IsHeadless(flags, osx::Getenv("HEADLESS"));
  // From the start: a stop asked for while the server is still starting is kept and honoured once it runs.
  const bool stoppable = osx::ListenForStop();
  // Each workbook sheet being written holds a stream; Windows' default of 512 is
  // reached by a few workbooks at once.
  osx::RaiseStreamLimit();

  // The windowed Windows program has no standard streams: its lines reach the log file only.
  logger::InitLogFile();
  logger::Printf("🚀 Memulai TARVIK Client-Server %s Engine...", server::kEngineName);
  if (!stoppable)
    logger::Print(
        "⚠️ Jendela tersembunyi untuk perintah berhenti tidak dapat dibuat: taskkill tanpa /F tidak "
        "menghentikan server ini; pakai tarvik-server-console.exe dan Ctrl+C");

  std::string cfgPath = config::ResolveConfigPath();
  auto manager = config::Manager::New(cfgPath);
  if (!manager) logger::Fatalf("❌ Gagal memuat konfigurasi dari %s: %v", cfgPath, manager.error());
  auto cfg = (*manager)->GetConfig();
  const int64_t port = server::EffectivePort(flags, cfg->server.port);
  logger::Printf("📋 Konfigurasi BPR: %s (Port: %d) [File: %s]", cfg->server.bpr_name, port, cfgPath);
  const std::string url = fmt::Sprintf("http://localhost:%d", port);
  // Set by the updater's restart: the old process lets go of the port shortly.
  const std::string bind_wait = osx::Getenv("TARVIK_RESTART_BIND_WAIT_MS");
  // A second start while the server runs: the running one is the way in. It
  // stops here, before it touches the databases the running one works on.
  if (bind_wait.empty()) {
    if (auto bank = server::RunningServerAt(static_cast<int>(port))) {
      logger::Printf("ℹ️ TARVIK sudah berjalan di %s%s; server ini tidak dijalankan lagi.", url,
                     bank->empty() ? "" : " (" + *bank + ")");
      if (!headless) {
        server::OpenAppWindow(url, server::SystemBrowserEnv());
        osx::ShowMessage("TARVIK sudah berjalan",
                         fmt::Sprintf("TARVIK sudah berjalan di %s. Browser dibuka ke alamat itu.", url), false);
      }
      return 0;
    }
  }

  auto pool = database::DBPool::InitDatabases(*cfg);
  auto router = http::NewRouter(*manager, pool);

  // The loop has its own service instance and running set, apart from the routes'.
  auto schedService =
      std::make_shared<service::SchedulerService>(*manager, std::make_shared<repository::SchedulerRepository>(pool));
  auto schedStop = std::make_shared<scheduler::StopSignal>();
  scheduler::DynamicScheduler dynScheduler(schedService, schedStop);
  dynScheduler.Start();

  http::ServerOptions opts;
  opts.port = static_cast<int>(port);
  opts.body_limit = router->BodyLimit();
  if (!bind_wait.empty()) opts.bind_retry = std::chrono::milliseconds(std::atoi(bind_wait.c_str()));
  // Only a port that is this server's own is announced and opened in the browser: a port another program
  // holds would lead the user to that program.
  opts.on_listening = [router, headless, url](int bound) {
    router->Listening(bound);
    for (const auto& line : server::BannerLines(bound, osx::LocalIPv4Addresses())) logger::Print(line);
    if (headless) {
      logger::Print("🖥️  Mode Server/Headless aktif: Browser GUI lokal tidak dibuka.");
      return;
    }
    std::thread([url] { server::OpenAppWindow(url, server::SystemBrowserEnv()); }).detach();
  };
  http::Server srv(opts, router->Root());

  std::thread serverTask([&] {
    if (auto r = srv.ListenAndServe(); !r) {
      const std::string words = server::PortUnavailableText(port);
      if (!headless) osx::ShowMessage("TARVIK tidak dapat berjalan", words, true);
      logger::Fatalf("❌ %s (%v)", words, r.error());
    }
  });

  while (!osx::StopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(100));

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
  osx::StopFinished();
  // Computations still running are not awaited: the runners' destructors would.
  if (jobsLeft > 0) std::_Exit(0);
  return 0;
}
