/*
 * Creates, changes and deletes annual reports, each one a `status_pelaporan` row plus a set of
 * tables named by the row's prefix. Creation settles the request's aliases and defaults, refuses a
 * duplicate or a missing monthly report, then gives the lifecycle engine two callbacks: one
 * inserts the row, the other has NewTables make and fill a table. A table's rows come from last
 * year's report or, without copying, from a seed table or the monthly report's officials. Deletion
 * goes through the same table list and removes the row last, so the prefix stays on record while
 * tables are being dropped.
 */
#include "internal/service/ltbpr/ltbpr_service.h"

#include <charconv>

#include "internal/service/ltbpr/ltbpr_tables.h"
#include "internal/service/report/code_lists.h"
#include "internal/service/report/final_results.h"
#include "internal/service/report/sent_report.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/text/text.h"

namespace tarvik::service::ltbpr {

using nlohmann::json;

namespace {

// The field's own value wins; the alias counts only when the field is empty.
void Alias(std::string& field, const std::string& alias) {
  if (field.empty()) field = alias;
}

// Whether the table can be read (it exists and the connection answers).
bool Readable(database::Executor& db, const std::string& qualified) {
  // LIMIT 0 makes the server resolve the table without sending rows. Any failure gives false, so a
  // lost connection looks the same as a missing table here.
  return db.Query("SELECT 1 FROM " + qualified + " LIMIT 0").has_value();
}

// The seed table and its columns (without `jenis`) of a form seeded from one.
struct Seed {
  const char* table;
  // Serves as both the insert list and the select list, which keeps the two in the same order;
  // `jenis` is left out because its value is bound from the request.
  const char* columns;
};
// Gives a pointer into a static list, valid for the life of the program, or nullptr when the form
// has no seed table and may be filled from the officials instead.
const Seed* SeedOf(std::string_view tmpl) {
  // clang-format off
  static const std::vector<std::pair<std::string_view, Seed>> seeds = {
      {"ltbpr_A0304",
       {"ltbpr_A0304_ref", "`id`,`flag_detail`,`kode_komponen`,`nama_komponen`,`uraian`,`keterangan`,`periode`"}},
      {"ltbpr_E0500",
       {"ltbpr_E0500_ref",
        "`id`,`flag_detail`,`kode_komponen`,`deskripsi`,`jml_direksi`,`nom_direksi`,`jml_komisaris`,"
        "`nom_komisaris`,`keterangan`,`periode`"}},
      {"ltbpr_E0600",
       {"ltbpr_E0600_ref", "`id`,`flag_detail`,`kode_komponen`,`deskripsi`,`perbandingan`,`keterangan`,`periode`"}},
      {"ltbpr_E0800",
       {"ltbpr_E0800_ref",
        "`id`,`flag_detail`,`kode_komponen`,`deskripsi`,`jml_direksi_sebelum`,`jml_direksi`,"
        "`jml_komisaris_sebelum`,`jml_komisaris`,`jml_peg_tetap_sebelum`,`jml_peg_tetap`,"
        "`jml_peg_tdk_tetap_sebelum`,`jml_peg_tdk_tetap`,`keterangan`,`periode`"}},
      {"ltbpr_E0900",
       {"ltbpr_E0900_ref",
        "`id`,`flag_detail`,`kode_komponen`,`deskripsi`,`jml_perdata`,`jml_pidana`,`keterangan`,`periode`"}},
  };
  // clang-format on
  for (const auto& [t, s] : seeds)
    if (t == tmpl) return &s;
  return nullptr;
}

// The officials' statement of a form seeded from the monthly report.
std::string OfficialsInsert(std::string_view tmpl, const std::string& target, const std::string& source) {
  // NULLIF turns an empty text into NULL and COALESCE then replaces it, so NULL and '' both end as
  // the fallback: orz("nik", "00") gives COALESCE(NULLIF(`nik`, ''), '00'). Both arguments enter
  // the SQL unescaped, so pass literals.
  auto orz = [](const char* col, const char* fallback) {
    return fmt::Sprintf("COALESCE(NULLIF(`%s`, ''), '%s')", col, fallback);
  };
  // These two forms differ just in the component code and the `jabatan` values they pick: an
  // official with '110' goes to ltbpr_E0201, one with '210' to ltbpr_E0202.
  if (tmpl == "ltbpr_E0201" || tmpl == "ltbpr_E0202") {
    const char* kode = tmpl == "ltbpr_E0201" ? "011000000000" : "012010000000";
    const char* jabatan = tmpl == "ltbpr_E0201" ? "'110','120'" : "'210','220'";
    return "INSERT INTO " + target + " (`flag_detail`,`kode_komponen`,`nik`,`jenis`) SELECT 'D01', '" + kode +
           "', `nik`, ? FROM " + source + " WHERE `jabatan` IN (" + jabatan + ") ORDER BY `id`";
  }
  // This form takes every row of the source, whatever its `jabatan`. Target and source columns
  // pair by position, as some names differ (`komite_pemantau_risiko` is read from
  // `komite_pemantauan`), so change both lists together. `komite_lainnya` has no source column and
  // gets '00'.
  if (tmpl == "ltbpr_E0204") {
    return "INSERT INTO " + target +
           " (`flag_detail`,`kode_komponen`,`nama`,`nik`,`komite_audit`,`komite_pemantau_risiko`,"
           "`komite_remunerasi`,`komite_manrisk`,`komite_lainnya`,`pihak_independent`,`jenis`) SELECT 'D01', "
           "'013201000000', " +
           orz("nama", "00") + ", " + orz("nik", "00") + ", " + orz("komite_audit", "00") + ", " +
           orz("komite_pemantauan", "00") + ", " + orz("komite_renum_dan_nominasi", "00") + ", " +
           orz("komite_manajemen_resiko", "00") + ", '00', " + orz("komisaris_independen", "1") + ", ? FROM " + source +
           " ORDER BY `id`";
  }
  // An empty statement tells SeedFromTemplates that the form starts without rows.
  return "";
}

// The same month a year before, of a prefix: "202312" of "202412_0" (LTBPR is
// annual; utils::PreviousPeriod is the month before).
std::string SameMonthYearBefore(const std::string& prefix) {
  std::string p = prefix;
  // Every "_0" is cut out, not just a trailing one: "202412_0" becomes "202412".
  for (size_t at; (at = p.find("_0")) != std::string::npos;) p.erase(at, 2);
  // Without six characters there is no year and month to split, so the text goes back as it is.
  if (p.size() <= 5) return p;
  int n = 0;
  auto [e, ec] = std::from_chars(p.data(), p.data() + 4, n);
  // All four characters must be read as the number; a text such as "20x412" stops early and is
  // returned unchanged.
  if (ec != std::errc() || e != p.data() + 4) return p;
  // For "202412" this is 2024 - 1 and "12", giving "202312". The caller must add "_0" again to
  // name a report's tables.
  return std::to_string(n - 1) + p.substr(4, 2);
}

// The annual report is made only over its month's LAPBUL report.
Status RequireLapbul(database::Executor& db, int64_t tahun, int64_t bulan, const std::string& periode) {
  // The placeholders ask for the month first, so `bulan` is bound before `tahun`.
  auto lapbul = db.QueryRow(
      "SELECT COUNT(*) FROM `status_pelaporan` WHERE `kode_laporan` = 'LAPBUL' AND `bulan` = ? AND `tahun` = ?", bulan,
      tahun);
  if (!lapbul) return Fail(fmt::Errorf("gagal cek dependensi LAPBUL: %w", lapbul.error()));
  if (!*lapbul || (**lapbul)[0].AsInt() == 0)
    return Fail(fmt::Sprintf("Laporan Tahunan untuk periode %s tidak dapat dibuat karena laporan bulanan bulan %d-%d "
                             "belum ada. Harap lakukan proses laporan bulanan terlebih dahulu.",
                             periode, bulan, tahun),
                ErrorKind::Invalid);
  return {};
}

// How a new report's tables are made and filled: copied from the previous
// year's report, or seeded from the templates and the officials' table.
struct NewTables {
  // The references point to locals of CreateLaporan, so an object of this type must not outlive
  // that call.
  database::Executor& db;
  const report::Lifecycle& lc;
  const report::DbContext& ctx;
  bool copy;
  const std::string& prev;
  const std::string& officials;
  bool has_officials;
  const std::string& jenis;

