// The task scheduler's routes under /api/scheduler/config.
#pragma once

#include <memory>

#include "pkg/httpapi/api.h"

namespace tarvik::service {
class SchedulerService;
}

namespace tarvik::http {

// Holds the routes' own scheduler service; safe to share between request threads.
class SchedulerHandler {
 public:
  explicit SchedulerHandler(std::shared_ptr<service::SchedulerService> svc);

  // Mounts GET and POST /scheduler/config and POST /scheduler/config/{taskName}/run
  // on the /api group.
  void RegisterRoutes(Routes& api);

  // 200 "00" with every task in id order; 500 "99" "Gagal memuat konfigurasi: …".
  void GetConfigs(Request& req, Response& res);
  // Administrators only (403 otherwise). 200 "00" "Konfigurasi berhasil disimpan";
  // 400 "02" for a body that is not the record or lacks a required key (named);
  // 404 "01" "Task … tidak ditemukan"; 500 "99" "Gagal menyimpan konfigurasi: …".
  void UpdateConfig(Request& req, Response& res);
  // Administrators only. Records a run of the task in the background (it computes
  // nothing): 200 "00" "Jalannya jadwal … dicatat …"; 400 "02"
  // "Nama task wajib diisi"; 404 "01" "Task … tidak ditemukan"; 500 "99" "Gagal
  // memulai proses: task … sedang berjalan".
  void RunTask(Request& req, Response& res);

 private:
  std::shared_ptr<service::SchedulerService> scheduler_service_;
};

}  // namespace tarvik::http
