/*
 * Checks posted JSON values against the type of their column and turns the accepted ones into what
 * is bound for the database. CheckColumnValues goes through an object's keys and hands each match
 * to CheckColumnValue, which chooses its test by the prefix of the column type. ColumnParam is the
 * writing side: it converts through DateText and AmountText, which share CanonicalDate and
 * ReadTypedAmount with the check, so both sides read a text alike. It refuses nothing itself, so
 * the check has to come first. ApplyFileLayout must run before the check for file limits and file
 * wording to apply.
 */
#include "internal/service/report/column_value.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "pkg/errors/format.h"
#include "pkg/text/text.h"
#include "pkg/utils/calendar.h"
#include "pkg/utils/decimal_text.h"

namespace tarvik::service::report {
namespace {

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The numbers inside the type's parentheses: "decimal(22,2)" gives {22, 2}.
std::vector<int> TypeArgs(std::string_view type) {
  // A type without parentheses gives an empty list, which callers read as "no width given" and
  // must test before indexing.
  std::vector<int> out;
  auto open = type.find('(');
  if (open == std::string_view::npos) return out;
  // -1 means that no digit has been read since the last comma. It keeps "()" from yielding a 0,
  // while "(40)" goes from -1 to 4 to 40.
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

bool Digits(std::string_view s, size_t at, size_t n) {
  // The length test comes first, so a short text answers false and is never read past its end.
  if (at + n > s.size()) return false;
  for (size_t i = at; i < at + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}
// The range must already have passed Digits: atoi would turn other characters into 0. The copy
// gives atoi the terminator a string_view lacks.
int Num(std::string_view s, size_t at, size_t n) { return std::atoi(std::string(s.substr(at, n)).c_str()); }

// Judges the first ten characters only; what follows them is left to the caller, which is how
// CanonicalDate can use it on a date-time.
bool RealDate(std::string_view s) {
  if (s.size() < 10 || !Digits(s, 0, 4) || s[4] != '-' || !Digits(s, 5, 2) || s[7] != '-' || !Digits(s, 8, 2))
    return false;
  int y = Num(s, 0, 4), m = Num(s, 5, 2), d = Num(s, 8, 2);
  // Year 0 is refused here, and with it the zero date 0000-00-00. The month must be in range
  // before DaysInMonth is asked about it.
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  return d <= utils::DaysInMonth(y, m);
}

bool RealTime(std::string_view s) {
  // HH:MM[:SS[.fraction]]
  if (s.size() < 5 || !Digits(s, 0, 2) || s[2] != ':' || !Digits(s, 3, 2)) return false;
  // Both fields are known to be digits by now, so only their upper bounds are left to test.
  if (Num(s, 0, 2) > 23 || Num(s, 3, 2) > 59) return false;
  if (s.size() == 5) return true;
  if (s[5] != ':' || !Digits(s, 6, 2) || Num(s, 6, 2) > 59) return false;
  if (s.size() == 8) return true;
  // A point needs at least one digit after it: "08:15:00." is refused, "08:15:00.5" passes.
  if (s[8] != '.' || s.size() == 9) return false;
  return Digits(s, 9, s.size() - 9);
}

// The date (or date-time) a text names, written as the database takes it:
// YYYY-MM-DD with an optional time, YYYYMMDD (as the grids and the regulator
// text files write a date), or RFC 3339 with the machine's zone offset (as the
// raw routes answer a date), read as the local date-time it shows.
std::optional<std::string> CanonicalDate(std::string_view s) {
  // Eight digits are rewritten first and then judged like any other date: "20240229" becomes
  // "2024-02-29" and passes, "20241301" fails on its month.
  if (s.size() == 8 && Digits(s, 0, 8)) {
    std::string out =
        std::string(s.substr(0, 4)) + "-" + std::string(s.substr(4, 2)) + "-" + std::string(s.substr(6, 2));
    if (!RealDate(out)) return std::nullopt;
    return out;
  }
  if (!RealDate(s)) return std::nullopt;
  if (s.size() == 10) return std::string(s);
  if (s[10] != ' ' && s[10] != 'T') return std::nullopt;
  // The offset is cut off, not applied: "08:15:00+07:00" is left as "08:15:00". Only the numeric
  // form is cut, so RealTime refuses a time that still ends in Z.
  std::string_view time = s.substr(11);
  // A trailing zone offset, +hh:mm or -hh:mm.
  if (time.size() > 6 && (time[time.size() - 6] == '+' || time[time.size() - 6] == '-') &&
      Digits(time, time.size() - 5, 2) && time[time.size() - 3] == ':' && Digits(time, time.size() - 2, 2))
    time = time.substr(0, time.size() - 6);
  if (!RealTime(time)) return std::nullopt;
  // Whether a blank or a T stood between date and time, the result has a blank.
  return std::string(s.substr(0, 10)) + " " + std::string(time);
}

// Expects a lower-case type. "date" is compared whole, while the other two match by prefix so that
// a precision, as in "datetime(6)", does not matter.
bool DateType(std::string_view lower_type) {
  return lower_type == "date" || StartsWith(lower_type, "datetime") || StartsWith(lower_type, "timestamp");
}

Status Refuse(std::string_view column, const std::string& why) {
  return Fail(fmt::Sprintf("nilai kolom %s tidak valid: %s", column, why), ErrorKind::Invalid);
}

// A column of a regulator file is named by its label and what its file takes.
Status RefuseField(const LiveColumn& column, const std::string& what) {
  return Fail(FieldLabel(column.name) + " " + what, ErrorKind::Invalid);
}

// A value as a refusal of a file's field quotes it: a long text cut.
std::string Quoted(std::string_view s) {
  constexpr size_t kShown = 40;
  std::string_view cut = text::CutToChars(s, kShown);
  return "'" + std::string(cut) + (cut.size() < s.size() ? "…'" : "'");
}

// Matching by prefix lets widths and attributes through, so "int(11) unsigned" counts as numeric.
// The type must be in lower case.
bool NumericType(std::string_view type) {
  for (std::string_view p :
       {"int", "tinyint", "smallint", "mediumint", "bigint", "decimal", "numeric", "float", "double", "real"})
    if (StartsWith(type, p)) return true;
  return false;
}

// The decimals a number carries (its trailing zeros left out); a double in
// exponent form counts by its value.
int FractionDigits(const nlohmann::json& value, const std::string& text) {
  // A whole JSON number or a text is counted from `text`, which for a posted text must already be
  // the plain decimal form, not the typed one.
  if (!value.is_number_float()) {
    auto d = utils::ReadPlainDecimal(text);
    return d ? static_cast<int>(d->fraction.size()) : 0;
  }
  if (auto d = utils::ReadPlainDecimal(value.dump())) return static_cast<int>(d->fraction.size());
  double v = value.get<double>();
  // Reached when the dumped double is no plain decimal. 1e+22 is whole and counts 0; 1e-07 is not
  // and counts 99, which is above a file limit such as 2.
  return v == std::trunc(v) ? 0 : 99;
}

}  // namespace

// The tests run from numbers to texts to dates, and the first family whose prefix fits decides and
// returns. Within a family the first failed rule gives the message.
Status CheckColumnValue(const LiveColumn& column, const nlohmann::json& value) {
  if (value.is_null() || value.is_boolean()) return {};
  // Only a text of length zero passes here. One made of blanks goes on, and a date column refuses
  // it once it is trimmed.
  if (value.is_string() && value.get_ref<const std::string&>().empty()) return {};
  const std::string type = text::ToLower(column.type);
  // A string is taken as it is because dump() would wrap it in quotes, which would then count
  // towards its width and show in the messages.
  const std::string shown = value.is_string() ? value.get<std::string>() : value.dump();
  const bool of_file = !column.file.empty();

  const bool integer = StartsWith(type, "int") || StartsWith(type, "tinyint") || StartsWith(type, "smallint") ||
                       StartsWith(type, "mediumint") || StartsWith(type, "bigint");
  const bool decimal = StartsWith(type, "decimal") || StartsWith(type, "numeric");
  if (NumericType(type)) {
    double v = 0;
    std::string number = shown;
    if (value.is_number()) {
      v = value.get<double>();
    } else {
      // A text is an amount as the grids show it; strtod would read "1.500" as 1.5.
      auto typed = value.is_string() ? utils::ReadTypedAmount(shown) : std::nullopt;
      if (!typed) {
        std::string form = fmt::Sprintf("titik pemisah ribuan, koma desimal; contoh: %s", utils::kTypedAmountExample);
        if (of_file) return RefuseField(column, "diisi angka (" + form + "), bukan " + Quoted(shown));
        return Refuse(column.name, fmt::Sprintf("'%s' bukan angka (%s)", shown, form));
      }
      // From here on the text has a decimal point and no grouping, so strtod reads "1.500.000,25"
      // as 1500000.25.
      number = *typed;
      v = std::strtod(number.c_str(), nullptr);
    }
    // A text with too many digits for a double becomes infinity in strtod and is stopped here,
    // before the comparisons below.
    if (!std::isfinite(v)) return Refuse(column.name, fmt::Sprintf("'%s' bukan angka", shown));
    // The file's limit is tested before the column's own type, so its wording wins. With a limit
    // of 0, "1.500,25" is refused for its two decimals, but "1.500,00" passes because trailing
    // zeros do not count.
    if (column.file_decimals && FractionDigits(value, number) > *column.file_decimals) {
      if (*column.file_decimals == 0)
        return RefuseField(column, fmt::Sprintf("ditulis tanpa desimal di berkas %s: %s", column.file, Quoted(shown)));
      return RefuseField(column, fmt::Sprintf("ditulis dengan paling banyak %d desimal di berkas %s: %s",
                                              *column.file_decimals, column.file, Quoted(shown)));
    }
    if (integer && v != std::trunc(v)) return Refuse(column.name, fmt::Sprintf("'%s' bukan bilangan bulat", shown));
    if (decimal) {
      auto args = TypeArgs(type);
      // A bare "decimal" is decimal(10,0) to the server, hence these defaults.
      int precision = args.size() > 0 ? args[0] : 10;
      int scale = args.size() > 1 ? args[1] : 0;
      // Only the digits before the point are limited here: decimal(5,2) leaves three, so 999.99
      // passes and 1000 is refused.
      if (std::fabs(v) >= std::pow(10.0, precision - scale))
        return Refuse(column.name, fmt::Sprintf("'%s' melebihi %d digit", shown, precision - scale));
    }
    return {};
  }
  if (StartsWith(type, "varchar") || StartsWith(type, "char")) {
    auto args = TypeArgs(type);
    // The width is in characters, not bytes, so accented letters count once. A posted number is
    // measured by its JSON text.
    const size_t chars = text::CharCount(shown);
    if (!args.empty() && chars > static_cast<size_t>(args[0])) {
      if (of_file)
        return RefuseField(column, fmt::Sprintf("paling banyak %d karakter di berkas %s, terisi %d: %s", args[0],
                                                column.file, static_cast<int64_t>(chars), Quoted(shown)));
      return Refuse(column.name, fmt::Sprintf("'%s' lebih dari %d karakter", shown, args[0]));
    }
    return {};
  }
  const bool date = type == "date";
  const bool datetime = StartsWith(type, "datetime") || StartsWith(type, "timestamp");
  if (date || datetime) {
    std::string_view s = text::Trim(std::string_view(shown));
    // A date must be posted as text: the string "20241231" passes, the JSON number 20241231 is
    // refused.
    if (!value.is_string() || !CanonicalDate(s)) {
      if (of_file)
        return RefuseField(column, "bukan tanggal yang benar: " + Quoted(shown) +
                                       "; tulis tahun-bulan-tanggal, misalnya 2024-12-31, atau kosongkan");
      return Refuse(
          column.name,
          fmt::Sprintf("'%s' bukan tanggal yang benar: tulis tahun-bulan-tanggal, misalnya 2024-12-31", shown));
    }
  }
  return {};
}

std::optional<std::string> DateText(std::string_view column_type, const nlohmann::json& value) {
  const std::string type = text::ToLower(column_type);
  if (!value.is_string() || !DateType(type)) return std::nullopt;
  auto d = CanonicalDate(text::Trim(value.get_ref<const std::string&>()));
  // CanonicalDate returns at least ten characters, so this only ever cuts: "2024-12-31 08:15:00"
  // loses its time for a plain date column.
  if (d && type == "date") d->resize(10);
  return d;
}

void ApplyFileLayout(std::vector<LiveColumn>& live, const FileLayout& f) {
  if (f.layout == nullptr) return;
  // Columns the layout does not list keep their file fields as they were. A non-empty `file` is
  // what switches CheckColumnValue to the clerk's wording.
  for (auto& c : live)
    if (const tablemap::ColumnDef* def = f.layout->FindColumn(c.name)) {
      c.file = f.file;
      c.file_decimals = def->FileDecimals();
    }
}

std::string FieldLabel(std::string_view column) {
  std::string out(column);
  for (char& c : out)
    if (c == '_') c = ' ';
  out = text::ToLower(out);
  // Only a first letter from a to z is raised; a name that starts with a digit stays as it is.
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

std::optional<std::string> AmountText(std::string_view column_type, const nlohmann::json& value) {
  if (!value.is_string() || !NumericType(text::ToLower(column_type))) return std::nullopt;
  return utils::ReadTypedAmount(value.get_ref<const std::string&>());
}

// The first column matching the key decides. Whatever no conversion takes, such as an impossible
// date or a JSON number, is bound as posted through JSONParam.
database::Param ColumnParam(const std::vector<LiveColumn>& live, std::string_view key, const nlohmann::json& value) {
  for (const auto& c : live)
    if (text::EqualFold(c.name, key)) {
      // DateText answers nothing for an empty text, so the empty date needs the separate test that
      // follows.
      if (auto d = DateText(c.type, value)) return *d;
      // The lenient session would store an empty date as the zero date.
      if (value.is_string() && DateType(text::ToLower(c.type)) && text::Trim(value.get_ref<const std::string&>()).empty())
        return nullptr;
      // Bound as typed, "1.500" would reach the server as 1.5; the converted text is 1500.
      if (auto a = AmountText(c.type, value)) return *a;
      break;
    }
  return JSONParam(value);
}

// Stops at the first refusal, so a caller learns of one bad column at a time. Values that are not
// an object pass unchecked.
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
