#include "internal/delivery/http/report/job_runs.h"

#include <chrono>
#include <cstdio>

namespace tarvik::http::report {
namespace {

std::string Utc(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto secs = floor<seconds>(t);
  auto day = floor<days>(secs);
  year_month_day ymd{day};
  hh_mm_ss hms{secs - day};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
  return buf;
}

}  // namespace

nlohmann::ordered_json RunsJSON(const std::string& prefix, const std::vector<service::report::RunRecord>& runs,
                                const std::vector<std::string>& not_computed) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& r : runs) {
    list.push_back(nlohmann::ordered_json{
        {"kode", r.code},
        {"status", r.state.status},
        {"progress", r.state.progress},
        {"message", r.state.message},
        {"running", !r.ended.has_value()},
        {"computed", r.computed},
        {"startedBy", r.user},
        {"startedAt", Utc(r.started)},
        {"endedAt", r.ended ? nlohmann::ordered_json(Utc(*r.ended)) : nlohmann::ordered_json(nullptr)},
    });
  }
  return nlohmann::ordered_json{
      {"success", true}, {"prefixTable", prefix}, {"runs", std::move(list)}, {"notComputed", not_computed}};
}

}  // namespace tarvik::http::report
