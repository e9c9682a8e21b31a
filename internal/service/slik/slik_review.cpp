// The read-only side of SLIK: summary sums, the history search and the two
// account registers.
#include <algorithm>
#include <cctype>

#include "internal/service/report/table_access.h"
#include "internal/service/report/work_copy.h"
#include "internal/service/slik/slik_service.h"
#include "internal/service/slik/slik_tables.h"
#include "internal/service/sys_param_service.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"
#include "pkg/utils/date.h"
#include "pkg/utils/pqa.h"

namespace tarvik::service::slik {

using database::Param;
using database::Qualified;
using nlohmann::ordered_json;

namespace {

const char* RegisterTable(Register reg) {
  return reg == Register::Debius ? "slik_debius_registered" : "slik_hapus_tagih_registered";
}

}  // namespace

ResumeSLIK SlikService::GetResume(std::string_view prefix, std::string_view kode_kantor) {
  ResumeSLIK out;
  auto ctx = ctx_->Get();
  if (!ctx->db) return out;
  auto& db = *ctx->db;
  if (!PrefixRegistered(db, prefix)) return out;
  report::TableRef t{ctx->pelaporan_name, std::string(prefix) + "_slik_f01"};
  if (!TableExists(db, t)) return out;
  std::string sql = "SELECT kode_kondisi AS k, COUNT(*) AS n, COALESCE(SUM(baki_debet), 0) AS s FROM " + t.Qualified();
  std::vector<Param> args;
  if (!kode_kantor.empty() && !text::EqualFold(kode_kantor, "all")) {
    sql += " WHERE kode_kantor_cabang = ?";
    args.emplace_back(kode_kantor);
  }
  sql += " GROUP BY kode_kondisi";
  auto rows = db.QueryV(sql, args);
  if (!rows) return out;
  for (const auto& r : *rows) {
    if (r["k"].IsNull()) continue;
    std::string k(text::Trim(r["k"].Text()));
    double sum = r["s"].AsDouble();
    int64_t n = r["n"].AsInt();
    // Codes that differ only in blanks are one condition.
    if (k == "00") {
      out.baki_debet += sum;
      out.jumlah_aktif += n;
    } else if (k == "02") {
      out.nominal_lunas += sum;
      out.jumlah_lunas += n;
    } else if (k == "03") {
      out.nominal_debius += sum;
      out.jumlah_debius += n;
    }
  }
  return out;
}

double SlikService::GetResumeCore(std::string_view periode, std::string_view kode_kantor) {
  auto ctx = ctx_->Get();
  if (!ctx->db) return 0;
  auto& db = *ctx->db;
  std::string digits;
  for (char c : periode)
    if (std::isdigit(static_cast<unsigned char>(c))) digits.push_back(c);
  if (digits.size() == 6)
    if (auto eom = utils::EndOfMonth(digits)) digits = eom->Ymd();
  if (digits.size() < 8) return 0;
  const std::string date = digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6, 2);

  const bool gen2 = utils::IsPQAGen2(&db, ctx->main_name,
                                     {param("LBI_VARIAN_PQA"), param("SYS_KODE_VARIAN_PQA"), param("OBX_VARIAN_PQA")});
  report::TableRef source;
  std::vector<Param> args;
  std::string where;
  if (gen2) {
    source = {ctx->main_name, "kredit_history"};
    where = " WHERE h.tanggal = ?";
    args.emplace_back(date);
  } else {
    bool re_folder = text::EqualFold(text::Trim(param("LBI_METODE_PERHITUNGAN")), "RE Folder");
    source = {re_folder ? ctx->main_name + "_re" : ctx->main_name, "kredit_" + digits.substr(2, 6)};
  }
  std::string office;
  std::vector<Param> office_args;
  std::string k(text::Trim(kode_kantor));
  if (!k.empty() && k != "000" && !text::EqualFold(k, "all")) {
    office = "kk.sandi_cabang = ?";
    office_args.emplace_back(k);
  }
  const std::string offices =
      " JOIN " + Qualified(ctx->main_name, "app_kode_kantor") + " kk ON kk.kode_kantor = m.kode_kantor";
  if (TableExists(db, source)) {
    if (!office.empty()) {
      where += (where.empty() ? " WHERE " : " AND ") + office;
      args.insert(args.end(), office_args.begin(), office_args.end());
    }
    auto row = db.QueryRowV("SELECT COALESCE(SUM(h.baki_debet), 0) AS s FROM " + source.Qualified() + " h JOIN " +
                                Qualified(ctx->main_name, "kredit") + " m ON m.no_rekening = " +
                                report::InKeySet(db, {ctx->main_name, "kredit"}, "no_rekening", "h.no_rekening") +
                                offices + where,
                            args);
    if (row) return *row ? (**row)["s"].AsDouble() : 0.0;
  }
  // Without a readable month-end source the screen still gets a figure: today's.
  auto live = db.QueryRowV("SELECT COALESCE(SUM(m.baki_debet), 0) AS s FROM " + Qualified(ctx->main_name, "kredit") +
                               " m" + offices + (office.empty() ? std::string() : " WHERE " + office),
                           office_args);
  return live && *live ? (**live)["s"].AsDouble() : 0.0;
}

