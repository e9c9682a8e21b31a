// The system log routes under /api/system/logs and /api/logs: the last lines of
// tarvik.log, emptying it, and the file as a download. The log names users,
// tables and typed statements: every route is for administrators only.
#pragma once

#include <memory>

#include "pkg/httpapi/api.h"

namespace tarvik::service {
class ConsoleAuditService;
}

namespace tarvik::http {

// Safe to share between request threads.
class SystemLogHandler {
 public:
  // Emptying the log is recorded in `audit`'s trail, which the log cannot take with it.
  explicit SystemLogHandler(std::shared_ptr<service::ConsoleAuditService> audit);

  // Mounts GET "/", DELETE "/" and GET "/download" under both /system/logs and
  // /logs of the /api group, each answering anyone but an administrator with
  // 403 "01" "Akses ditolak: hanya administrator".
  void RegisterRoutes(Routes& api);

  // 200 {success, logs, log_dir, count} with the last `limit` lines (400 when
  // the limit is absent, not a whole number or not above 0); with `cari`, the
  // last `limit` lines of the whole file that hold each of its words, in any
  // letter case, so a run's remark can point at the lines that name it.
  void GetLogs(Request& req, Response& res);
  // 200 {success, message}, or 500 with the error. The emptying is recorded in
  // the audit trail first; when that fails the log stays as it is (500).
  void ClearLogs(Request& req, Response& res);
  // tarvik.log as an attachment; 404 "File log belum tersedia" before it exists.
  void DownloadLogs(Request& req, Response& res);

 private:
  std::shared_ptr<service::ConsoleAuditService> audit_;
};

}  // namespace tarvik::http
