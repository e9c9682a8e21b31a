/*
 * Creates, duplicates, updates and deletes monthly reports, where a report is one registry row
 * plus a set of tables whose names start with its prefix, period and type, such as 202401_0.
 * Creating and duplicating follow one path: check the request, refuse a period and type already
 * present, then hand the lifecycle engine three callbacks that insert the row, make a table and
 * fill it. Rows come from another report's table or, failing that, from the template through
 * copyFromMaster. Deleting drops the tables before the row, under a hold on the prefix. An
 * operation works on one context snapshot from start to end.
 */
#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/lapbul/lapbul_module.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "internal/service/lapbul/form_registry.h"
#include "internal/service/report/job_writes.h"
#include "internal/service/report/period.h"
#include "internal/service/report/report_title.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/tablemap/backup_groups.h"
#include "pkg/text/text.h"
#include "pkg/utils/calendar.h"

namespace tarvik::service::lapbul {

using database::Param;
using json = nlohmann::json;

namespace {

// A decimal integer with an optional sign and nothing else, as the UI's forms
// have always been read.
std::optional<int64_t> Atoi(std::string_view s) {
  // std::from_chars accepts a minus sign but no plus, so a leading plus is taken off first. A lone
  // "+" is then empty and refused.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end pointer must reach the end of the text: "12a" parses 12 but stops at the "a" and is
  // refused. A leading space or a value beyond int64 is reported through ec.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// A body value as general text; a missing or null value gives "".
std::string GeneralText(const json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return "";
  // Text and whole numbers meet in one form here, so a body with 2024 and one with "2024" both
  // give "2024".
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
  if (it->is_number_unsigned()) return std::to_string(it->get<uint64_t>());
  if (it->is_number_float()) return fmt::FormatDouble(it->get<double>());
  if (it->is_boolean()) return it->get<bool>() ? "true" : "false";
  // Arrays and objects become their JSON text. For tahun or bulan, Atoi then refuses it: [1] gives
  // "[1]", which is a format error rather than a missing field.
  return it->dump();
}

// A non-empty text value, else nullopt.
std::optional<std::string> NonEmptyText(const json& body, const char* key) {
  // Does not convert as GeneralText does: a JSON number counts as absent, so the caller's default
  // applies.
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  auto s = it->get<std::string>();
  if (s.empty()) return std::nullopt;
  return s;
}

// Pads a one-digit month so the period has a fixed width: 2024 and 3 give "202403", 2024 and 12
// give "202412".
std::string Periode(int64_t tahun, int64_t bulan) {
  return fmt::Sprintf("%d%s%d", tahun, bulan >= 0 && bulan < 10 ? "0" : "", bulan);
}

// A format whose %s takes the period. Create and duplicate use it for their own early check and
// also pass the filled text to the lifecycle engine, so the wording is the same in both.
const std::string kExists = "Laporan periode %s dengan jenis tersebut sudah ada";

// The type becomes the tail of the prefix and so part of table names that are joined into SQL
// text. Both create and duplicate refuse anything but digits before they build a prefix.
Error JenisInvalid(std::string_view jenis) {
  return Error(fmt::Sprintf("Jenis pelaporan tidak valid: %s (hanya angka)", jenis), ErrorKind::Invalid);
}

// Tells an empty table (false) from a failed read (an error). The table name goes into the SQL as
// it stands, so it must already be qualified.
Result<bool> HasRows(database::Executor& db, const std::string& table) {
  auto row = db.QueryRow("SELECT 1 AS x FROM " + table + " LIMIT 1");
  if (!row) return Fail(row.error());
  return row->has_value();
}

}  // namespace

// Built on the first call and kept until the program ends, so references and pointers to it stay
// valid. The pattern wants six digits, an underscore and at least one digit: 202401_0 fits, 2024_0
// does not.
const report::Lifecycle& LapbulLifecycle() {
  static const report::Lifecycle lc(report::ModuleSpec{kKodeLapbul, ReportTableSet(), R"([0-9]{6}_[0-9]+)", {}});
  return lc;
}

void RegisterModule(report::ModuleRegistry& modules) {
  // The registry gets the address of the lifecycle, which holds because that object is a
  // function-level static.
  modules.Add({{&LapbulLifecycle()},
               {report::FixedBackupGroup(tablemap::kLapbulTablesGroup), report::FixedBackupGroup("pokok"),
                report::FixedBackupGroup("mapping")}});
}

std::string JenisName(std::string_view jenis) { return report::JenisName(kKodeLapbul, jenis); }

std::string MonthName(int month) { return report::MonthName(month); }

LapbulService::LapbulService(std::shared_ptr<report::ContextHolder> ctx, std::shared_ptr<SysParamService> sys_param)
    : ctx_(std::move(ctx)), sys_param_(std::move(sys_param)) {}

Status LapbulService::CheckPrefix(std::string_view prefix) {
  const auto& lc = LapbulLifecycle();
  // The form is tested without a connection; only a well-formed prefix goes on to the registry
  // lookup.
  if (!lc.PrefixWellFormed(prefix))
    return Fail(fmt::Sprintf("prefix laporan tidak valid: %s", prefix), ErrorKind::Invalid);
  auto ctx = ctx_->Get();
  auto db = report::Connection(*ctx);
  if (!db) return Fail(db.error());
  return lc.CheckPrefix(**db, prefix);
}

// The target must already exist with the template's columns in the same order, because INSERT ...
// SELECT * pairs columns by position. Forms outside the two groups below keep the template's rows
// unchanged.
Status LapbulService::copyFromMaster(database::Executor& db, const report::DbContext& ctx, const std::string& tmpl,
                                     const std::string& target) {
  const auto& lc = LapbulLifecycle();
  std::string src = lc.TemplateTable(ctx, tmpl);
  report::JobWrites writes;
  const std::string step = "Gagal menyalin " + tmpl;
  // An empty template is not an error: the insert is skipped and the target stays empty. A failed
  // count ends the copy here.
  auto n = db.QueryRow("SELECT COUNT(*) AS n FROM " + src);
  if (!writes.Check(step, n)) return writes.Result();
  if (*n && (**n)["n"].AsInt() > 0) writes.Exec(db, step, "INSERT INTO " + target + " SELECT * FROM " + src);

  // Shared by both groups of forms. It has no WHERE, so it must run after the DELETE, when only
  // position rows are left. The leading space separates it from the table name.
  const char* zero = " SET jumlah = 0, saldo_nomin = 0, selisih = 0, penyesuaian = 0, selisih_action = ''";
  if (tmpl == "lbi_2018_01" || tmpl == "lbi_2018_01_1" || tmpl == "lbi_2018_02") {
    // A new report starts from the position rows; office rows are computed.
    writes.Exec(db, step, "DELETE FROM " + target + " WHERE sandi_kantor IS NOT NULL AND TRIM(sandi_kantor) <> ''");
    // What is left here are the rows whose sandi_kantor is NULL or blank; a row of office '001' is
    // gone.
    writes.Exec(db, step, "UPDATE " + target + zero);
  } else if (tmpl == "lbi_2018_09" || tmpl == "lbi_2018_10" || tmpl == "lbi_2018_14") {
    // These forms keep their positions under the head office.
    writes.Exec(db, step, "DELETE FROM " + target + " WHERE sandi_kantor IS NOT NULL AND sandi_kantor <> '001'");
    // Here the rows of '001' survive, and so do those with NULL, but a blank sandi_kantor differs
    // from '001' and is deleted, the opposite of the group above.
    writes.Exec(db, step, "UPDATE " + target + zero);
  }
  return writes.Result();
}

namespace {

// A create request as read and checked.
struct PermintaanLaporan {
  int64_t tahun = 0, bulan = 0;
  std::string jenis;
  // Unset when the request gives no letter number; the registry column then gets NULL rather than
  // empty text.
  std::optional<std::string> nomor_surat;
  // The last three are derived: year 2024, month 1 and type "0" give periode "202401", prefix
  // "202401_0" and a nama ending in "Januari 2024".
  std::string dibuat_oleh, duplikasi, periode, nama, prefix;
};

// Needs no database, so a refused body has changed nothing. The checks run in order and the first
// one that fails decides the message.
Result<PermintaanLaporan> BacaPermintaanLaporan(const json& body) {
  if (!body.is_object()) return Fail("Payload JSON tidak valid", ErrorKind::Invalid);
  PermintaanLaporan req;
  std::string tahun_s = GeneralText(body, "tahun");
  std::string bulan_s = GeneralText(body, "bulan");
  // Only absent, null or empty values stop here. A 0 becomes the text "0" and is refused by the
  // range checks instead.
  if (tahun_s.empty() || bulan_s.empty()) return Fail("Tahun dan bulan wajib diisi", ErrorKind::Invalid);
  auto tahun = Atoi(tahun_s);
  if (!tahun) return Fail("Format tahun tidak valid", ErrorKind::Invalid);
  auto bulan = Atoi(bulan_s);
  if (!bulan) return Fail("Format bulan tidak valid", ErrorKind::Invalid);
  // A period the exports could not name (month 13, year 202) is never made.
  if (*tahun < 1000 || *tahun > 9999)
    return Fail(fmt::Sprintf("Tahun tidak valid: %d (harus 4 digit)", *tahun), ErrorKind::Invalid);
  // This bound also lets the month be narrowed to int for MonthName without loss.
  if (*bulan < 1 || *bulan > 12)
    return Fail(fmt::Sprintf("Bulan tidak valid: %d (harus 1 sampai 12)", *bulan), ErrorKind::Invalid);
  req.tahun = *tahun, req.bulan = *bulan;
  // Without a type the report is the routine one, "0".
  req.jenis = NonEmptyText(body, "jenis_pelaporan").value_or("0");
  if (!text::AllDigits(req.jenis)) return Fail(JenisInvalid(req.jenis));
  // A letter number of blanks only counts as missing, but one with content is kept untrimmed.
  if (auto it = body.find("nomor_surat");
      it != body.end() && it->is_string() && !text::Trim(it->get<std::string>()).empty())
    req.nomor_surat = it->get<std::string>();
  req.dibuat_oleh = NonEmptyText(body, "dibuat_oleh").value_or("System");
  req.duplikasi = "tidak";
  // Letter case does not matter: "Ya" and "YA" both become "ya", the one value that makes
  // CreateLaporan copy from an earlier report. Any other text means the template.
  if (auto it = body.find("duplikasi_data"); it != body.end() && it->is_string())
    req.duplikasi = text::ToLower(it->get<std::string>());

  req.periode = Periode(req.tahun, req.bulan);
  // Tests the finished text as well as the numbers behind it, since this text is what goes into
  // the registry and the table names.
  if (!report::Period::Month(req.periode))
    return Fail(fmt::Sprintf("Periode laporan tidak valid: %s (harus 6 digit)", req.periode), ErrorKind::Invalid);
  // A type without a name is still accepted; its report is then called, for example, "Pelaporan
  // Januari 2024".
  std::string jenis_name = JenisName(req.jenis);
  if (jenis_name.empty()) jenis_name = "Pelaporan";
  req.nama = jenis_name + " " + MonthName(static_cast<int>(req.bulan)) + " " + std::to_string(req.tahun);
  req.prefix = req.periode + "_" + req.jenis;

  // Type "2" is the OJK correction, which must cite a letter.
  if (req.jenis == "2" && !req.nomor_surat)
    return Fail("Nomor surat wajib diisi untuk koreksi OJK", ErrorKind::Invalid);
  return req;
}

// The report a duplicating create copies a form from: the month's routine
// report for a correction, else the previous month's routine report; empty
// when neither holds rows of the form.
std::string SumberDuplikasi(database::Executor& db, const report::DbContext& ctx, const PermintaanLaporan& req,
                            const std::string& tmpl) {
  // Asked once for each form, so one new report can take some forms from the month's routine
  // report and others from the previous month. For type "1" of 202401 the candidates are 202401_0,
  // then 202312_0.
  const auto& lc = LapbulLifecycle();
  const std::string prev_prefix = utils::PreviousPeriod(req.periode) + "_0";
  const std::string routine_prefix = req.periode + "_0";
  // A failed lookup counts as not usable, just like a missing or empty table, so the search moves
  // on to the next candidate instead of stopping the create.
  auto usable = [&](const std::string& p) {
    auto ex = lc.ReportTableExists(db, ctx, p, tmpl);
    if (!ex || !*ex) return false;
    auto rows = HasRows(db, lc.ReportTable(ctx, p, tmpl));
    return rows && *rows;
  };
  // For type "0" the routine prefix is that of the report being made, so it is no source and only
  // the previous month is tried.
  if (req.jenis != "0" && usable(routine_prefix)) return lc.ReportTable(ctx, routine_prefix, tmpl);
  if (usable(prev_prefix)) return lc.ReportTable(ctx, prev_prefix, tmpl);
  // Empty text tells the caller to fill the form from its template.
  return "";
}

}  // namespace

Result<json> LapbulService::CreateLaporan(const json& body) {
  // Rows of other modules are theirs to make: this route makes LAPBUL reports only.
  const std::string kode = kKodeLapbul;
  auto req = BacaPermintaanLaporan(body);
  if (!req) return Fail(req.error());
  const std::string& periode = req->periode;
  const std::string& jenis = req->jenis;
  const std::string& prefix = req->prefix;

  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return Fail(conn.error());
  auto& db = **conn;
  const auto& lc = LapbulLifecycle();
  std::string exists = fmt::Sprintf(kExists, periode);
  // Refuses a duplicate before any work is done. A count that fails does not refuse the request;
  // the same message is passed on to the engine's Create.
  if (auto n = lc.CountReports(db, periode, jenis); n && *n > 0) return Fail(exists, ErrorKind::Conflict);

  // Both are kept for the logs and the choice of error below. new_id stays 0 until the registry
  // row has been inserted.
  int made = 0;
  int64_t new_id = 0;
  // Writes through the executor it is handed, not the outer db, so the row goes in on the
  // connection the engine chose for it.
  auto insert = [&](database::Executor& ex) -> Result<int64_t> {
    auto id = lc.InsertReport(ex, {
                                      {"nama_laporan", req->nama},
                                      {"periode", periode},
                                      {"tahun", req->tahun},
                                      {"bulan", req->bulan},
                                      {"status_lapor", "Draft"},
                                      {"dibuat_oleh", req->dibuat_oleh},
                                      {"jenis_pelaporan", jenis},
                                      {"no_surat", req->nomor_surat ? Param(*req->nomor_surat) : Param(nullptr)},
                                      {"prefix_table", prefix},
                                  });
    if (!id) {
      logger::Printf("❌ [LAPBUL Service] Gagal insert status_pelaporan: %v", id.error());
      return Fail(fmt::Errorf("gagal insert status_pelaporan: %w", id.error()));
    }
    new_id = *id;
    logger::Printf("🚀 [LAPBUL] Membuat laporan baru ID=%d (kode: %s, periode: %s, jenis: %s, prefix: %s)", *id, kode,
                   periode, jenis, prefix);
    return *id;
  };
  auto make = [&](const std::string& tmpl, const std::string& target) -> Status {
    // CREATE TABLE ... LIKE takes over columns and indexes but no rows; fill adds those. There is
    // no IF NOT EXISTS, so a leftover table of this name is an error and its old rows never pass
    // for new ones.
    auto r = db.Exec("CREATE TABLE " + target + " LIKE " + lc.TemplateTable(*ctx, tmpl));
    if (!r) {
      logger::Printf("⚠️ [LAPBUL] Gagal CREATE TABLE %s LIKE %s: %v", target, tmpl, r.error());
      return Fail(fmt::Errorf("gagal membuat tabel %s: %w", target, r.error()));
    }
    ++made;
    return {};
  };
  const bool copy = req->duplikasi == "ya";
  auto fill = [&](const std::string& tmpl, const std::string& target) -> Status {
    const std::string source = copy ? SumberDuplikasi(db, *ctx, *req, tmpl) : std::string();
    if (source.empty()) return copyFromMaster(db, *ctx, tmpl, target);
    // The target has the template's structure, while the source is another report's table. The two
    // are matched by column position, so a different number of columns makes this statement fail.
    if (auto r = db.Exec("INSERT INTO " + target + " SELECT * FROM " + source); !r) {
      logger::Printf("⚠️ [LAPBUL] Gagal duplikasi data dari %s ke %s: %v", source, target, r.error());
      return Fail(fmt::Errorf("Gagal menyalin data dari %s: %w", source, r.error()));
    }
    return Status{};
  };

  // The callbacks hold references to locals of this function, so they may run only during this
  // call and must not be stored.
  auto id = lc.Create(*ctx, prefix, exists, insert, make, fill);
  if (!id) {
    // A set new_id means the row went in and a later step failed, so the message speaks of
    // incomplete tables. With 0 the engine's own error, such as a conflict, goes back as it is.
    if (new_id != 0) {
      logger::Printf("❌ [LAPBUL] Laporan ID=%d dibatalkan: hanya %d/%d tabel dapat dibuat", new_id, made,
                     static_cast<int>(ReportTableSet().size()));
      return Fail(fmt::Errorf("Laporan gagal dibuat karena tabel laporan tidak lengkap: %w", id.error()));
    }
    return Fail(id.error());
  }
  logger::Printf("✅ [LAPBUL] Selesai inisialisasi tabel laporan ID=%d (berhasil: %d/%d tabel)", *id, made,
                 static_cast<int>(ReportTableSet().size()));
  // A missing letter number is shown as empty text here, although the row holds NULL.
  return json{{"id", *id},          {"kode_laporan", kode},     {"nama_laporan", req->nama},
              {"periode", periode}, {"jenis_pelaporan", jenis}, {"nomor_surat", req->nomor_surat.value_or("")}};
}

namespace {

// The report a duplicate is made from, every registry column it needs present.
struct DuplicateSource {
  std::string kode, periode, prefix;
  int64_t tahun = 0, bulan = 0;
};
// A NULL in any listed column or a year or month that is no number is answered as NotFound, so the
// caller sees an incomplete row as no source. status_lapor must be present too, though it is not
// passed on.
Result<DuplicateSource> ReadDuplicateSource(database::Executor& db, int64_t source_id) {
  auto src =
      LapbulLifecycle().FindReport(db, source_id, "kode_laporan, periode, tahun, bulan, prefix_table, status_lapor");
  if (!src) return Fail(fmt::Errorf("Laporan sumber tidak ditemukan: %w", src.error()));
  if (!*src) return Fail(std::string("Laporan sumber tidak ditemukan: ") + report::kNoRows, ErrorKind::NotFound);
  const auto& row = **src;
  for (const char* col : {"kode_laporan", "periode", "tahun", "bulan", "prefix_table", "status_lapor"}) {
    if (row[col].IsNull())
      return Fail(fmt::Sprintf("Laporan sumber tidak ditemukan: kolom %s bernilai NULL", col), ErrorKind::NotFound);
  }
  auto tahun = Atoi(row["tahun"].Text());
  auto bulan = Atoi(row["bulan"].Text());
  if (!tahun || !bulan)
    return Fail("Laporan sumber tidak ditemukan: tahun atau bulan bukan angka", ErrorKind::NotFound);
  return DuplicateSource{row["kode_laporan"].Text(), row["periode"].Text(), row["prefix_table"].Text(), *tahun, *bulan};
}

}  // namespace

Result<json> LapbulService::DuplicateLaporan(int64_t source_id, const std::string& target_jenis,
                                             const std::string& nomor_surat, const std::string& dibuat_oleh) {
  if (!text::AllDigits(target_jenis)) return Fail(JenisInvalid(target_jenis));
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return Fail(conn.error());
  auto& db = **conn;
  const auto& lc = LapbulLifecycle();

  auto src = ReadDuplicateSource(db, source_id);
  if (!src) return Fail(src.error());
  const std::string& periode = src->periode;
  const std::string& src_prefix = src->prefix;
  // The copy keeps the source's period and changes only the type: 202401_0 copied to type "2"
  // becomes 202401_2. Equal prefixes therefore mean the same type was asked for.
  std::string prefix = periode + "_" + target_jenis;
  if (prefix == src_prefix)
    return Fail("Jenis laporan target tidak boleh sama dengan jenis laporan sumber", ErrorKind::Invalid);
  std::string exists = fmt::Sprintf(kExists, periode);
  if (auto n = lc.CountReports(db, periode, target_jenis); n && *n > 0) return Fail(exists, ErrorKind::Conflict);
  if (target_jenis == "2" && text::Trim(nomor_surat).empty())
    return Fail("Nomor surat wajib diisi untuk koreksi OJK", ErrorKind::Invalid);

  std::string jenis_name = JenisName(target_jenis);
  if (jenis_name.empty()) jenis_name = "Koreksi Pelaporan";
  std::string nama = jenis_name + " " + MonthName(static_cast<int>(src->bulan)) + " " + std::to_string(src->tahun);
  std::string creator = dibuat_oleh.empty() ? "System" : dibuat_oleh;

  // Unlike in CreateLaporan, the letter number is stored as given, so a missing one is empty text
  // and not NULL.
  auto insert = [&](database::Executor& ex) -> Result<int64_t> {
    auto id = lc.InsertReport(ex, {
                                      {"nama_laporan", nama},
                                      {"periode", periode},
                                      {"tahun", src->tahun},
                                      {"bulan", src->bulan},
                                      {"status_lapor", "Draft"},
                                      {"dibuat_oleh", creator},
                                      {"jenis_pelaporan", target_jenis},
                                      {"no_surat", nomor_surat},
                                      {"prefix_table", prefix},
                                  });
    if (!id) {
      logger::Printf("❌ [LAPBUL] Gagal membuat status pelaporan duplikasi: %v", id.error());
      return Fail(fmt::Errorf("Gagal membuat status pelaporan duplikasi: %w", id.error()));
    }
    logger::Printf("📋 [LAPBUL] Duplikasi laporan dari ID=%d (prefix: %s) ke ID=%d (prefix: %s, jenis: %s)", source_id,
                   src_prefix, *id, prefix, target_jenis);
    return *id;
  };
  // A stored prefix names tables only when it has the module's form.
  bool src_usable = lc.PrefixWellFormed(src_prefix);
  // Both make and fill ask this for a form, so that structure and rows come from the same place. A
  // failed lookup counts as no table and leads to the template.
  auto from_source = [&](const std::string& tmpl) {
    if (!src_usable) return false;
    auto ex = lc.ReportTableExists(db, *ctx, src_prefix, tmpl);
    return ex && *ex;
  };
  auto make = [&](const std::string& tmpl, const std::string& target) -> Status {
    // Taking the structure from the source's own table keeps the later SELECT * fitting even where
    // the template has since gained or lost columns.
    std::string like = from_source(tmpl) ? lc.ReportTable(*ctx, src_prefix, tmpl) : lc.TemplateTable(*ctx, tmpl);
    auto r = db.Exec("CREATE TABLE " + target + " LIKE " + like);
    if (!r) return Fail(fmt::Errorf("gagal membuat tabel %s: %w", target, r.error()));
    return {};
  };
  auto fill = [&](const std::string& tmpl, const std::string& target) -> Status {
    // A source table without rows is still copied, leaving the new form empty. SumberDuplikasi
    // differs: it passes over empty tables.
    if (from_source(tmpl)) {
      const std::string source = lc.ReportTable(*ctx, src_prefix, tmpl);
      if (auto r = db.Exec("INSERT INTO " + target + " SELECT * FROM " + source); !r)
        return Fail(fmt::Errorf("Gagal menyalin data dari %s: %w", source, r.error()));
      return Status{};
    }
    return copyFromMaster(db, *ctx, tmpl, target);
  };
  auto id = lc.Create(*ctx, prefix, exists, insert, make, fill);
  if (!id) return Fail(id.error());
  logger::Printf("✅ [LAPBUL] Duplikasi laporan berhasil: ID=%d (prefix: %s)", *id, prefix);
  return json{{"id", *id},
              {"kode_laporan", src->kode},
              {"nama_laporan", nama},
              {"periode", periode},
              {"jenis_pelaporan", target_jenis},
              {"nomor_surat", nomor_surat},
              {"prefix_table", prefix}};
}

Status LapbulService::DeleteLaporan(int64_t id, const report::SentConfirm& confirm) {
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return Fail(conn.error());
  auto& db = **conn;
  const auto& lc = LapbulLifecycle();
  auto row = lc.FindReport(db, id, "prefix_table");
  if (!row) return Fail(fmt::Errorf("laporan tidak ditemukan: %w", row.error()));
  if (!*row) return Fail(std::string("laporan tidak ditemukan: ") + report::kNoRows, ErrorKind::NotFound);
  // A NULL prefix stops the deletion, while an empty one is let through below and removes only the
  // row.
  if ((**row)["prefix_table"].IsNull())
    return Fail("laporan tidak ditemukan: prefix_table bernilai NULL", ErrorKind::NotFound);
  std::string prefix = (**row)["prefix_table"].Text();
  // Comes before the hold and the drops, so a refused confirmation leaves the report untouched.
  if (auto st = report::CheckSentDelete(db, {lc.Spec().kode_laporan}, id, confirm); !st) return st;
  // Held until the row is gone: no job of the report starts meanwhile.
  auto hold = lc.HoldForDelete(prefix);
  if (!hold) return Fail(hold.error());
  logger::Printf("🗑️ [LAPBUL] Menghapus laporan ID=%d (prefix: %s)...", id, prefix);
  if (!prefix.empty()) {
    // The prefix is stored text that would be built into DROP statements, so a malformed one drops
    // nothing. The row is still deleted and the log records the tables left behind.
    if (lc.PrefixWellFormed(prefix)) {
      lc.DropTables(db, *ctx, prefix);
    } else {
      logger::Printf("⚠️ [LAPBUL] Prefix laporan ID=%d tidak valid (%s): tabel tidak dihapus", id, prefix);
    }
  }
  // The row goes last: if this fails, the id still names the report and the deletion can be
  // repeated. In the reverse order, tables could remain with no row pointing to them.
  auto del = lc.DeleteReport(db, id);
  if (!del) {
    logger::Printf("❌ [LAPBUL] Gagal menghapus status_pelaporan ID=%d: %v", id, del.error());
    return Fail(del.error());
  }
  // Deleted meanwhile by another request: this one removed no report.
  if (*del == 0) return Fail(std::string("laporan tidak ditemukan: ") + report::kNoRows, ErrorKind::NotFound);
  logger::Printf("✅ [LAPBUL] Berhasil menghapus laporan ID=%d dan seluruh tabel pelaporan terkait", id);
  return {};
}

Status LapbulService::UpdateLaporan(int64_t id, const std::string& nomor_surat) {
  // The snapshot is a temporary that lives until the whole call has returned, which is long enough
  // for the engine to use it by reference.
  return LapbulLifecycle().UpdateExisting(*ctx_->Get(), id, {{"no_surat", nomor_surat}});
}

Status LapbulService::UpdateStatusLaporan(int64_t id, const std::string& status_lapor) {
  // The status text is passed on unchecked; the engine decides which values are allowed.
  return LapbulLifecycle().UpdateStatus(*ctx_->Get(), id, status_lapor);
}

}  // namespace tarvik::service::lapbul
