/*
 * Gives the detail forms their text cleaning, settings, table names and batch inserts, so that
 * their workers share one set of rules. A worker opens with the prefix check, connection and
 * report table, then builds its core or snapshot names and sends its rows in slices. The functions
 * keep no state; only the run cache does, behind its lock.
 */
#include "internal/service/lapbul/detail_form_helper.h"

#include <algorithm>

#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/lapbul/worker_helper.h"
#include "internal/service/lapbul/worker_service.h"
#include "internal/service/sys_param_service.h"
#include "pkg/text/text.h"
#include "pkg/utils/pqa.h"

namespace tarvik::service::lapbul {
namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsAsciiAlpha(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

Result<FormTask> OpenFormTask(const report::DbContext& ctx, const std::string& prefix, const std::string& tmpl) {
  // Comes first because the prefix becomes part of the report's table name.
  if (!LapbulLifecycle().PrefixWellFormed(prefix)) return Fail("prefix laporan tidak valid: " + prefix);
  auto conn = report::Connection(ctx);
  if (!conn) return Fail(conn.error());
  // FormTask keeps a raw pointer and owns nothing, so the context's connection must outlive it.
  return FormTask{conn->get(), LapbulLifecycle().ReportTable(ctx, prefix, tmpl)};
}

std::string CleanTextNum(std::string_view s) {
  std::string out;
  // Read as unsigned char, the bytes of a multi-byte character lie above the ASCII ranges and are
  // dropped: "12-é.AB" gives "12AB".
  for (unsigned char c : s)
    if (IsDigit(c) || IsAsciiAlpha(c)) out.push_back(static_cast<char>(c));
  return out;
}

std::string CleanDigitsOnly(std::string_view s) {
  std::string out;
  for (unsigned char c : s)
    if (IsDigit(c)) out.push_back(static_cast<char>(c));
  return out;
}

std::string IsoDate(std::string_view ymd) {
  // Tests length and digits, not the calendar: "20240131" gives "2024-01-31", and "20241399" would
  // give "2024-13-99".
  if (ymd.size() != 8 || !std::all_of(ymd.begin(), ymd.end(), [](unsigned char c) { return IsDigit(c); }))
    return std::string(ymd);
  return std::string(ymd.substr(0, 4)) + "-" + std::string(ymd.substr(4, 2)) + "-" + std::string(ymd.substr(6, 2));
}

namespace detail {

std::string Param(WorkerService& ws, std::string_view key) {
  auto& p = ws.SysParam();
  return p ? p->GetVal(key) : std::string();
}

bool On(WorkerService& ws, std::string_view key) { return text::EqualFold(text::Trim(Param(ws, key)), "YA"); }

bool IsGen2(WorkerService& ws, const report::DbContext& ctx) {
  return utils::IsPQAGen2(ctx.db.get(), ctx.main_name,
                          {Param(ws, "LBI_VARIAN_PQA"), Param(ws, "SYS_KODE_VARIAN_PQA"), Param(ws, "OBX_VARIAN_PQA")});
}

std::string SnapshotSchema(const report::DbContext& ctx, const std::string& metode) {
  return text::EqualFold(metode, "RE Folder") ? ctx.main_name + "_re" : ctx.main_name;
}

std::string SnapshotTable(const report::DbContext& ctx, const std::string& metode, const std::string& master,
                          const std::string& yymmdd) {
  return database::Qualified(SnapshotSchema(ctx, metode), master + "_" + yymmdd);
}

std::string Core(const report::DbContext& ctx, const std::string& table) {
  return database::Qualified(ctx.main_name, table);
}

std::string Markers(size_t n) {
  std::string s;
  s.reserve(n * 2);
  // The comma goes before each marker but the first: 3 gives "?,?,?", 0 gives an empty text.
  for (size_t i = 0; i < n; ++i) s += i ? ",?" : "?";
  return s;
}

Status InsertRows(database::Executor& db, std::string_view layout, const std::string& table,
                  const std::vector<std::string>& columns, const std::vector<std::vector<database::Param>>& rows,
                  size_t per) {
  if (rows.empty() || columns.empty()) return {};
  const DateColumns dates(layout, columns);
  const size_t width = columns.size();
  // With 13 columns the cap is 65535 / 13 = 5041 rows. The lower bound of 1 keeps the loop moving
  // when `per` is 0.
  per = std::max<size_t>(1, std::min(per, 65535 / width));
  std::string head = "INSERT INTO " + table + " (";
  for (size_t i = 0; i < width; ++i) head += (i ? ", " : "") + database::Quote(columns[i]);
  head += ") VALUES ";
  for (size_t start = 0; start < rows.size(); start += per) {
    size_t n = std::min(per, rows.size() - start);
    // Built per slice, because the last one may hold fewer rows and then needs fewer markers.
    const std::string sql = database::MultiRowStatement(head, width, n);
    std::vector<database::Param> args;
    args.reserve(n * width);
    for (size_t i = 0; i < n; ++i) {
      // Works on a copy, so the caller's rows stay as they were. The resize keeps the argument
      // count equal to the markers even when a row has another width.
      std::vector<database::Param> row = rows[start + i];
      row.resize(width);
      dates.NullMissing(row);
      args.insert(args.end(), std::make_move_iterator(row.begin()), std::make_move_iterator(row.end()));
    }
    // Ends at the first failure; slices already sent are not undone here.
    if (auto r = db.ExecV(sql, args); !r) return Fail(r.error());
  }
  return {};
}

}  // namespace detail

void DetailRunCache::Reset() {
  // Clears under the exclusive lock. A task that still holds a shared_ptr from Get keeps its value
  // alive after the entry is gone.
  std::unique_lock lock(mu_);
  entries_.clear();
}

}  // namespace tarvik::service::lapbul
