/*
 * Creates, changes and deletes SCV reports, and saves or deletes single grid rows by key. The
 * report operations prepare their input and hand the table and registry work to ScvLifecycle(),
 * while SaveByKey and DeleteByKey build their own SQL against a table the caller has opened.
 * Column names in that SQL are quoted and values are bound as parameters, so the order of the
 * arguments must follow the order of the placeholders.
 */
#include "internal/service/scv/scv_service.h"

#include <algorithm>
#include <charconv>

#include "internal/service/report/code_lists.h"
#include "internal/service/report/column_value.h"
#include "internal/service/report/grid_engine.h"
#include "internal/service/report/period.h"
#include "internal/service/report/report_title.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/text/text.h"
#include "pkg/utils/calendar.h"

namespace tarvik::service::scv {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

int Atoi(std::string_view s) {
  int v = 0;
  // The whole text must be one number: "12a", an empty text and a number too large for int all
  // give 0. CreateLaporan relies on this, since 0 is no month and is refused.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return 0;
  return v;
}

}  // namespace

std::string ReportName(std::string_view jenis, std::string_view pengiriman, int month, std::string_view tahun) {
  std::string type = report::JenisName(kKodeScv, jenis);
  // A code other than these three adds no words to the name.
  std::string send = pengiriman == "M"   ? "Periode Bulanan"
                     : pengiriman == "S" ? "Periode Semesteran"
                     : pengiriman == "D" ? "Sewaktu-waktu"
                                         : "";
  std::string label = report::MonthName(month) + " " + std::string(tahun);
  return type + " " + send + " " + label;
}

ScvService::ScvService(std::shared_ptr<report::ContextHolder> ctx, std::shared_ptr<SysParamService> sys_param)
    : ctx_(std::move(ctx)), sys_param_(std::move(sys_param)) {}