Result<HistoryResult> SlikService::GetHistory(std::string_view segmen, std::string_view column,
                                              std::string_view value) {
  HistoryResult out;
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return Fail(conn.error());
  auto& db = **conn;
  // The column is one of three fixed names; anything else never reaches SQL.
  if (column != "no_rekening" && column != "cif" && column != "nik")
    return Fail(fmt::Sprintf("kolom pencarian tidak valid: %s", column), ErrorKind::Invalid);
  auto names = db.Query(
      "SELECT TABLE_NAME AS t FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME LIKE "
      "'%\\_0\\_slik\\_%'",
      ctx->pelaporan_name);
  if (!names) return Fail(names.error());
  const std::string seg = text::ToLower(segmen);
  std::vector<std::string> tables;
  for (const auto& r : *names) {
    if (r["t"].IsNull()) continue;
    std::string t = r["t"].Text();
    // A computation's work copy, or a result it is replacing, is not a report.
    if (report::IsWorkOrOldCopy(t)) continue;
    if (!seg.empty()) {
      std::string want = "_slik_" + seg;
      std::string lower = text::ToLower(t);
      if (lower.size() < want.size() || lower.compare(lower.size() - want.size(), want.size(), want) != 0) continue;
    }
    tables.push_back(t);
  }
  out.tables_checked = static_cast<int64_t>(tables.size());
  if (tables.empty()) {
    out.no_tables = true;
    return out;
  }
  struct Found {
    std::string periode;
    ordered_json row;
  };
  std::vector<Found> found;
  for (const auto& t : tables) {
    auto has = db.QueryRow(
        "SELECT COUNT(*) AS n FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? AND "
        "COLUMN_NAME = ?",
        ctx->pelaporan_name, t, column);
    if (!has || !*has || (**has)["n"].AsInt() == 0) continue;
    auto rows = db.Query("SELECT *, ? AS sumber_tabel FROM " + Qualified(ctx->pelaporan_name, t) + " WHERE " +
                             database::Quote(column) + " = ?",
                         t, value);
    if (!rows) continue;
    for (const auto& r : *rows) found.push_back({t.size() >= 6 ? t.substr(0, 6) : std::string(), report::RowJSON(r)});
  }
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.periode > b.periode; });
  for (auto& f : found) out.rows.push_back(std::move(f.row));
  return out;
}

Result<nlohmann::ordered_json> SlikService::ListRegister(Register reg) {
  ordered_json data = ordered_json::array();
  auto ctx = ctx_->Get();
  if (!ctx->db) return data;
  auto& db = *ctx->db;
  const std::string reg_table = Qualified(ctx->pelaporan_name, RegisterTable(reg));
  // The read below joins the register; a register that cannot be made fails that read too.
  (void)db.Exec("CREATE TABLE IF NOT EXISTS " + reg_table +
                " (no_rekening VARCHAR(50) NOT NULL PRIMARY KEY, is_registered TINYINT(1) DEFAULT 0)");
  const std::string kredit = Qualified(ctx->main_name, "kredit");
  std::string where = " WHERE k.debius = 1";
  if (reg == Register::HapusTagih)
    where = " WHERE k.no_rekening IN (SELECT t.no_rekening FROM " + Qualified(ctx->main_name, "kretrans") +
            " t WHERE t.my_kode_trans = 93 OR (FLOOR(t.my_kode_trans / 100) = 9 AND t.kode_trans = '930'))";
  auto rows = db.Query(
      "SELECT k.no_rekening AS no_rekening, n.nama_nasabah AS nama_nasabah, k.jml_pinjaman AS "
      "jml_pinjaman, k.tgl_realisasi AS tgl_realisasi, COALESCE(r.is_registered, 1) AS is_registered "
      "FROM " +
      kredit + " k JOIN " + Qualified(ctx->main_name, "nasabah") + " n ON k.nasabah_id = n.nasabah_id LEFT JOIN " +
      reg_table + " r ON " + report::InKeySet(db, {ctx->main_name, "kredit"}, "no_rekening", "r.no_rekening") +
      " = k.no_rekening" + where);
  if (!rows) return Fail(fmt::Errorf("gagal membaca daftar rekening: %w", rows.error()));
  using T = database::Value::Type;
  for (const auto& r : *rows) {
    const auto& tgl = r["tgl_realisasi"];
    std::string tgl_text = tgl.Text();
    if ((tgl.type() == T::Date || tgl.type() == T::DateTime) && tgl_text.size() >= 10) tgl_text.resize(10);
    data.push_back(ordered_json{{"no_rekening", r["no_rekening"].Text()},
                                {"nama_nasabah", r["nama_nasabah"].Text()},
                                {"jml_pinjaman", r["jml_pinjaman"].AsDouble()},
                                {"tgl_realisasi", tgl_text},
                                {"is_registered", r["is_registered"].AsInt()}});
  }
  return data;
}

Status SlikService::SaveRegister(Register reg, const std::vector<std::string>& registered,
                                 const std::vector<std::string>& unregistered) {
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return Fail(conn.error());
  auto& db = **conn;
  const std::string reg_table = Qualified(ctx->pelaporan_name, RegisterTable(reg));
  if (auto r = db.Exec("CREATE TABLE IF NOT EXISTS " + reg_table +
                       " (no_rekening VARCHAR(50) NOT NULL PRIMARY KEY, is_registered TINYINT(1) DEFAULT 0)");
      !r)
    return Fail(r.error());
  // The whole list or nothing: a half-saved register would pass for the user's choice.
  auto tx = db.Begin();
  if (!tx) return Fail(tx.error());
  auto mark = [&](const std::vector<std::string>& list, int flag) -> Status {
    for (const auto& rek : list) {
      if (text::Trim(rek).empty()) continue;
      auto r = (*tx)->Exec("INSERT INTO " + reg_table +
                               " (no_rekening, is_registered) VALUES (?, ?) ON DUPLICATE KEY UPDATE is_registered = ?",
                           rek, flag, flag);
      if (!r) return Fail(fmt::Errorf("gagal menyimpan %s: %w", rek, r.error()));
    }
    return {};
  };
  if (auto st = mark(registered, 1); !st) return st;
  if (auto st = mark(unregistered, 0); !st) return st;
  return (*tx)->Commit();
}

}  // namespace tarvik::service::slik
