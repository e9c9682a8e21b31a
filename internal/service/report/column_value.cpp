#include "internal/service/report/column_value.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "pkg/errors/format.h"
#include "pkg/text/text.h"
#include "pkg/utils/calendar.h"

namespace tarvik::service::report {
namespace {

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The numbers inside the type's parentheses: "decimal(22,2)" gives {22, 2}.
std::vector<int> TypeArgs(std::string_view type) {
  std::vector<int> out;
  auto open = type.find('(');
  if (open == std::string_view::npos) return out;
  int cur = -1;
  for (size_t i = open + 1; i < type.size() && type[i] != ')'; ++i) {
    char c = type[i];
    if (c >= '0' && c <= '9') {
      cur = (cur < 0 ? 0 : cur * 10) + (c - '0');
    } else if (c == ',') {
      out.push_back(cur < 0 ? 0 : cur);
      cur = -1;
    }
  }
  if (cur >= 0) out.push_back(cur);
  return out;
}

bool ReadNumber(std::string_view text, double* out) {
  std::string s(text::Trim(text));
  if (s.empty()) return false;
  const char* begin = s.c_str();
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(begin, &end);
  if (end == begin || *end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
  // Hexadecimal and infinities read by strtod are not numbers a column takes.
  for (char c : s)
    if (c == 'x' || c == 'X' || c == 'n' || c == 'N' || c == 'i' || c == 'I') return false;
  *out = v;
  return true;
}

bool Digits(std::string_view s, size_t at, size_t n) {
  if (at + n > s.size()) return false;
  for (size_t i = at; i < at + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}
int Num(std::string_view s, size_t at, size_t n) { return std::atoi(std::string(s.substr(at, n)).c_str()); }

bool RealDate(std::string_view s) {
  if (s.size() < 10 || !Digits(s, 0, 4) || s[4] != '-' || !Digits(s, 5, 2) || s[7] != '-' || !Digits(s, 8, 2))
    return false;
  if (s.substr(0, 10) == "0000-00-00") return true;  // the zero date is stored as posted
  int y = Num(s, 0, 4), m = Num(s, 5, 2), d = Num(s, 8, 2);
  if (m < 1 || m > 12 || d < 1) return false;
  return d <= utils::DaysInMonth(y, m);
}

bool RealTime(std::string_view s) {
  // HH:MM[:SS[.fraction]]
  if (s.size() < 5 || !Digits(s, 0, 2) || s[2] != ':' || !Digits(s, 3, 2)) return false;
  if (Num(s, 0, 2) > 23 || Num(s, 3, 2) > 59) return false;
  if (s.size() == 5) return true;
  if (s[5] != ':' || !Digits(s, 6, 2) || Num(s, 6, 2) > 59) return false;
  if (s.size() == 8) return true;
  if (s[8] != '.' || s.size() == 9) return false;
  return Digits(s, 9, s.size() - 9);
}

// The date (or date-time) a text names, written as the database takes it:
// YYYY-MM-DD with an optional time, YYYYMMDD (as the grids and the regulator
// text files write a date), or RFC 3339 with the machine's zone offset (as the
// raw routes answer a date), read as the local date-time it shows.
std::optional<std::string> CanonicalDate(std::string_view s) {
  if (s.size() == 8 && Digits(s, 0, 8)) {
    std::string out =
        std::string(s.substr(0, 4)) + "-" + std::string(s.substr(4, 2)) + "-" + std::string(s.substr(6, 2));
    if (!RealDate(out)) return std::nullopt;
    return out;
  }
  if (!RealDate(s)) return std::nullopt;
  if (s.size() == 10) return std::string(s);
  if (s[10] != ' ' && s[10] != 'T') return std::nullopt;
  std::string_view time = s.substr(11);
  // A trailing zone offset, +hh:mm or -hh:mm.
  if (time.size() > 6 && (time[time.size() - 6] == '+' || time[time.size() - 6] == '-') &&
      Digits(time, time.size() - 5, 2) && time[time.size() - 3] == ':' && Digits(time, time.size() - 2, 2))
    time = time.substr(0, time.size() - 6);
  if (!RealTime(time)) return std::nullopt;
  return std::string(s.substr(0, 10)) + " " + std::string(time);
}

bool DateType(std::string_view lower_type) {
  return lower_type == "date" || StartsWith(lower_type, "datetime") || StartsWith(lower_type, "timestamp");
}

Status Refuse(std::string_view column, const std::string& why) {
  return Fail(fmt::Sprintf("nilai kolom %s tidak valid: %s", column, why), ErrorKind::Invalid);
}

}  // namespace

Status CheckColumnValue(const LiveColumn& column, const nlohmann::json& value) {
  if (value.is_null() || value.is_boolean()) return {};
  if (value.is_string() && value.get_ref<const std::string&>().empty()) return {};
  const std::string type = text::ToLower(column.type);
  const std::string shown = value.is_string() ? value.get<std::string>() : value.dump();

  const bool integer = StartsWith(type, "int") || StartsWith(type, "tinyint") || StartsWith(type, "smallint") ||
                       StartsWith(type, "mediumint") || StartsWith(type, "bigint");
  const bool decimal = StartsWith(type, "decimal") || StartsWith(type, "numeric");
  if (integer || decimal || StartsWith(type, "float") || StartsWith(type, "double") || StartsWith(type, "real")) {
    double v = 0;
    if (value.is_number()) {
      v = value.get<double>();
    } else if (!value.is_string() || !ReadNumber(shown, &v)) {
      return Refuse(column.name, fmt::Sprintf("'%s' bukan angka", shown));
    }
    if (integer && v != std::trunc(v)) return Refuse(column.name, fmt::Sprintf("'%s' bukan bilangan bulat", shown));
    if (decimal) {
      auto args = TypeArgs(type);
      int precision = args.size() > 0 ? args[0] : 10;
      int scale = args.size() > 1 ? args[1] : 0;
      if (std::fabs(v) >= std::pow(10.0, precision - scale))
        return Refuse(column.name, fmt::Sprintf("'%s' melebihi %d digit", shown, precision - scale));
    }
    return {};
  }
  if (StartsWith(type, "varchar") || StartsWith(type, "char")) {
    auto args = TypeArgs(type);
    if (!args.empty() && text::CharCount(shown) > static_cast<size_t>(args[0]))
      return Refuse(column.name, fmt::Sprintf("'%s' lebih dari %d karakter", shown, args[0]));
    return {};
  }
  const bool date = type == "date";
  const bool datetime = StartsWith(type, "datetime") || StartsWith(type, "timestamp");
  if (date || datetime) {
    std::string_view s = text::Trim(std::string_view(shown));
    if (!value.is_string() || !CanonicalDate(s))
      return Refuse(
          column.name,
          fmt::Sprintf("'%s' bukan tanggal yang benar: tulis tahun-bulan-tanggal, misalnya 2024-12-31", shown));
  }
  return {};
}

std::optional<std::string> DateText(std::string_view column_type, const nlohmann::json& value) {
  const std::string type = text::ToLower(column_type);
  if (!value.is_string() || !DateType(type)) return std::nullopt;
  auto d = CanonicalDate(text::Trim(value.get_ref<const std::string&>()));
  if (d && type == "date") d->resize(10);
  return d;
}

database::Param ColumnParam(const std::vector<LiveColumn>& live, std::string_view key, const nlohmann::json& value) {
  for (const auto& c : live)
    if (text::EqualFold(c.name, key)) {
      if (auto d = DateText(c.type, value)) return *d;
      break;
    }
  return JSONParam(value);
}

Status CheckColumnValues(const std::vector<LiveColumn>& live, const nlohmann::json& values) {
  if (!values.is_object()) return {};
  for (auto it = values.begin(); it != values.end(); ++it) {
    for (const auto& c : live) {
      if (!text::EqualFold(c.name, it.key())) continue;
      if (auto st = CheckColumnValue(c, it.value()); !st) return st;
      break;
    }
  }
  return {};
}

}  // namespace tarvik::service::report
