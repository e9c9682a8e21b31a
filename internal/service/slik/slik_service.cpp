/*
 * Creates, deletes and updates SLIK and SLIK_LUNAS reports, each made of a registry row plus a set
 * of tables that share a name prefix. A create request is first checked and turned into registry
 * values and a prefix, then handed to the lifecycle with callbacks that insert the row, make a
 * table and fill it. The registry row exists twice under one id, in the main database and as a
 * copy in the reporting database. The main row decides the outcome: a failed write to the copy is
 * logged and does not fail the operation. Deletion finds the prefix first, then drops the tables,
 * removes the main row and finally the copy.
 */
#include "internal/service/slik/slik_service.h"

#include <set>

#include <charconv>

#include "internal/service/core_tables.h"
#include "internal/service/report/job_runner.h"
#include "internal/service/slik/slik_tables.h"
#include "internal/service/sys_param_service.h"
#include "pkg/database/column_probe.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/text/text.h"
#include "pkg/utils/calendar.h"

namespace tarvik::service::slik {

using database::Param;
using database::Qualified;
using database::Quote;

namespace {

// The whole text must be a number: "3a", an empty text or a value beyond int gives nullopt.
// std::from_chars does not accept a leading plus, so one is taken off first and "+3" reads as 3.
std::optional<int> Atoi(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// A calendar date written YYYY-MM-DD.
bool RealDate(std::string_view d) {
  // The length test comes first, as the fixed positions read here and below exist only in a text
  // of ten characters.
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  if (!text::AllDigits(d.substr(0, 4)) || !text::AllDigits(d.substr(5, 2)) || !text::AllDigits(d.substr(8, 2)))
    return false;
  // At most four digits were just proved for each part, so Atoi cannot come back empty and the
  // dereferences hold. Dropping the digit tests above would break that.
  int y = *Atoi(d.substr(0, 4)), m = *Atoi(d.substr(5, 2)), day = *Atoi(d.substr(8, 2));
  if (y < 1 || m < 1 || m > 12 || day < 1) return false;
  // The month's own length decides: 2024-02-29 passes, 2023-02-29 does not.
  return day <= utils::DaysInMonth(y, m);
}

// Turns 2024-01-15 into 20240115, the form that dates take inside a table prefix.
std::string WithoutDashes(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != '-') out.push_back(c);
  return out;
}

// The stored prefix: prefix_table, else the legacy prefix_tabel where the table has it.
std::string PrefixExpr(bool legacy) {
  // Naming a column that the table lacks would fail the whole query, so `legacy` must come from a
  // ColumnExists check on the same table. The last fallback turns a null prefix into empty text,
  // which deleteReport tests for.
  return legacy ? "COALESCE(prefix_table, prefix_tabel, '')" : "COALESCE(prefix_table, '')";
}

// Added to the WHERE of updates and deletes by id, so that an id belonging to another module's
// report matches no row.
const char* kFamilyIn = "kode_laporan IN ('SLIK', 'SLIK_LUNAS')";

std::string ResultText(const LaporanResult& r) {
  return fmt::Sprintf(
      "id=%d kode_laporan=%s periode=%s nama_laporan=%q prefix_table=%s status_lapor=%s "
      "jenis_pelaporan=%s",
      r.id, r.kode_laporan, r.periode, r.nama_laporan, r.prefix_table, r.status_lapor, r.jenis_pelaporan);
}

// A create request read and checked: the report's registry values and the
// names of its tables.
struct LaporanBaru {
  bool lunas = false;
  // `bulan2` is the month in two digits and `periode` is year plus month, as in 202403. `mulai`
  // and `selesai` are YYYY-MM-DD or empty.
  std::string kode, tahun, bulan2, periode, nama, prefix, jenis, dibuat_oleh, duplikasi, no_surat, mulai, selesai;
};

// Works on the request alone, without a connection, so a refused request has touched no database.
// `kode`, `periode` and `prefix` are derived here once, and the later steps take them as they are.
Result<LaporanBaru> ReadCreateRequest(const CreateLaporanRequest& in) {
  LaporanBaru r;
  r.tahun = text::Trim(in.tahun);
  const std::string bulan_text = text::Trim(in.bulan);
  // A value missing from the request can arrive printed as "<nil>", so that text counts as empty.
  if (r.tahun.empty() || r.tahun == "<nil>" || bulan_text.empty() || bulan_text == "<nil>")
    return Fail("Tahun dan bulan wajib diisi", ErrorKind::Invalid);
  // "3", "03" and "+3" all give month 3, which is written back as "03" further down. This keeps
  // one month from getting several periods.
  auto bulan = Atoi(bulan_text);
  if (!bulan || *bulan < 1 || *bulan > 12)
    return Fail(fmt::Sprintf("Bulan tidak valid: %s", bulan_text), ErrorKind::Invalid);
  // The year becomes part of table names.
  if (r.tahun.size() != 4 || !text::AllDigits(r.tahun))
    return Fail(fmt::Sprintf("Tahun tidak valid: %s", r.tahun), ErrorKind::Invalid);
  r.mulai = in.tgl_lunas_mulai;
  r.selesai = in.tgl_lunas_selesai;
  for (const auto* d : {&r.mulai, &r.selesai})
    if (!d->empty() && !RealDate(*d))
      return Fail(fmt::Sprintf("Tanggal lunas tidak valid: %s", *d), ErrorKind::Invalid);
  // Comparing the texts is enough: both are YYYY-MM-DD by now, and in that fixed width
  // alphabetical order is date order. Equal dates pass, as a range of one day.
  if (!r.mulai.empty() && !r.selesai.empty() && r.mulai > r.selesai)
    return Fail("Tanggal lunas mulai tidak boleh setelah tanggal lunas selesai", ErrorKind::Invalid);

  // Rows of other modules are theirs to make: any other code makes a monthly report.
  r.lunas = in.kode_laporan == kKodeSlikLunas;
  r.kode = r.lunas ? kKodeSlikLunas : kKodeSlik;
  r.jenis = in.jenis_pelaporan.empty() ? "0" : in.jenis_pelaporan;
  r.dibuat_oleh = in.dibuat_oleh.empty() ? "System" : in.dibuat_oleh;
  r.duplikasi = in.duplikasi_data.empty() ? "tidak" : in.duplikasi_data;
  r.no_surat = in.nomor_surat;
  // Year 2024 and month 3 give `bulan2` "03", `periode` "202403" and, for a monthly report, the
  // prefix "202403_0".
  r.bulan2 = fmt::Sprintf("%02d", *bulan);
  r.periode = r.tahun + r.bulan2;
  r.nama = "PELAPORAN SLIK " + NamaBulan(*bulan) + " " + r.tahun;
  r.prefix = r.periode + "_0";
  // The prefix of a paid-off report follows its dates. From 2024-01-01 to 2024-03-31 it is
  // 20240101_20240331_LUNAS, with the start alone 20240101_LUNAS, and without a start the period
  // is used, as in 202403_LUNAS.
  if (r.lunas) {
    r.nama = fmt::Sprintf("PELAPORAN SLIK LUNAS (%s s.d %s)", r.mulai, r.selesai);
    if (r.mulai.empty())
      r.prefix = r.periode + "_LUNAS";
    else if (r.selesai.empty())
      r.prefix = WithoutDashes(r.mulai) + "_LUNAS";
    else
      r.prefix = WithoutDashes(r.mulai) + "_" + WithoutDashes(r.selesai) + "_LUNAS";
  }
  return r;
}

// The copy in the reporting database carries the same id and values.
void CopyRegistryRow(database::Executor& ex, const report::DbContext& ctx, int64_t id, bool legacy) {
  // One list serves both the INSERT and the SELECT below, so the columns cannot fall out of step.
  // A column added here must exist in both tables.
  std::string cols =
      "id, kode_laporan, nama_laporan, periode, tahun, bulan, status_lapor, tanggal_dibuat, dibuat_oleh, "
      "jenis_pelaporan, no_surat, prefix_table, tgl_lunas_mulai, tgl_lunas_selesai, duplikasi_data";
  // When the copy already holds a row with this id, only the status and the prefix are
  // overwritten; its other columns keep their values.
  std::string update = "status_lapor = 'Draft', prefix_table = VALUES(prefix_table)";
  // The copy is checked on its own, since the main table having the old column does not mean that
  // the copy has it too.
  if (legacy && database::ColumnExists(ex, ctx.pelaporan_name, "status_pelaporan", "prefix_tabel")) {
    cols += ", prefix_tabel";
    update += ", prefix_tabel = VALUES(prefix_tabel)";
  }
  // The values are read back from the main table, so the main row must be inserted first and
  // through the same executor, which also sees a row that is not committed yet. A failure is only
  // logged and the report is still created.
  if (auto r = ex.Exec("INSERT INTO " + Qualified(ctx.pelaporan_name, "status_pelaporan") + " (" + cols + ") SELECT " +
                           cols + " FROM " + Qualified(ctx.main_name, "status_pelaporan") +
                           " WHERE id = ? ON DUPLICATE KEY UPDATE " + update,
                       id);
      !r)
    logger::Printf("⚠️ [SLIK] Gagal menyalin status_pelaporan ID=%d ke %s: %v", id, ctx.pelaporan_name, r.error());
}

// Inserts the main row, then its copy, and gives the new id. Missing paid-off dates are stored as
// NULL rather than empty text; a NULL date satisfies no comparison, so such a report is never
// found as overlapping another.
Result<int64_t> InsertRegistryRow(database::Executor& ex, const report::Lifecycle& lc, const report::DbContext& ctx,
                                  const LaporanBaru& b, bool legacy) {
  // clang-format off
  std::vector<report::RegistryValue> row = {
      {"nama_laporan", b.nama},
      {"periode", b.periode},
      {"tahun", b.tahun},
      {"bulan", b.bulan2},
      {"status_lapor", "Draft"},
      {"dibuat_oleh", b.dibuat_oleh},
      {"jenis_pelaporan", b.jenis},
      {"no_surat", b.no_surat},
      {"prefix_table", b.prefix},
      {"tgl_lunas_mulai", b.mulai.empty() ? Param(nullptr) : Param(b.mulai)},
      {"tgl_lunas_selesai", b.selesai.empty() ? Param(nullptr) : Param(b.selesai)},
      {"duplikasi_data", b.duplikasi},
  };
  // clang-format on
  if (legacy) row.push_back({"prefix_tabel", b.prefix});
  auto id = lc.InsertReport(ex, row);
  if (!id) {
    logger::Printf("❌ [SLIK Service] Gagal insert status_pelaporan: %v", id.error());
    return Fail(fmt::Errorf("gagal menyimpan status pelaporan: %w", id.error()));
  }
  CopyRegistryRow(ex, ctx, *id, legacy);
  return *id;
}

// `target` goes into the statement as it stands, so it must already be qualified and quoted. LIKE
// takes over the template's columns and indexes but no rows.
Status MakeReportTable(database::Executor& db, const report::Lifecycle& lc, const report::DbContext& ctx,
                       const std::string& tmpl, const std::string& target) {
  // There is no IF NOT EXISTS, so a table already standing under the name is an error and is not
  // silently reused. The second attempt takes the template from the connection's current database,
  // and when both fail its error is the one returned.
  auto r = db.Exec("CREATE TABLE " + target + " LIKE " + lc.TemplateTable(ctx, tmpl));
  if (!r) r = db.Exec("CREATE TABLE " + target + " LIKE " + Quote(tmpl));
  if (!r) {
    logger::Printf("⚠️ [SLIK] Gagal CREATE TABLE %s LIKE %s: %v", target, tmpl, r.error());
    return Fail(fmt::Errorf("gagal membuat tabel %s: %w", target, r.error()));
  }
  return {};
}

// A copy that fails leaves no half-filled report: the create fails whole.
Status CopyPreviousTable(database::Executor& db, const report::Lifecycle& lc, const report::DbContext& ctx,
                         const std::string& prev_prefix, const std::string& tmpl, const std::string& target) {
  auto exists_src = lc.ReportTableExists(db, ctx, prev_prefix, tmpl);
  if (!exists_src) return std::unexpected(exists_src.error());
  // A previous period without this table is no failure: the new table just stays empty.
  if (!*exists_src) return {};
  std::string src = lc.ReportTable(ctx, prev_prefix, tmpl);
  // SELECT * pairs columns by position, so the previous table must have the same columns in the
  // same order as the template that the new one was made from. A difference in their number fails
  // the copy and with it the create.
  if (auto r = db.Exec("INSERT INTO " + target + " SELECT * FROM " + src); !r) {
    logger::Printf("⚠️ [SLIK] Gagal duplikasi data dari %s ke %s: %v", src, target, r.error());
    return std::unexpected(r.error());
  }
  return {};
}

// Used after a failed create and at the end of a deletion. In both cases the outcome is already
// settled, so a failure here is only logged.
void DeleteRegistryCopy(database::Executor& db, const report::DbContext& ctx, int64_t id) {
  if (auto r = db.Exec(
          "DELETE FROM " + Qualified(ctx.pelaporan_name, "status_pelaporan") + " WHERE id = ? AND " + kFamilyIn, id);
      !r)
    logger::Printf("⚠️ [SLIK] Gagal menghapus salinan status_pelaporan ID=%d di %s: %v", id, ctx.pelaporan_name,
                   r.error());
}

}  // namespace

SlikService::SlikService(std::shared_ptr<report::ContextHolder> ctx,
                         std::shared_ptr<tarvik::slik::SysParamGetter> sys_param)
    : ctx_(std::move(ctx)), sys_param_(std::move(sys_param)) {}

// The getter may be null; every parameter then reads as empty text.
std::string SlikService::param(std::string_view key) { return sys_param_ ? sys_param_->Get(key) : std::string(); }

// Runs at each create, so every step has to bear repetition: a renamed report no longer matches
// the name condition and is left alone the next time.
void SlikService::ensureStatusPelaporanTable(database::Executor& db, const report::DbContext& ctx) {
  // Only the bare name and the name followed by six digits are matched, so a name in another form
  // stays. The month test keeps out periods such as 202400 or 202413, for which ELT would give
  // NULL and wipe the name.
  const std::string rename_where =
      " WHERE kode_laporan = 'SLIK' AND SUBSTRING(periode, 5, 2) BETWEEN '01' AND '12' AND (nama_laporan = "
      "'PELAPORAN SLIK' OR nama_laporan REGEXP '^PELAPORAN[[:space:]]+SLIK[[:space:]]+[0-9]{6}$')";
  // For period 202403 this builds "PELAPORAN SLIK MARET 2024": ELT picks the third name and the
  // year is the first four characters.
  const std::string rename_set =
      " SET nama_laporan = CONCAT('PELAPORAN SLIK ', ELT(CAST(SUBSTRING(periode, 5, 2) AS UNSIGNED), 'JANUARI', "
      "'FEBRUARI', 'MARET', 'APRIL', 'MEI', 'JUNI', 'JULI', 'AGUSTUS', 'SEPTEMBER', 'OKTOBER', 'NOVEMBER', "
      "'DESEMBER'), ' ', SUBSTRING(periode, 1, 4))";
  for (const std::string& table : {Quote("status_pelaporan"), Qualified(ctx.pelaporan_name, "status_pelaporan")}) {
    // Present on every running installation; when it cannot be made, the statement that reads it fails and
    // answers for it.
    (void)db.Exec(StatusPelaporanDDL(table));
    // Present on most installations already; the failure then is harmless.
    if (db.Exec("ALTER TABLE " + table + " ADD COLUMN duplikasi_data VARCHAR(10) DEFAULT 'tidak'"))
      logger::Printf("➕ [SLIK] kolom duplikasi_data ditambahkan pada %s", table);
    // Older reports' names in the current form; a failure only leaves the old names shown.
    (void)db.Exec("UPDATE " + table + rename_set + rename_where);
  }
}

// The order matters: the request is checked, the database and registry are made ready, conflicts
// are looked for, and only then is the report created. The conflict checks read the registry, so
// they cannot come before its table exists.
Result<CreateOutcome> SlikService::CreateLaporan(const CreateLaporanRequest& in) {
  auto req = ReadCreateRequest(in);
  if (!req) return std::unexpected(req.error());
  const LaporanBaru& b = *req;
  const report::Lifecycle& lc = b.lunas ? SlikLunasLifecycle() : SlikLifecycle();

  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return Fail(conn.error());
  auto& db = **conn;
  if (auto st = lc.EnsureReportingDatabase(db, *ctx); !st)
    return Fail(fmt::Errorf("gagal membuat database pelaporan: %w", st.error()));
  ensureStatusPelaporanTable(db, *ctx);
  const bool legacy = database::ColumnExists(db, ctx->main_name, "status_pelaporan", "prefix_tabel");
  const std::string exists = fmt::Sprintf("Laporan periode %s dengan jenis tersebut sudah ada", b.periode);

  // Overlap is looked for only when both ends of the range are given. Without `force` a hit ends
  // the call here with the list of reports; with `force` those reports are deleted and creation
  // goes on.
  if (b.lunas && !b.mulai.empty() && !b.selesai.empty())
    if (auto overlapping = lunasTumpangTindih(db, *ctx, legacy, in.force, b.mulai, b.selesai)) return *overlapping;
  // A monthly report is refused when its period already has one with the same `jenis`. Paid-off
  // reports skip this, so several of them can share a period.
  if (!b.lunas) {
    if (auto n = lc.CountReports(db, b.periode, b.jenis); n && *n > 0) return Fail(exists, ErrorKind::Conflict);
  }

  // Remembers the id outside the callback, because a failed Create returns only an error. It stays
  // 0 when no row was inserted.
  int64_t new_id = 0;
  auto insert = [&](database::Executor& ex) -> Result<int64_t> {
    auto id = InsertRegistryRow(ex, lc, *ctx, b, legacy);
    if (id) new_id = *id;
    return id;
  };
  // The callbacks hold references to locals of this function, so they must not be kept beyond the
  // Create call below.
  auto make = [&](const std::string& tmpl, const std::string& target) {
    return MakeReportTable(db, lc, *ctx, tmpl, target);
  };
  // Any spelling of "ya" such as "YA" asks for the previous period's data; every other value
  // leaves the new tables empty.
  const bool copy = text::EqualFold(b.duplikasi, "ya");
  const std::string prev_prefix = utils::PreviousPeriod(b.periode) + "_0";
  auto fill = [&](const std::string& tmpl, const std::string& target) -> Status {
    if (!copy) return {};
    return CopyPreviousTable(db, lc, *ctx, prev_prefix, tmpl, target);
  };

  auto id = lc.Create(*ctx, b.prefix, exists, insert, make, fill);
  if (!id) {
    // The insert callback may have written the copy before a later step failed. Without this the
    // reporting database would keep a row for a report that does not exist.
    if (new_id != 0) DeleteRegistryCopy(db, *ctx, new_id);
    return Fail(id.error());
  }
  // `status_lapor` is not set because its default, "Draft", is what the registry row was given.
  LaporanResult res;
  res.id = *id;
  res.kode_laporan = b.kode;
  res.tahun = b.tahun;
  res.bulan = b.bulan2;
  res.periode = b.periode;
  res.nama_laporan = b.nama;
  res.prefix_table = b.prefix;
  res.jenis_pelaporan = b.jenis;
  logger::Printf("✅ [SLIK] Laporan baru berhasil dibuat: %s", ResultText(res));
  CreateOutcome out;
  out.laporan = std::move(res);
  return out;
}

std::optional<CreateOutcome> SlikService::lunasTumpangTindih(database::Executor& db, const report::DbContext& ctx,
                                                             bool legacy, bool force, const std::string& mulai,
                                                             const std::string& selesai) {
  // Two ranges meet when each begins no later than the other ends, hence the arguments in the
  // order `selesai`, `mulai`. A stored range 2024-01-15 to 2024-02-01 meets a requested 2024-02-01
  // to 2024-02-29, since one shared day is enough.
  const std::string overlap_where =
      " FROM status_pelaporan WHERE kode_laporan = 'SLIK_LUNAS' AND tgl_lunas_mulai <= ? AND tgl_lunas_selesai >= ?";
  if (!force) {
    auto rows = db.Query("SELECT id, " + PrefixExpr(legacy) +
                             " AS p, COALESCE(DATE_FORMAT(tgl_lunas_mulai, '%Y-%m-%d'), '') AS m, "
                             "COALESCE(DATE_FORMAT(tgl_lunas_selesai, '%Y-%m-%d'), '') AS s" +
                             overlap_where + " ORDER BY id",
                         selesai, mulai);
    if (!rows || rows->empty()) return std::nullopt;
    CreateOutcome out;
    for (const auto& r : *rows)
      out.overlapping.push_back({r["id"].AsInt(), r["p"].Text(), r["m"].Text(), r["s"].Text()});
    return out;
  }
  auto rows = db.Query("SELECT id" + overlap_where, selesai, mulai);
  if (!rows) return std::nullopt;
  for (const auto& r : *rows) {
    int64_t old = r["id"].AsInt();
    // Each report goes through the full deletion, tables included. One that fails is logged and
    // the loop carries on with the rest.
    if (auto st = deleteReport(db, ctx, old); !st)
      logger::Printf("⚠️ [SLIK] Gagal menghapus laporan lunas ID=%d yang tumpang tindih: %v", old, st.error());
    else
      logger::Printf("🔄 [SLIK] Laporan lunas ID=%d yang tumpang tindih diganti", old);
  }
  return std::nullopt;
}

// The tables can be found only through the prefix in the registry, so the row is read first and
// removed last. If a step fails in between, the row still leads to whatever is left.
Status SlikService::deleteReport(database::Executor& db, const report::DbContext& ctx, int64_t id) {
  const std::string copy_table = Qualified(ctx.pelaporan_name, "status_pelaporan");
  std::string kode, prefix;
  bool found = false;
  // Sets `kode`, `prefix` and `found` only when a row exists. A missing row is a success that
  // changes nothing, so callers must look at `found`, not just at the status.
  auto read = [&](const std::string& table, const std::string& schema) -> Status {
    bool legacy = database::ColumnExists(db, schema, "status_pelaporan", "prefix_tabel");
    auto row =
        db.QueryRow("SELECT kode_laporan AS k, " + PrefixExpr(legacy) + " AS p FROM " + table + " WHERE id = ?", id);
    if (!row) return Fail(row.error());
    if (!*row) return {};
    found = true;
    kode = (**row)["k"].Text();
    prefix = (**row)["p"].Text();
    return {};
  };
  // A registry that cannot be read falls back to the copy.
  Status main_read = read(Quote("status_pelaporan"), ctx.main_name);
  if (found && !LifecycleOf(kode)) return Fail("Laporan tidak ditemukan", ErrorKind::NotFound);
  // The prefix is empty when the main row is missing, could not be read or holds none. The copy
  // may still know it, and without it the report's tables would stay behind.
  if (prefix.empty()) {
    bool main_found = found;
    std::string main_kode = kode;
    // Reset so that the second read shows whether the copy itself has the row. What the main
    // registry said is put back afterwards, so a main row without a copy still counts as found.
    found = false;
    (void)read(copy_table, ctx.pelaporan_name);  // a reporting database without the copy holds no row
    if (found && !LifecycleOf(kode)) return Fail("Laporan tidak ditemukan", ErrorKind::NotFound);
    if (!found && main_found) kode = main_kode;
    found = found || main_found;
  }
  // Nothing was deleted: saying so keeps a wrong id from looking like a done deletion.
  if (!found) {
    // If the main registry could not be read, the report may well exist, so the read error is
    // returned rather than "not found".
    if (!main_read) return main_read;
    return Fail("Laporan tidak ditemukan", ErrorKind::NotFound);
  }
  const report::Lifecycle& lc = *LifecycleOf(kode);
  // Held until the row is gone: no job of the report starts meanwhile.
  auto hold = lc.HoldForDelete(prefix);
  if (!hold) return Fail(hold.error());
  if (!prefix.empty()) {
    // The prefix becomes part of DROP TABLE statements, so a malformed one drops nothing. The
    // registry row is still deleted in that case.
    if (PrefixWellFormed(prefix)) {
      logger::Printf("🗑️ [SLIK] Menghapus laporan ID=%d (prefix: %s)...", id, prefix);
      // As the other modules' deletions do: a table that cannot be dropped stays, and says so in the log.
      std::vector<std::string> tables = SegmentTables();
      for (const auto& t : WorkingTables()) tables.push_back(t);
      for (const auto& t : tables) {
        const std::string name = lc.ReportTable(ctx, prefix, t);
        if (auto r = db.Exec("DROP TABLE IF EXISTS " + name); !r)
          logger::Printf("⚠️ [SLIK] Gagal menghapus tabel %s: %v", name, r.error());
      }
    } else {
      logger::Printf("⚠️ [SLIK] Prefix laporan ID=%d tidak valid (%s): tabel tidak dihapus", id, prefix);
    }
  }
  // A failure here returns before the runs are forgotten and the copy is removed. The deletion can
  // then be repeated, as DROP TABLE IF EXISTS accepts tables that are already gone.
  auto del = db.Exec(std::string("DELETE FROM status_pelaporan WHERE id = ? AND ") + kFamilyIn, id);
  if (!del) return Fail(del.error());
  // A report made again under the prefix starts with no runs.
  if (!prefix.empty()) report::ForgetReportRuns(SlikLifecycle().RunsModule(), prefix);
  DeleteRegistryCopy(db, ctx, id);
  return {};
}

Status SlikService::DeleteLaporan(int64_t id, const report::SentConfirm& confirm) {
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return Fail(conn.error());
  // The check for a sent report belongs to this entry point alone; deleteReport does not make it,
  // so a new caller has to decide on it for itself.
  if (auto st = report::CheckSentDelete(**conn, SlikLifecycle().Spec().prefix_owner_codes, id, confirm); !st) return st;
  return deleteReport(**conn, *ctx, id);
}

Result<std::optional<std::string>> SlikService::KodeLaporan(int64_t id) {
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return Fail(conn.error());
  auto row = (*conn)->QueryRow("SELECT kode_laporan AS k FROM status_pelaporan WHERE id = ?", id);
  if (!row) return Fail(row.error());
  // No row and a row of another module give the same empty result, while an error means that the
  // registry could not be read.
  if (!*row || !LifecycleOf((**row)["k"].Text())) return std::optional<std::string>();
  return std::optional<std::string>((**row)["k"].Text());
}

Status SlikService::UpdateStatusLaporan(int64_t id, const std::string& status_lapor) {
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return Fail(conn.error());
  auto& db = **conn;
  if (auto st = report::CheckStatusLapor(status_lapor); !st) return st;
  // The row is read first because an UPDATE that matches nothing still succeeds, so an unknown id
  // would otherwise look like a done change.
  auto row = db.QueryRow("SELECT kode_laporan AS k FROM status_pelaporan WHERE id = ?", id);
  if (!row) return Fail(row.error());
  if (!*row || !LifecycleOf((**row)["k"].Text())) return Fail("Laporan tidak ditemukan", ErrorKind::NotFound);
  auto r = db.Exec(std::string("UPDATE status_pelaporan SET status_lapor = ? WHERE id = ? AND ") + kFamilyIn,
                   status_lapor, id);
  if (!r) return Fail(r.error());
  // The main row is already changed at this point, so a copy that cannot be updated is logged and
  // the call still succeeds.
  if (auto r = db.Exec("UPDATE " + Qualified(ctx->pelaporan_name, "status_pelaporan") +
                           " SET status_lapor = ? WHERE id = ? AND " + kFamilyIn,
                       status_lapor, id);
      !r)
    logger::Printf("⚠️ [SLIK] Gagal mengubah salinan status_pelaporan ID=%d di %s: %v", id, ctx->pelaporan_name,
                   r.error());
  return {};
}

Status SlikService::UpdateStatusKirimAll(std::string_view prefix, int64_t value) {
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return Fail(conn.error());
  auto& db = **conn;
  if (auto st = CheckReportPrefix(db, prefix, ErrorKind::Invalid); !st) return st;
  // The catalogue is read once for all segments, and names are compared in lower case because
  // servers differ in how they store the case of table names.
  auto existing =
      db.Query("SELECT TABLE_NAME AS t FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?", ctx->pelaporan_name);
  if (!existing) return Fail(existing.error());
  std::set<std::string> names;
  for (const auto& r : *existing) names.insert(text::ToLower(r["t"].Text()));
  // Every segment or none: a failure leaves the flags as they were.
  auto tx = db.Begin();
  if (!tx) return Fail(tx.error());
  for (const auto& t : SegmentTables()) {
    report::TableRef ref{ctx->pelaporan_name, std::string(prefix) + "_" + t};
    // A segment without a table is passed over; updating it would fail and take the whole
    // transaction with it.
    if (!names.count(text::ToLower(ref.table))) continue;
    // There is no WHERE: the flag is set on every row of the table, whatever it was before.
    if (auto r = (*tx)->Exec("UPDATE " + ref.Qualified() + " SET status_kirim = ?", value); !r)
      return Fail(fmt::Errorf("gagal memperbarui status kirim %s: %w", ref.table, r.error()));
  }
  // Nothing is kept until this commit, so its result is the result of the whole call.
  return (*tx)->Commit();
}

Status SlikService::UpdateStatusKirimTable(std::string_view prefix, std::string_view table, int64_t value) {
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return Fail(conn.error());
  auto& db = **conn;
  // Refused here because elsewhere in this service an empty prefix stands for the core-banking
  // tables, which this update must not reach.
  if (prefix.empty()) return Fail("prefixTable wajib disertakan", ErrorKind::Invalid);
  // The table name comes from the caller and goes into the statement as an identifier, which
  // cannot be bound as a parameter, so only the reference returned by this check is used.
  auto ref = CheckTableRef(db, *ctx, "", prefix, text::ToLower(table));
  if (!ref) return Fail(ref.error());
  auto r = db.Exec("UPDATE " + ref->Qualified() + " SET status_kirim = ?", value);
  if (!r) return Fail(r.error());
  return {};
}

}  // namespace tarvik::service::slik
