/*
 * Serves the program's own log over HTTP: its last or matching lines, a request to empty it, and
 * the whole file as a download. The handlers reach the log through the logger's free functions, so
 * the audit service is the only state the class holds, and only the emptying uses it. That request
 * records an audit entry before it touches the log and completes the same entry afterwards.
 */
#include "internal/delivery/http/system_log_handler.h"

#include <charconv>
#include <climits>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "internal/service/maintenance/console_audit.h"
#include "pkg/logger/logger.h"
#include "pkg/response/response.h"

namespace tarvik::http {
namespace {

constexpr int kDefaultLimit = 400;

// A whole decimal number above 0 (a leading sign allowed); anything else is the default.
int ParseLimit(const std::string& text) {
  // from_chars accepts a minus but no plus, so a plus is taken off first: "+25" gives 25.
  std::string_view t = text;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  long long n = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  // The end check refuses trailing text, so "50x" gives 400, as do "-3" and a number too large for
  // long long.
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || n <= 0) return kDefaultLimit;
  // 3000000000 fits long long but not int, so it is capped instead of being changed by the cast.
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

}  // namespace

SystemLogHandler::SystemLogHandler(std::shared_ptr<service::ConsoleAuditService> audit) : audit_(std::move(audit)) {}

void SystemLogHandler::RegisterRoutes(Routes& api) {
  // The lambdas keep a bare this, so the handler object must outlive the routes.
  for (const char* prefix : {"/system/logs", "/logs"}) {
    auto g = api.Group(prefix);
    g->Get("/", AdminOnly([this](Request& q, Response& r) { GetLogs(q, r); }));
    g->Delete("/", AdminOnly([this](Request& q, Response& r) { ClearLogs(q, r); }));
    g->Get("/download", AdminOnly([this](Request& q, Response& r) { DownloadLogs(q, r); }));
  }
}

void SystemLogHandler::GetLogs(Request& req, Response& res) {
  std::vector<std::string> lines = logger::FindLines(req.Query("cari"), ParseLimit(req.Query("limit")));
  // An empty result is sent as null, not as an empty array, while count is still 0.
  nlohmann::json logs = lines.empty() ? nlohmann::json(nullptr) : nlohmann::json(lines);
  // "status" and "data" are what the web UI's log viewer reads.
  response::WriteJSON(res, 200,
                      {{"success", true},
                       {"logs", logs},
                       {"log_dir", logger::CurrentLogDir()},
                       {"count", lines.size()},
                       {"status", "success"},
                       {"data", logs}});
}

void SystemLogHandler::ClearLogs(Request& req, Response& res) {
  auto fail = [&](const std::string& err) {
    response::WriteJSON(res, 500, {{"success", false}, {"message", "Gagal membersihkan log: " + err}});
  };
  // Unrecorded, emptying the log would also empty the trace of who did it.
  service::ConsoleAuditEntry entry{req.session ? req.session->user_name : "",
                                   req.remote_addr,
                                   "system-log",
                                   req.method + " " + req.path,
                                   "berjalan",
                                   ""};
  // An absent service is turned into an ordinary failure, so past the next line audit_ is known to
  // be set and Finish can be called on it.
  auto id = audit_ ? audit_->Record(entry) : Result<int64_t>(Fail("jejak audit tidak tersedia"));
  if (!id) return fail("jejak audit tidak dapat dicatat: " + id.error().Message());
  std::string err = logger::ClearLogs();
  entry.outcome = err.empty() ? "berhasil" : "gagal";
  entry.detail = err;
  // A failed Finish does not change the answer, which follows the emptying itself; the message is
  // written after the emptying, so it is not wiped by it.
  if (auto st = audit_->Finish(*id, entry); !st)
    logger::Printf("⚠️ [LOG] hasil pengosongan log oleh %s tidak tercatat: %v", entry.user_name, st.error());
  if (!err.empty()) return fail(err);
  response::WriteJSON(res, 200, {{"success", true}, {"message", "File log sistem berhasil dikosongkan."}});
}

void SystemLogHandler::DownloadLogs(Request&, Response& res) {
  std::string path = logger::CurrentLogPath();
  std::error_code ec;
  // The error_code overload returns false on a failed lookup instead of throwing, so that case
  // ends in the 404 too.
  if (!std::filesystem::is_regular_file(path, ec)) {
    res.SetHeader("X-Content-Type-Options", "nosniff");
    res.Send(404, "File log belum tersedia\n", "text/plain; charset=utf-8");
    return;
  }
  res.SendFile(path, "text/plain; charset=utf-8", "tarvik.log");
}

}  // namespace tarvik::http
