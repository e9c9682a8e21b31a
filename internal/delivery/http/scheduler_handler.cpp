/*
 * Translates HTTP calls on the scheduler configuration into calls on the scheduler service, and
 * turns each result into a JSON reply with a status and a short code. Input is checked first, so a
 * refused request gets 400 "02" and the service is not called. When a save or a run fails, an
 * unknown task becomes 404 "01" and other errors 500 "99". Each failure branch writes its reply
 * and returns, which keeps it to one reply per request.
 */
#include "internal/delivery/http/scheduler_handler.h"

#include <nlohmann/json.hpp>

#include "internal/domain/scheduler.h"
#include "internal/service/scheduler_service.h"
#include "pkg/response/response.h"

namespace tarvik::http {

SchedulerHandler::SchedulerHandler(std::shared_ptr<service::SchedulerService> svc)
    : scheduler_service_(std::move(svc)) {}

// The lambdas capture this, so the handler has to outlive the routes registered here.
void SchedulerHandler::RegisterRoutes(Routes& api) {
  auto g = MountFullPaths(api, "/api/scheduler/config", "/api");
  g->Get("/api/scheduler/config", [this](Request& q, Response& r) { GetConfigs(q, r); });
  // A schedule and a run belong to the administrator; the list stays open.
  g->Post("/api/scheduler/config", AdminOnly([this](Request& q, Response& r) { UpdateConfig(q, r); }));
  g->Post("/api/scheduler/config/{taskName}/run", AdminOnly([this](Request& q, Response& r) { RunTask(q, r); }));
  // An empty name ("/scheduler/config//run") must reach RunTask to be refused there.
  g->Post("/api/scheduler/config//run", AdminOnly([this](Request& q, Response& r) { RunTask(q, r); }));
}

void SchedulerHandler::GetConfigs(Request&, Response& res) {
  auto configs = scheduler_service_->GetConfigs();
  if (!configs) {
    response::JSON(res, 500, "99", "Gagal memuat konfigurasi: " + configs.error().Message());
    return;
  }
  // Starting from an explicit array makes an empty task list go out as [] and not as null.
  nlohmann::json data = nlohmann::json::array();
  for (const auto& c : *configs) data.push_back(c);
  response::JSON(res, 200, "00", "Konfigurasi berhasil dimuat", data);
}

void SchedulerHandler::UpdateConfig(Request& req, Response& res) {
  auto body = domain::UpdateSchedulerConfigRequest::Parse(req.body);
  if (!body) {
    response::JSON(res, 400, "02", body.error().Message());
    return;
  }
  auto st = scheduler_service_->UpdateConfig(body->task_name, body->enabled, body->schedule_type, body->day_of_month,
                                             body->hour, body->minute, body->period_mode);
  if (!st) {
    // NotFound is tested ahead of the general branch, which would otherwise report an unknown task
    // as a 500.
    if (st.error().Is(ErrorKind::NotFound)) return response::JSON(res, 404, "01", st.error().Message());
    response::JSON(res, 500, "99", "Gagal menyimpan konfigurasi: " + st.error().Message());
    return;
  }
  response::JSON(res, 200, "00", "Konfigurasi berhasil disimpan");
}

void SchedulerHandler::RunTask(Request& req, Response& res) {
  std::string name = req.Param("taskName");
  if (name.empty()) {
    response::JSON(res, 400, "02", "Nama task wajib diisi");
    return;
  }
  auto st = scheduler_service_->TriggerTask(name);
  // A task that is still running is not a NotFound error, so it ends in the 500 branch with the
  // service's message.
  if (!st) {
    if (st.error().Is(ErrorKind::NotFound)) return response::JSON(res, 404, "01", st.error().Message());
    response::JSON(res, 500, "99", "Gagal memulai proses: " + st.error().Message());
    return;
  }
  // A run only records itself (RUNNING, then SUCCESS); saying a process started
  // would promise a report that is never computed.
  response::JSON(res, 200, "00",
                 "Jalannya jadwal " + name +
                     " dicatat (status RUNNING lalu SUCCESS); tidak ada laporan yang dihitung. Hitung laporan dari "
                     "halaman Proses modulnya");
}

}  // namespace tarvik::http