  // Makes one table and fills it; any failed statement fails the whole create.
  Status Make(const std::string& tmpl, const std::string& target) const {
    // LIKE takes over the template's columns and indexes but none of its rows, so each new table
    // starts empty and the fill step decides what goes in.
    if (auto r = db.Exec("CREATE TABLE " + target + " LIKE " + lc.TemplateTable(ctx, tmpl)); !r) {
      logger::Printf("⚠️ Gagal create table %s: %v", target, r.error());
      return Fail(fmt::Errorf("gagal membuat tabel %s: %w", target, r.error()));
    }
    return copy ? CopyPrevious(tmpl, target) : SeedFromTemplates(tmpl, target);
  }

  Status CopyPrevious(const std::string& tmpl, const std::string& target) const {
    // `prev` is a bare period, so "202312" becomes the prefix "202312_0" here.
    std::string source = lc.ReportTable(ctx, prev + "_0", tmpl);
    // An unreadable source yields an empty optional and is treated as having no rows. An error
    // arises only when the table answered the probe and the count then failed.
    auto n = Readable(db, source) ? db.QueryRow("SELECT COUNT(*) FROM " + source)
                                  : Result<std::optional<database::Row>>(std::optional<database::Row>());
    if (!n) return Fail(fmt::Errorf("gagal membaca %s: %w", source, n.error()));
    int64_t rows = *n ? (**n)[0].AsInt() : 0;
    if (rows == 0) {
      logger::Printf("ℹ️ Tabel periode sebelum %s tidak ditemukan/kosong untuk %s", source, tmpl);
      // Success, with the new table left empty: a copy does not fall back to the seed tables.
      return {};
    }
    logger::Printf("📦 Duplikasi LTBPR data dari periode %s (%d baris) ke %s", prev, rows, target);
    // SELECT * matches columns by position, so last year's table must have the same columns in the
    // same order as today's template. A differing column count fails the insert, and with it the
    // whole create.
    if (auto r = db.Exec("INSERT INTO " + target + " SELECT * FROM " + source); !r)
      return Fail(fmt::Errorf("gagal menyalin %s: %w", source, r.error()));
    return {};
  }

