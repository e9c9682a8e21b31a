/*
 * Refills one table from JSON rows inside a single transaction. LoadColumnTypes supplies the
 * column map, Start matches the first row against it and builds the SQL pieces, and Add converts
 * cells and gathers them until Flush sends a batch. Row failures are counted rather than returned
 * by Flush, so only Finish tells whether the table was restored. The order is Start, Add for each
 * row including the first, then Finish.
 */
#include "internal/service/maintenance/table_fill.h"

#include <cctype>
#include <cstdio>
#include <ctime>

#include "internal/service/maintenance/backup_service.h"
#include "pkg/osx/os.h"
#include "pkg/text/text.h"
#include "pkg/utils/calendar.h"

namespace tarvik::service {

using json = nlohmann::json;
using database::Quote;

Result<ColumnMap> LoadColumnTypes(database::DB& db, const std::string& schema, const std::string& table) {
  auto rows = db.Query(
      "SELECT COLUMN_NAME, COLUMN_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
      schema, table);
  if (!rows) return Fail(rows.error());
  ColumnMap out;
  for (const auto& r : *rows) {
    // A row without a column name would otherwise leave an entry under the empty key.
    if (r[0].Text().empty()) continue;
    out[text::ToLower(r[0].Text())] = Column{r[0].Text(), text::ToLower(r[1].Text())};
  }
  return out;
}

namespace {

bool ValidDate(int y, int m, int d) { return y >= 1 && d >= 1 && d <= utils::DaysInMonth(y, m); }

bool IsTextType(std::string_view type) {
  // Matching parts of the type covers its variants: varchar(20) contains char, longtext contains
  // text.
  for (std::string_view w : {"char", "text", "blob", "binary", "json"})
    if (type.find(w) != std::string_view::npos) return true;
  return type.starts_with("enum") || type.starts_with("set");
}

database::Param AsParam(const json& v) {
  if (v.is_null()) return nullptr;
  if (v.is_boolean()) return v.get<bool>();
  // Tested before the signed case, because the library calls unsigned numbers integers too and
  // values above the int64_t maximum would not fit there.
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) return v.get<double>();
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

}  // namespace

database::Param NormalizeValueForInsert(const json& v, const std::string& type) {
  if (v.is_null()) return nullptr;
  // An empty text stays empty where a column can hold it; a date or number
  // column would turn it into a zero silently, so there it is NULL.
  if (v.is_string() && v.get<std::string>().empty()) return IsTextType(type) ? database::Param(std::string()) : nullptr;
  if (!type.starts_with("date") && !type.starts_with("time")) return AsParam(v);  // DATE, DATETIME, TIME, TIMESTAMP
  std::string s = v.is_string() ? v.get<std::string>() : v.dump();
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t b = 0;
  while (b < s.size() && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  s = s.substr(b);
  auto hyphenated = [](int y, int m, int d) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return std::string(buf);
  };
  // Thirteen digits are read as milliseconds since the epoch: 1707955200000 gives 1707955200
  // seconds, which is 2024-02-15 in UTC. A JSON number gets here as well, through dump.
  if (s.size() == 13 && text::AllDigits(s)) {
    std::time_t t = static_cast<std::time_t>(std::stoll(s) / 1000);
    std::tm tm = osx::LocalTime(t);
    return hyphenated(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  }
  if (s.size() == 8 && text::AllDigits(s)) {
    int y = std::stoi(s.substr(0, 4)), m = std::stoi(s.substr(4, 2)), d = std::stoi(s.substr(6, 2));
    // 20240215 becomes 2024-02-15, while 20240231 fails the calendar check and is passed on as it
    // came.
    if (ValidDate(y, m, d)) return hyphenated(y, m, d);
    return AsParam(v);
  }
  auto digits = [&](size_t from, size_t n) { return text::AllDigits(std::string_view(s).substr(from, n)); };
  // The length test comes first so that the indexes and substr stay in range. Only the first ten
  // characters are checked, so a time may follow.
  if (s.size() >= 10 && digits(0, 4) && s[4] == '-' && digits(5, 2) && s[7] == '-' && digits(8, 2)) {
    // A DATE column takes the day; DATETIME and TIMESTAMP keep their time.
    if (type.starts_with("date") && type.find("datetime") == std::string::npos) return s.substr(0, 10);
    return s;
  }
  return AsParam(v);
}

// The first row fixes the columns and their order for the whole table. The transaction opens only
// after every name has matched, so a false answer has changed nothing in the database.
Result<bool> TableFill::Start(database::DB& db, const json& first, bool empty_first) {
  for (const auto& [k, _] : first.items()) {
    auto it = cols_.find(text::ToLower(k));
    if (it == cols_.end()) return false;
    // The row's own spelling is kept, since Add looks cells up by it; only the match with the
    // table ignores case.
    names_.push_back(k);
    types_.push_back(it->second.type);
  }
  if (names_.empty()) return false;
  auto tx = db.Begin();
  if (!tx) return Fail(tx.error());
  tx_ = std::move(*tx);
  if (empty_first) {
    // DELETE stays inside the transaction, so a rollback brings the old rows back; TRUNCATE would
    // commit at once.
    if (auto r = tx_->Exec("DELETE FROM " + target_); !r) return Fail(r.error());
  }
  head_ = "INSERT INTO " + target_ + " (";
  for (size_t i = 0; i < names_.size(); ++i) head_ += (i ? "," : "") + Quote(names_[i]);
  head_ += ") VALUES ";
  row_marks_ = "(";
  for (size_t i = 0; i < names_.size(); ++i) row_marks_ += i ? ",?" : "?";
  row_marks_ += ")";
  return true;
}

Status TableFill::Add(const json& row) {
  for (size_t i = 0; i < names_.size(); ++i) {
    auto it = row.find(names_[i]);
    // A key this row lacks becomes NULL, which keeps the parameters aligned with the placeholders.
    database::Param p = it == row.end() ? database::Param(nullptr) : NormalizeValueForInsert(*it, types_[i]);
    if (auto* s = std::get_if<std::string>(&p.v)) bytes_ += s->size();
    params_.push_back(std::move(p));
  }
  bytes_ += names_.size() * 4;
  ++rows_;
  ++total_;
  // Flushes while one more row might not fit: with 100 columns, the 600th row makes 60000
  // parameters and sends the batch. The other limit is about 4 MiB of estimated data.
  if (params_.size() + names_.size() > 60000 || bytes_ > (4u << 20)) return Flush();
  return {};
}

Status TableFill::Flush() {
  if (rows_ == 0) return {};
  std::string sql = head_;
  for (size_t r = 0; r < rows_; ++r) sql += (r ? "," : "") + row_marks_;
  // After a first failed row no batch is tried again; the made-up error leads straight to the
  // row-by-row branch.
  auto res = failed_ ? Result<database::ExecResult>(Fail("per baris")) : tx_->ExecV(sql, params_);
  if (!res) {
    std::string one = head_ + row_marks_;
    for (size_t r = 0; r < rows_; ++r) {
      // Cuts one row out of the flat list: with three columns, row 2 takes parameters 6 to 8.
      std::vector<database::Param> args(params_.begin() + r * names_.size(), params_.begin() + (r + 1) * names_.size());
      auto single = tx_->ExecV(one, args);
      if (!single) {
        if (failed_ == 0) first_error_ = single.error().Message();
        ++failed_;
      }
    }
  }
  params_.clear();
  rows_ = 0;
  bytes_ = 0;
  return {};
}

Status TableFill::Finish() {
  // No transaction means Start did not get that far, so there is nothing to commit.
  if (!tx_) return {};
  if (auto st = Flush(); !st) return st;
  if (failed_ > 0) {
    // The failure is answered below; a failed rollback closes the connection, which undoes the rows too.
    (void)tx_->Rollback();
    return Fail(Failed());
  }
  // The reply counts what the table holds, not what the file listed.
  auto now = tx_->QueryRow("SELECT COUNT(*) FROM " + target_);
  if (!now || !*now) {
    (void)tx_->Rollback();  // as above
    return Fail("restore tabel " + label_ + " gagal: " + (now ? "jumlah baris tidak terbaca" : now.error().Message()));
  }
  rows_now_ = (**now)[0].AsInt();
  if (auto st = tx_->Commit(); !st) return Fail("restore tabel " + label_ + " gagal: " + st.error().Message());
  return {};
}

std::string TableFill::Failed() const {
  return "restore tabel " + label_ + " gagal: " + std::to_string(failed_) + " dari " + std::to_string(total_) +
         " baris gagal, kesalahan pertama: " + first_error_;
}

}  // namespace tarvik::service
