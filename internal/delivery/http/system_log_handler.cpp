#include "internal/delivery/http/system_log_handler.h"

#include <charconv>
#include <climits>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "pkg/logger/logger.h"
#include "pkg/response/response.h"

namespace tarvik::http {
namespace {

constexpr int kDefaultLimit = 400;

// A whole decimal number above 0 (a leading sign allowed); anything else is the default.
int ParseLimit(const std::string& text) {
  std::string_view t = text;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  long long n = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || n <= 0) return kDefaultLimit;
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

}  // namespace

void SystemLogHandler::RegisterRoutes(Routes& api) {
  for (const char* prefix : {"/system/logs", "/logs"}) {
    auto g = api.Group(prefix);
    g->Get("/", [this](Request& q, Response& r) { GetLogs(q, r); });
    g->Delete("/", [this](Request& q, Response& r) { ClearLogs(q, r); });
    g->Get("/download", [this](Request& q, Response& r) { DownloadLogs(q, r); });
  }
}

void SystemLogHandler::GetLogs(Request& req, Response& res) {
  std::vector<std::string> lines = logger::GetRecentLines(ParseLimit(req.Query("limit")));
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
  if (!RequireAdmin(req, res)) return;
  std::string err = logger::ClearLogs();
  if (!err.empty()) {
    response::WriteJSON(res, 500, {{"success", false}, {"message", "Gagal membersihkan log: " + err}});
    return;
  }
  response::WriteJSON(res, 200, {{"success", true}, {"message", "File log sistem berhasil dikosongkan."}});
}

void SystemLogHandler::DownloadLogs(Request&, Response& res) {
  std::string path = logger::CurrentLogPath();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    res.SetHeader("X-Content-Type-Options", "nosniff");
    res.Send(404, "File log belum tersedia\n", "text/plain; charset=utf-8");
    return;
  }
  res.SendFile(path, "text/plain; charset=utf-8", "tarvik.log");
}

}  // namespace tarvik::http
