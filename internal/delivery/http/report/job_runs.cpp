#include "internal/delivery/http/report/job_runs.h"

#include <cctype>
#include <chrono>
#include <cstdio>

#include "pkg/text/text.h"

namespace tarvik::http::report {
namespace {

// To the millisecond: a job of a few tenths of a second still reads how long it took.
std::string Utc(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto ms = floor<milliseconds>(t);
  auto day = floor<days>(ms);
  year_month_day ymd{day};
  hh_mm_ss hms{ms - day};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()), static_cast<int>(hms.subseconds().count()));
  return buf;
}

bool CodeText(std::string_view c) {
  if (c.empty() || c.size() > 32) return false;
  for (char ch : c)
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_' && ch != '.' && ch != '-') return false;
  return true;
}

}  // namespace

void RunSequences::Started(const std::string& report, const std::string& code, std::string_view next,
                           const std::string& user) {
  Entry e{text::ToLower(code), user, {}, std::chrono::steady_clock::now()};
  while (!next.empty() && e.next.size() < 64) {
    auto comma = next.find(',');
    auto item = next.substr(0, comma);
    if (CodeText(item)) e.next.push_back(text::ToLower(std::string(item)));
    next = comma == std::string_view::npos ? std::string_view() : next.substr(comma + 1);
  }
  std::lock_guard lock(mu_);
  entries_[report] = std::move(e);
}

void RunSequences::Stopped(const std::string& code) {
  std::lock_guard lock(mu_);
  for (auto it = entries_.begin(); it != entries_.end();)
    it = it->second.code == text::ToLower(code) ? entries_.erase(it) : std::next(it);
}

void RunSequences::Polled(const std::string& report, const std::string& user) {
  std::lock_guard lock(mu_);
  if (auto it = entries_.find(report); it != entries_.end() && it->second.user == user)
    it->second.seen = std::chrono::steady_clock::now();
}

std::optional<RunSequences::Pending> RunSequences::PendingOf(const std::string& report,
                                                             const std::vector<service::report::RunRecord>& runs,
                                                             std::chrono::seconds grace,
                                                             std::chrono::milliseconds alive) const {
  Entry e;
  {
    std::lock_guard lock(mu_);
    auto it = entries_.find(report);
    if (it == entries_.end()) return std::nullopt;
    e = it->second;
  }
  if (e.next.empty() || std::chrono::steady_clock::now() - e.seen > alive) return std::nullopt;
  for (const auto& r : runs) {
    if (r.code != e.code) continue;
    if (!r.ended || std::chrono::system_clock::now() - *r.ended > grace) return std::nullopt;
    return Pending{e.code, e.next.front(), e.user};
  }
  return std::nullopt;
}

nlohmann::ordered_json RunsJSON(const std::string& prefix, const std::vector<service::report::RunRecord>& runs,
                                const RunSequences& sequences, const std::vector<std::string>& not_computed) {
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
  nlohmann::ordered_json pending = nullptr;
  if (auto p = sequences.PendingOf(prefix, runs))
    pending = nlohmann::ordered_json{{"after", p->after}, {"next", p->next}, {"startedBy", p->user}};
  return nlohmann::ordered_json{{"success", true},
                                {"prefixTable", prefix},
                                {"runs", std::move(list)},
                                {"notComputed", not_computed},
                                {"pending", std::move(pending)}};
}

}  // namespace tarvik::http::report
