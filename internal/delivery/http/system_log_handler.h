// The system log routes under /api/system/logs and /api/logs: the last lines of
// tarvik.log, emptying it, and the file as a download.
#pragma once

#include "pkg/httpapi/api.h"

namespace tarvik::http {

// Holds nothing; safe to share between request threads.
class SystemLogHandler {
 public:
  // Mounts GET "/", DELETE "/" and GET "/download" under both /system/logs and
  // /logs of the /api group.
  void RegisterRoutes(Routes& api);

  // 200 {success, logs, log_dir, count} with the last `limit` lines (400 when
  // the limit is absent, not a whole number or not above 0).
  void GetLogs(Request& req, Response& res);
  // Administrators only. 200 {success, message}, or 500 with the error.
  void ClearLogs(Request& req, Response& res);
  // tarvik.log as an attachment; 404 "File log belum tersedia" before it exists.
  void DownloadLogs(Request& req, Response& res);
};

}  // namespace tarvik::http
