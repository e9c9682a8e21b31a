/*
 * Works out the reply to a file request without sending anything. PlanFile finds the file, then
 * weighs the conditional headers, then the range, and returns at the first step that settles the
 * answer. Times are compared as whole Unix seconds, which HTTPDate and ParseHTTPDate convert to
 * and from header text.
 */
#include "internal/delivery/http/file_serving.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "pkg/osx/files.h"
#include "pkg/utils/civil_days.h"

namespace tarvik::http {

namespace {

const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::optional<int64_t> ModTime(const std::string& path) {
  std::error_code ec;
  auto ft = std::filesystem::last_write_time(osx::Path(path), ec);
  if (ec) return std::nullopt;
  auto sys = std::chrono::file_clock::to_sys(ft);
  // Header dates carry no fractions. If one were kept, a file would look newer than its own
  // Last-Modified and a repeat request would not get 304.
  return std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
}

}  // namespace

std::string HTTPDate(int64_t t) {
  int64_t days = t / 86400;
  int64_t rem = t % 86400;
  // Division rounds toward zero, so times before 1970 are moved to the day below: -1 becomes day
  // -1, second 86399, which is 23:59:59 on 31 December 1969.
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  auto [y, m, d] = utils::CivilFromDays(days);
  // days % 7 can be as low as -6; adding 11 keeps the sum positive and puts day 0 at index 4,
  // "Thu". Day -1 gives 10 % 7 = 3, "Wed".
  int wd = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02u %s %04lld %02d:%02d:%02d GMT", kDays[wd], d, kMonths[m - 1],
                static_cast<long long>(y), static_cast<int>(rem / 3600), static_cast<int>(rem / 60 % 60),
                static_cast<int>(rem % 60));
  return buf;
}

std::optional<int64_t> ParseHTTPDate(const std::string& text) {
  char wd[8] = {0}, mon[8] = {0}, zone[8] = {0};
  int d, y, hh, mm, ss;
  // All eight fields must be read, so other date layouts give none. The weekday is read but not
  // compared with the date.
  if (std::sscanf(text.c_str(), "%3s, %d %3s %d %d:%d:%d %3s", wd, &d, mon, &y, &hh, &mm, &ss, zone) != 8)
    return std::nullopt;
  if (std::strcmp(zone, "GMT") != 0) return std::nullopt;
  int month = -1;
  for (int i = 0; i < 12; ++i)
    if (std::strcmp(mon, kMonths[i]) == 0) month = i + 1;
  // Second 60 is let through for leap seconds.
  if (month < 0 || d < 1 || d > 31 || hh > 23 || mm > 59 || ss > 60) return std::nullopt;
  return utils::DaysFromCivil(y, static_cast<unsigned>(month), static_cast<unsigned>(d)) * 86400 + hh * 3600 + mm * 60 +
         ss;
}

FilePlan PlanFile(const Request& req, const std::string& path) {
  FilePlan plan;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(osx::Path(path), ec)) {
    plan.status = 404;
    return plan;
  }
  plan.size = std::filesystem::file_size(osx::Path(path), ec);
  if (ec) {
    plan.status = 404;
    return plan;
  }
  auto mtime = ModTime(path);
  if (mtime) plan.headers.emplace("Last-Modified", HTTPDate(*mtime));
  plan.headers.emplace("Accept-Ranges", "bytes");

  bool read = req.method == "GET" || req.method == "HEAD";
  if (mtime) {
    // 412 can answer any method, while the 304 below is for GET and HEAD. Without a readable
    // modification time both tests are skipped.
    if (auto ius = ParseHTTPDate(req.Header("If-Unmodified-Since")); ius && *mtime > *ius) {
      plan.status = 412;
      return plan;
    }
    if (auto ims = ParseHTTPDate(req.Header("If-Modified-Since")); read && ims && *mtime <= *ims) {
      plan.status = 304;
      return plan;
    }
  }

  // Earlier returns leave length at 0. From here a plain return means 200 with the whole file,
  // which is how unusable ranges are answered.
  plan.length = plan.size;
  std::string range = req.Header("Range");
  if (!read || range.empty() || !range.starts_with("bytes=")) return plan;
  // If-Range with a date that does not match: the whole file.
  if (std::string ir = req.Header("If-Range"); !ir.empty()) {
    // An entity tag is no date, so it also leads to the whole file.
    auto d = ParseHTTPDate(ir);
    if (!d || !mtime || *d != *mtime) return plan;
  }
  std::string spec = range.substr(6);
  if (spec.find(',') != std::string::npos) return plan;  // several ranges: the whole file
  size_t dash = spec.find('-');
  if (dash == std::string::npos) return plan;
  std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
  auto num = [](const std::string& s, uint64_t& out) {
    // Nineteen digits always fit in 64 unsigned bits, so the sum below can't overflow.
    if (s.empty() || s.size() > 19) return false;
    out = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      out = out * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
  };
  uint64_t first = 0, last = 0;
  if (a.empty()) {  // suffix range: the last n bytes
    uint64_t n;
    if (!num(b, n)) return plan;
    if (n == 0 || plan.size == 0) {
      plan.status = 416;
      plan.length = 0;
      plan.headers.emplace("Content-Range", "bytes */" + std::to_string(plan.size));
      return plan;
    }
    // For 1000 bytes, "-200" gives 800 to 999, and "-5000" is cut to the full 0 to 999.
    if (n > plan.size) n = plan.size;
    first = plan.size - n;
    last = plan.size - 1;
  } else {
    if (!num(a, first)) return plan;
    if (b.empty())
      last = plan.size ? plan.size - 1 : 0;
    else if (!num(b, last) || last < first)
      return plan;
    // An empty file ends here too, even for "bytes=0-", so the size - 1 below can't wrap.
    if (first >= plan.size) {
      plan.status = 416;
      plan.length = 0;
      plan.headers.emplace("Content-Range", "bytes */" + std::to_string(plan.size));
      return plan;
    }
    if (last >= plan.size) last = plan.size - 1;
  }
  plan.status = 206;
  plan.offset = first;
  // Both ends are included: 0-499 is 500 bytes.
  plan.length = last - first + 1;
  plan.headers.emplace("Content-Range",
                       "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(plan.size));
  return plan;
}

}  // namespace tarvik::http