Result<ordered_json> ScvService::CreateLaporan(const CreateRequest& req) {
  if (req.tahun.empty() || req.bulan.empty()) return Fail("Tahun dan bulan wajib diisi", ErrorKind::Invalid);
  // Year, month and type name tables: checked before any name is built.
  if (req.tahun.size() != 4 || !text::AllDigits(req.tahun))
    return Fail(fmt::Sprintf("Tahun tidak valid: %s", req.tahun), ErrorKind::Invalid);
  // "1" and "01" both give 1. Anything that is not one or two digits becomes 0 and is refused by
  // the range check below.
  int bulan = text::AllDigits(req.bulan) && req.bulan.size() <= 2 ? Atoi(req.bulan) : 0;
  if (bulan < 1 || bulan > 12) return Fail(fmt::Sprintf("Bulan tidak valid: %s", req.bulan), ErrorKind::Invalid);
  // An empty type means "0", the routine report, whose tables are also the ones a later month
  // copies from.
  std::string jenis = req.jenis_pelaporan.empty() ? "0" : req.jenis_pelaporan;
  if (jenis.size() != 1 || !text::AllDigits(jenis))
    return Fail(fmt::Sprintf("Jenis pelaporan tidak valid: %s", jenis), ErrorKind::Invalid);
  std::string dibuat_oleh = req.dibuat_oleh.empty() ? "System" : req.dibuat_oleh;
  // The month is padded so the period always has six digits: year 2024 and month "1" give
  // "202401", and with type "0" the prefix "202401_0".
  std::string periode = req.tahun + fmt::Sprintf("%02d", bulan);
  std::string nama = ReportName(jenis, req.periode_pengiriman, bulan, req.tahun);
  std::string prefix = periode + "_" + jenis;
  // Only "ya", in any letter case, asks for a copy; every other text leaves the new tables as they
  // were made.
  bool copy = text::ToLower(req.duplikasi_data) == "ya";

  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return Fail(conn.error());
  auto& db = **conn;
  const auto& lc = ScvLifecycle();
  // The copy always comes from the previous month's routine report.
  std::string source_prefix = utils::PreviousPeriod(periode) + "_0";
  // Fills one new table from its counterpart of the month before: a report 202401_2 reads from
  // 202312_0, whatever its own type.
  auto copy_previous = [&](const std::string& tmpl, const std::string& target) -> Status {
    auto has = lc.ReportTableExists(db, *ctx, source_prefix, tmpl);
    if (!has) return Fail(fmt::Errorf("gagal menyalin tabel %s: %w", tmpl, has.error()));
    // No such table last month is not an error; the new one simply gets no copied rows.
    if (!*has) return {};
    std::string source = lc.ReportTable(*ctx, source_prefix, tmpl);
    // SELECT * without a column list matches columns by position, so both tables need the same
    // columns in the same order. The ids are copied along with the rest.
    if (auto r = db.Exec("INSERT INTO " + target + " SELECT * FROM " + source); !r) {
      logger::Printf("❌ [SCV] Gagal menyalin %s ke %s: %v", source, target, r.error());
      return Fail(fmt::Errorf("gagal menyalin tabel %s: %w", source, r.error()));
    }
    return {};
  };
  // copy_previous holds references to locals of this call, the connection among them, so this
  // structure must not be kept beyond it.
  report::Lifecycle::TemplateReport created{
      .periode = periode,
      .jenis = jenis,
      .prefix = prefix,
      .row = {{"nama_laporan", nama},
              {"tahun", req.tahun},
              {"bulan", req.bulan},
              {"dibuat_oleh", dibuat_oleh},
              {"periode_pengiriman", req.periode_pengiriman},
              {"no_surat", req.nomor_surat}},
      .make_failed_log = "❌ [SCV] Gagal CREATE TABLE %s LIKE %s: %v",
      .after_make = copy ? report::Lifecycle::TableFiller(copy_previous) : nullptr,
  };
  auto id = lc.CreateFromTemplates(*ctx, created);
  if (!id) return Fail(id.error());
  // ordered_json keeps the keys in the order they are set here.
  ordered_json out;
  out["id"] = *id;
  out["kode_laporan"] = kKodeScv;
  out["nama_laporan"] = nama;
  out["periode"] = periode;
  out["jenis_pelaporan"] = jenis;
  out["nomor_surat"] = req.nomor_surat;
  return out;
}

Status ScvService::DeleteLaporan(int64_t id, const report::SentConfirm& confirm) {
  return ScvLifecycle().DeleteWithTables(
      *ctx_->Get(), id,
      {.table_head = "scv", .done_log = "✅ [SCV] Berhasil menghapus laporan ID=%d dan tabel terkait"}, confirm);
}

Status ScvService::UpdateLaporan(int64_t id, const std::string& jenis, const std::string& nomor_surat) {
  // Both columns are passed on each call, an empty text included, so a caller changing one must
  // send the other's present value too.
  return ScvLifecycle().UpdateExisting(*ctx_->Get(), id, {{"jenis_pelaporan", jenis}, {"no_surat", nomor_surat}});
}

Status ScvService::UpdateStatusLaporan(int64_t id, const std::string& status_lapor) {
  return ScvLifecycle().UpdateStatus(*ctx_->Get(), id, status_lapor);
}

Result<json> ScvService::KodeReferensi() const {
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return Fail(conn.error());
  return report::CodeLists(**conn, ctx->main_name, CodeTables());
}