  // A seed table takes precedence, and the officials are considered just for forms without one. A
  // form with neither source stays empty and still counts as made.
  Status SeedFromTemplates(const std::string& tmpl, const std::string& target) const {
    std::string sql;
    if (const auto* s = SeedOf(tmpl)) {
      std::string source = lc.TemplateTable(ctx, s->table);
      // A missing seed table leaves the form empty rather than stopping the create.
      if (!Readable(db, source)) return {};
      sql = "INSERT INTO " + target + " (" + s->columns + ",`jenis`) SELECT " + s->columns + ", ? FROM " + source +
            " ORDER BY `id`";
    } else if (has_officials) {
      sql = OfficialsInsert(tmpl, target, officials);
    }
    if (sql.empty()) return {};
    // Both kinds of statement carry exactly one placeholder, the `jenis` of the new rows; a
    // further one would need its own argument here.
    if (auto r = db.Exec(sql, jenis); !r) return Fail(fmt::Errorf("gagal mengisi %s: %w", target, r.error()));
    return {};
  }
};

}  // namespace

// Must run before any field is read. An alias is tried before the default, so kode_laporan "X"
// with an empty kodeLaporan gives "X", not the default code. nomorSurat and duplikasiData have no
// default and may stay empty.
void CreateLaporanRequest::Normalize() {
  Alias(kodeLaporan, kode_laporan);
  if (kodeLaporan.empty()) kodeLaporan = kKodeLtbpr;
  Alias(jenisPelaporan, jenis_pelaporan);
  if (jenisPelaporan.empty()) jenisPelaporan = "0";
  Alias(nomorSurat, nomor_surat);
  Alias(dibuatOleh, dibuat_oleh);
  if (dibuatOleh.empty()) dibuatOleh = "System";
  Alias(duplikasiData, duplikasi_data);
}

// A monthly_rule with an empty module switches off the check in CreateLaporan for monthly forms
// that are not final.
LtbprService::LtbprService(std::shared_ptr<report::ContextHolder> ctx, std::shared_ptr<SysParamService> sys_param,
                           report::FinalRule monthly_rule)
    : ctx_(std::move(ctx)), sys_param_(std::move(sys_param)), monthly_rule_(std::move(monthly_rule)) {}

Result<json> LtbprService::KodeReferensi() const {
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return Fail(conn.error());
  return report::CodeLists(**conn, ctx->main_name, LtbprCodeTables());
}

// Works on the caller's connection, so an export checks the prefix on the same one it then reads
// the tables from.
Status LtbprService::CheckPrefix(database::Executor& db, std::string_view prefix) const {
  return LtbprLifecycle().CheckRequestPrefix(db, prefix);
}

// Everything that can refuse the request comes before lc.Create, the first step that writes, so a
// refused request leaves no row or table behind.
Result<json> LtbprService::CreateLaporan(CreateLaporanRequest req) {
  req.Normalize();
  if (req.tahun == 0 || req.bulan == 0) return Fail("Tahun dan bulan wajib diisi", ErrorKind::Invalid);
  // The report's tables are named by the prefix alone: this route makes annual
  // reports only, whatever code the body names, so it never meets another
  // module's report of the same prefix.
  const std::string kode = kKodeLtbpr;
  // The month is padded to two digits: 2024 and 3 give "202403" and the prefix "202403_0".
  // Unpadded, it would be a five-digit period.
  std::string periode = fmt::Sprintf("%d%02d", req.tahun, req.bulan);
  std::string nama = fmt::Sprintf("Pelaporan %d", req.tahun);
  std::string prefix = periode + "_0";
  const std::string& jenis = req.jenisPelaporan;

  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return Fail(conn.error());
  auto& db = **conn;
  const auto& lc = LtbprLifecycle();
  // The period names tables and files: six digits or nothing is made.
  if (!lc.PrefixWellFormed(prefix))
    return Fail(fmt::Sprintf("format periode tidak valid: %s", periode), ErrorKind::Invalid);

  std::string exists = fmt::Sprintf("Laporan dengan periode %s dan jenis pelaporan %s sudah ada.", periode, jenis);
  auto dup = lc.CountReports(db, periode, jenis);
  if (!dup) return Fail(fmt::Errorf("gagal cek duplikasi laporan: %w", dup.error()));
  if (*dup > 0) return Fail(exists, ErrorKind::Conflict);

  if (auto st = RequireLapbul(db, req.tahun, req.bulan, periode); !st) return Fail(st.error());

  // Writes through the executor it is given rather than `db`, leaving the choice of connection to
  // lc.Create. It captures locals by reference and is valid just during this call.
  auto insert = [&](database::Executor& ex) -> Result<int64_t> {
    auto id = lc.InsertReport(ex, {
                                      {"nama_laporan", nama},
                                      {"periode", periode},
                                      {"tahun", req.tahun},
                                      {"bulan", req.bulan},
                                      {"status_lapor", "Draft"},
                                      {"dibuat_oleh", req.dibuatOleh},
                                      {"jenis_pelaporan", jenis},
                                      {"no_surat", req.nomorSurat},
                                      {"prefix_table", prefix},
                                  });
    if (!id) {
      logger::Printf("❌ [LTBPR Service] Gagal insert status_pelaporan: %v", id.error());
      return Fail(fmt::Errorf("gagal insert status_pelaporan: %w", id.error()));
    }
    return *id;
  };

  // "ya" in any letter case asks for a copy; any other text, an empty one included, means seeding.
  const bool copy = text::ToLower(req.duplikasiData) == "ya";
  const std::string prev = SameMonthYearBefore(prefix);
  // The monthly report's tables share this prefix, so its officials are found under the new
  // report's own prefix and not under last year's.
  const std::string officials = lc.ReportTable(*ctx, prefix, "lbi_2018_00_2");
  // Probed once for all forms. When the table cannot be read the create goes on, and the forms
  // that depend on it stay empty.
  const bool has_officials = Readable(db, officials);
  logger::Printf("🚀 Mulai simpan data LTBPR periode %s ke database pelaporan...", periode);

  const NewTables tables{db, lc, *ctx, copy, prev, officials, has_officials, jenis};
  auto make = [&](const std::string& tmpl, const std::string& target) { return tables.Make(tmpl, target); };
  auto id = lc.Create(*ctx, prefix, exists, insert, make, nullptr);
  if (!id) return Fail(id.error());
  json out;
  out["id"] = *id;
  out["kodeLaporan"] = kode;
  out["namaLaporan"] = nama;
  out["periode"] = periode;
  out["jenisPelaporan"] = jenis;
  out["nomorSurat"] = req.nomorSurat;
  // The officials came from the monthly report as its tables stood: when its
  // forms are not final the clerk must know the year was made from them.
  if (!copy && has_officials && !monthly_rule_.module.empty()) {
    // Looked up after the report exists, so the outcome adds a warning to the reply and cannot
    // undo the create. A copied report skips it, since no officials were read.
    const auto state = report::FinalStateOf(monthly_rule_, prefix, periode);
    if (!state.Final()) {
      out["peringatan"] = fmt::Sprintf("Laporan dibuat dari %s yang belum final: %s",
                                       report::ReportTitle("LAPBUL", periode), state.Text());
      logger::Printf("⚠️ [LTBPR] %v", out["peringatan"].get<std::string>());
    }
  }
  return out;
}

// The order matters: find the row, have a sent report confirmed, drop the tables, delete the row.
// A dropped table cannot be brought back, so both refusals must come before the first drop.
Status LtbprService::DeleteLaporan(int64_t id, const report::SentConfirm& confirm) {
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return Fail(conn.error());
  auto& db = **conn;
  const auto& lc = LtbprLifecycle();
  // Only rows of this module: a monthly report's id never reaches the annual
  // report's tables, which share its prefix.
  auto row = lc.FindReport(db, id, "prefix_table");
  if (!row) return Fail(fmt::Errorf("gagal cari laporan: %w", row.error()));
  // The outer result tells of a failed query, the inner optional of no matching row; the two give
  // different errors.
  if (!*row) return Fail("Laporan tidak ditemukan", ErrorKind::NotFound);
  std::string prefix = (**row)["prefix_table"].Text();
  if (auto st = report::CheckSentDelete(db, {lc.Spec().kode_laporan}, id, confirm); !st) return st;
  logger::Printf("🗑️ Hapus laporan LTBPR id=%d, prefix=%s", id, prefix);
  // The stored prefix becomes part of DROP statements, so a malformed one drops nothing. The row
  // is still deleted.
  if (lc.PrefixWellFormed(prefix)) {
    for (const auto& t : LtbprTables()) {
      logger::Printf("🧹 Drop table: %s.%s", ctx->pelaporan_name, prefix + "_" + t);
      // IF EXISTS lets a table that is already gone pass. A drop that fails is logged and the loop
      // goes on, so one stubborn table does not keep the report registered.
      if (auto r = db.Exec("DROP TABLE IF EXISTS " + lc.ReportTable(*ctx, prefix, t)); !r)
        logger::Printf("⚠️ Gagal drop table %s: %v", prefix + "_" + t, r.error());
    }
  } else {
    logger::Printf("⚠️ Prefix laporan LTBPR id=%d tidak valid (%s): tabel tidak dihapus", id, prefix);
  }
  auto del = lc.DeleteReport(db, id);
  if (!del) return Fail(fmt::Errorf("gagal hapus record status_pelaporan: %w", del.error()));
  // The row was found above, so zero here means it went in between, for instance through a second
  // delete of the same report.
  if (*del == 0) return Fail("Laporan tidak ditemukan", ErrorKind::NotFound);
  return {};
}

Result<bool> LtbprService::UpdateLaporan(int64_t id, const std::string& jenis, const std::string& nomor_surat) {
  if (id == 0) return Fail("ID laporan wajib disertakan", ErrorKind::Invalid);
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return Fail(conn.error());
  // Both columns are passed each time, so an empty argument is sent as the new value and does not
  // mean "leave as it is".
  auto n = LtbprLifecycle().UpdateReport(**conn, id, {{"jenis_pelaporan", jenis}, {"no_surat", nomor_surat}});
  if (!n) return Fail(n.error());
  return *n > 0;
}

Result<bool> LtbprService::UpdateStatusLaporan(int64_t id, const std::string& status) {
  if (id == 0) return Fail("ID laporan wajib disertakan", ErrorKind::Invalid);
  // Checked before a connection is taken, so an unknown status never reaches the database.
  if (auto st = report::CheckStatusLapor(status); !st) return std::unexpected(st.error());
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return Fail(conn.error());
  auto n = LtbprLifecycle().UpdateReport(**conn, id, {{"status_lapor", status}});
  if (!n) return Fail(n.error());
  return *n > 0;
}

}  // namespace tarvik::service::ltbpr