// Keeps the values that name a column, counts the rows with the key, then updates them all or
// inserts one. The count and the write are separate statements, and def.keys must not be empty, or
// the WHERE clause would have no condition.
Result<SaveResult> ScvService::SaveByKey(const OpenTable& t, const ScvTable& def, const json& values) {
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return Fail(conn.error());
  auto& db = **conn;
  // The lenient session would store "x" in the id as 0 and cut a long text.
  if (auto st = report::CheckColumnValues(t.live, values); !st) return Fail(st.error());
  // Keys that name a column, in the table's spelling, with their values made fit.
  std::vector<std::pair<std::string, database::Param>> kept;
  for (const auto& [k, v] : values.items()) {
    // A name that is no column of the live table is left out without an error; only when nothing
    // remains is the save refused.
    auto type = report::ColumnType(t.live, k);
    if (!type) continue;
    kept.emplace_back(k, report::NormalizeValue(k, v, *type));
  }
  if (kept.empty()) return Fail("Tidak ada kolom valid untuk disimpan", ErrorKind::Invalid);
  // Compares names exactly, so a key column is found only when spelled as in def.keys; nullptr
  // means it was not sent.
  auto find = [&](const std::string& c) -> const database::Param* {
    for (const auto& [k, p] : kept)
      if (k == c) return &p;
    return nullptr;
  };
  std::string where;
  std::vector<database::Param> key_args;
  for (size_t i = 0; i < def.keys.size(); ++i) {
    where += (i ? " AND " : "") + database::Quote(def.keys[i]) + " = ?";
    const auto* p = find(def.keys[i]);
    // A key that was not sent is bound as NULL. In SQL a comparison "= NULL" is never true, so no
    // row matches and the save becomes an insert.
    key_args.push_back(p ? *p : database::Param(nullptr));
  }
  auto count = db.QueryRowV("SELECT COUNT(*) FROM " + t.ref.Qualified() + " WHERE " + where, key_args);
  int64_t n = count && *count ? (**count)[0].AsInt() : 0;
  SaveResult out;
  if (n > 0) {
    std::string set;
    std::vector<database::Param> args;
    for (const auto& [k, p] : kept) {
      // Key columns stay out of SET, since the WHERE clause already finds the rows by those
      // values.
      if (std::find(def.keys.begin(), def.keys.end(), k) != def.keys.end()) continue;
      set += (set.empty() ? "" : ", ") + database::Quote(k) + " = ?";
      args.push_back(p);
    }
    // Only key columns were sent and the row exists, so there is nothing to change; an UPDATE with
    // an empty SET would not be valid SQL.
    if (set.empty()) {
      out.mode = "skip";
      return out;
    }
    // The placeholders of SET come before those of WHERE, so the key values go last.
    args.insert(args.end(), key_args.begin(), key_args.end());
    auto r = db.ExecV("UPDATE " + t.ref.Qualified() + " SET " + set + " WHERE " + where, args);
    if (!r) return Fail(fmt::Errorf("Gagal update data: %w", r.error()));
    out.mode = "update";
    out.affected = static_cast<int64_t>(r->affected);
    return out;
  }
  // The insert takes the key columns as well as the others; a column that was not sent is left to
  // the table's default.
  std::string cols;
  std::vector<database::Param> args;
  for (const auto& [k, p] : kept) {
    cols += (cols.empty() ? "" : ", ") + database::Quote(k);
    args.push_back(p);
  }
  auto r = db.ExecV(
      "INSERT INTO " + t.ref.Qualified() + " (" + cols + ") VALUES (" + database::Placeholders(args.size()) + ")",
      args);
  if (!r) return Fail(fmt::Errorf("Gagal simpan data: %w", r.error()));
  out.mode = "insert";
  out.id = static_cast<int64_t>(r->last_insert_id);
  return out;
}

// Builds the same kind of condition as SaveByKey, so def.keys must not be empty here either.
Result<uint64_t> ScvService::DeleteByKey(const OpenTable& t, const ScvTable& def, const json& key) {
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return Fail(conn.error());
  std::string where;
  std::vector<database::Param> args;
  for (size_t i = 0; i < def.keys.size(); ++i) {
    where += (i ? " AND " : "") + database::Quote(def.keys[i]) + " = ?";
    // key must hold every key column: at() throws for a missing one instead of binding NULL. The
    // values are bound as JSONParam gives them, without the fitting to the column type that
    // SaveByKey does.
    args.push_back(report::JSONParam(key.at(def.keys[i])));
  }
  auto r = (*conn)->ExecV("DELETE FROM " + t.ref.Qualified() + " WHERE " + where, args);
  if (!r) return Fail(r.error());
  return r->affected;
}

}  // namespace tarvik::service::scv
