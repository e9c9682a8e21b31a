// The read-only side of SLIK: summary sums, the history search and the two
// account registers.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>

#include "internal/service/report/period.h"
#include "internal/service/report/table_access.h"
#include "internal/service/report/work_copy.h"
#include "internal/service/slik/channelling.h"
#include "internal/service/slik/function_slik.h"
#include "internal/service/slik/slik_service.h"
#include "internal/service/slik/slik_tables.h"
#include "internal/service/sys_param_service.h"
#include "pkg/database/column_probe.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"
#include "pkg/utils/pqa.h"

namespace tarvik::service::slik {

using database::Param;
using database::Qualified;
using nlohmann::ordered_json;

namespace {

// Both ListRegister and SaveRegister take the table name from here, so they work on the same
// register. Every value other than Debius leads to the hapus tagih table.
const char* RegisterTable(Register reg) {
  return reg == Register::Debius ? "slik_debius_registered" : "slik_hapus_tagih_registered";
}

}  // namespace

// Zeros are the answer to every failure: no connection, an unregistered prefix, no F01 table or a
// failed query. A caller cannot tell these from a report without rows.
ResumeSLIK SlikService::GetResume(std::string_view prefix, std::string_view kode_kantor) {
  ResumeSLIK out;
  auto ctx = ctx_->Get();
  if (!ctx->db) return out;
  auto& db = *ctx->db;
  if (!PrefixRegistered(db, prefix)) return out;
  // The prefix becomes part of a table name, which no placeholder can carry, so the registration
  // check has to come before this line.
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
    // Rows without a condition, and codes other than the three below, count in no figure.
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

// Builds the FROM and WHERE text, its arguments and the balance expression that GetResumeCore sums
// and ExplainResumeDifference reads loan by loan. With `live` it reads today's `kredit`, otherwise
// the balances kept for the date. It gives nullopt for an unusable period, or when the dated table
// does not exist, which callers take as the sign to ask again with `live`.
std::optional<SlikService::CoreLoans> SlikService::coreLoans(database::DB& db, const report::DbContext& ctx,
                                                             std::string_view periode, std::string_view kode_kantor,
                                                             bool live) {
  // Separators are dropped, so "2024-02-29" becomes "20240229". Six digits are taken as a month
  // and replaced by that month's full date; if Month refuses them they stay six long and fail the
  // length test below. The test holds for `live` too, although that branch never uses the date.
  std::string digits;
  for (char c : periode)
    if (std::isdigit(static_cast<unsigned char>(c))) digits.push_back(c);
  if (digits.size() == 6)
    if (auto eom = report::Period::Month(digits)) digits = eom->ymd;
  if (digits.size() < 8) return std::nullopt;
  const std::string date = digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6, 2);

  CoreLoans out;
  std::string where;
  // An inner join: a loan whose office is not in app_kode_kantor falls out of every sum, with or
  // without an office filter.
  const std::string offices =
      " JOIN " + Qualified(ctx.main_name, "app_kode_kantor") + " kk ON kk.kode_kantor = k.kode_kantor";
  if (live) {
    out.baki = "k.baki_debet";
    out.from = " FROM " + Qualified(ctx.main_name, "kredit") + " k" + offices;
  } else {
    // The variant decides where past balances lie: one kredit_history table filtered by date, or
    // one table per day. For 20240229 the daily table is kredit_240229, in the "_re" schema when
    // the method setting is "RE Folder".
    const bool gen2 = utils::IsPQAGen2(
        &db, ctx.main_name, {param("LBI_VARIAN_PQA"), param("SYS_KODE_VARIAN_PQA"), param("OBX_VARIAN_PQA")});
    report::TableRef source;
    if (gen2) {
      source = {ctx.main_name, "kredit_history"};
      where = " WHERE h.tanggal = ?";
      out.args.emplace_back(date);
    } else {
      bool re_folder = text::EqualFold(text::Trim(param("LBI_METODE_PERHITUNGAN")), "RE Folder");
      source = {re_folder ? ctx.main_name + "_re" : ctx.main_name, "kredit_" + digits.substr(2, 6)};
    }
    // Only the table is checked, not its rows: a kredit_history without rows for the date still
    // counts as a source and sums to 0.
    if (!TableExists(db, source)) return std::nullopt;
    out.baki = "h.baki_debet";
    // The balance comes from the dated table, while office and loan attributes come from today's
    // `kredit` under the alias k, which both branches share. A past loan no longer in `kredit` is
    // therefore left out.
    out.from =
        " FROM " + source.Qualified() + " h JOIN " + Qualified(ctx.main_name, "kredit") +
        " k ON k.no_rekening = " + report::InKeySet(db, {ctx.main_name, "kredit"}, "no_rekening", "h.no_rekening") +
        offices;
  }
  std::string k(text::Trim(kode_kantor));
  // An empty code, "000" and "all" mean the whole bank. Any other code is compared with the
  // office's sandi_cabang, not with its kode_kantor.
  if (!k.empty() && k != "000" && !text::EqualFold(k, "all")) {
    where += (where.empty() ? " WHERE " : " AND ") + std::string("kk.sandi_cabang = ?");
    // Arguments bind by position: the date condition opens the WHERE, so its argument must already
    // be in the list before this one.
    out.args.emplace_back(k);
  }
  out.from += where;
  return out;
}

// Falls back to live balances when the dated source cannot be built and also when its query fails.
// The result is 0 when neither can be read, the same as for a true sum of 0.
double SlikService::GetResumeCore(std::string_view periode, std::string_view kode_kantor) {
  auto ctx = ctx_->Get();
  if (!ctx->db) return 0;
  auto& db = *ctx->db;
  auto sum = [&](const CoreLoans& l) {
    return db.QueryRowV("SELECT COALESCE(SUM(" + l.baki + "), 0) AS s" + l.from, l.args);
  };
  if (auto month_end = coreLoans(db, *ctx, periode, kode_kantor, false))
    if (auto row = sum(*month_end)) return *row ? (**row)["s"].AsDouble() : 0.0;
  // Without a readable month-end source the screen still gets a figure: today's.
  auto today = coreLoans(db, *ctx, periode, kode_kantor, true);
  if (!today) return 0;
  auto live = sum(*today);
  return live && *live ? (**live)["s"].AsDouble() : 0.0;
}

namespace {

// Rupiah as whole cents, so that sums of many rows compare exactly.
int64_t Cents(double v) { return std::llround(v * 100); }

// An account as the report writes it (CleanCode of the regulator's number, or
// else of the bank's), letter case aside.
std::string ReportKey(const database::Value& v) { return text::ToUpper(CleanCode(v.IsNull() ? "" : v.Text())); }

// `kode` is the key under which ExplainResumeDifference tallies a cause. A code assigned there but
// absent from kCauses would be counted yet never listed.
struct Cause {
  const char* kode;
  const char* keterangan;
};

// In the order the summary lists them; the unexplained rest comes last.
constexpr Cause kCauses[] = {
    {"setelan", "Kredit channelling tidak dilaporkan menurut setelan bank"},
    {"f06", "Dilaporkan di segmen F06"},
    {"lunas", "Lunas (kondisi 02)"},
    {"hapus_buku", "Hapus buku (kondisi 03)"},
    {"hapus_tagih", "Hapus tagih (kondisi 04)"},
    {"tidak_dijelaskan", "Tidak dijelaskan"},
};

}  // namespace

// Lays the core's loans and the report's F01 rows side by side in one map keyed by ReportKey, then
// gives each account whose two balances differ exactly one cause. Unlike GetResumeCore it turns to
// live balances only when no dated source exists; a failing query is returned as an error.
Result<SelisihRincian> SlikService::ExplainResumeDifference(std::string_view periode, std::string_view prefix,
                                                            std::string_view kode_kantor) {
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return Fail(conn.error());
  auto& db = **conn;
  if (!PrefixRegistered(db, prefix))
    return Fail(fmt::Sprintf("prefix %s bukan laporan SLIK yang terdaftar", prefix), ErrorKind::Invalid);
  auto loans = coreLoans(db, *ctx, periode, kode_kantor, false);
  if (!loans) loans = coreLoans(db, *ctx, periode, kode_kantor, true);
  if (!loans) return Fail(fmt::Sprintf("periode tidak valid: %s", periode), ErrorKind::Invalid);

  struct Account {
    int64_t core = 0, active = 0;  // cents: the core's balance, the report's condition-00 balance
    bool channelling = false, in_f01 = false, in_f06 = false;
    // A set, because one account can have several F01 rows with different conditions.
    std::set<std::string> kondisi;  // of its F01 rows
  };
  std::map<std::string, Account> accounts;
  // The computation numbers a facility by its regulator's account number when the bank keeps one.
  auto columns = report::LiveColumns(db, {ctx->main_name, "kredit"});
  if (!columns) return Fail(columns.error());
  const bool slik_number = std::any_of(columns->begin(), columns->end(), [](const report::LiveColumn& c) {
    return text::EqualFold(c.name, "no_rekening_slik");
  });
  // Without the regulator's number column a literal NULL stands in its place, so the loop below
  // can read rek_slik either way and falls back to the bank's number.
  auto core = db.QueryV("SELECT k.no_rekening AS rek, " + std::string(slik_number ? "k.no_rekening_slik" : "NULL") +
                            " AS rek_slik, " + loans->baki + " AS baki, CASE WHEN " + ChannellingLoan() +
                            " THEN 1 ELSE 0 END AS chan" + loans->from,
                        loans->args);
  if (!core) return Fail(core.error());
  for (const auto& r : *core) {
    std::string key = ReportKey(r["rek_slik"]);
    auto& a = accounts[key.empty() ? ReportKey(r["rek"]) : key];
    // Loans that share a key add up, each rounded to cents first: 1250.50 and 100.25 give 125050 +
    // 10025 = 135075.
    a.core += Cents(r["baki"].AsDouble());
    a.channelling = a.channelling || r["chan"].AsInt() == 1;
  }

  std::string office;
  std::vector<database::Param> office_args;
  if (!kode_kantor.empty() && !text::EqualFold(kode_kantor, "all")) {
    office = " WHERE kode_kantor_cabang = ?";
    office_args.emplace_back(std::string(kode_kantor));
  }
  const report::TableRef f01{ctx->pelaporan_name, std::string(prefix) + "_slik_f01"};
  const report::TableRef f06{ctx->pelaporan_name, std::string(prefix) + "_slik_f06"};
  if (TableExists(db, f01)) {
    auto rows = db.QueryV(
        "SELECT no_rekening AS rek, TRIM(kode_kondisi) AS k, baki_debet AS baki FROM " + f01.Qualified() + office,
        office_args);
    if (!rows) return Fail(rows.error());
    for (const auto& r : *rows) {
      // Indexing creates the account when the core does not have it. Such an account keeps a core
      // balance of 0, so an active balance on it ends as unexplained.
      auto& a = accounts[ReportKey(r["rek"])];
      a.in_f01 = true;
      const std::string k = r["k"].IsNull() ? "" : r["k"].Text();
      a.kondisi.insert(k);
      // Only condition 00 counts as active, as in GetResume's baki_debet; the other conditions
      // serve to explain a missing balance.
      if (k == "00") a.active += Cents(r["baki"].AsDouble());
    }
  }
  if (TableExists(db, f06)) {
    auto rows = db.QueryV("SELECT DISTINCT no_rekening AS rek FROM " + f06.Qualified(), {});
    if (!rows) return Fail(rows.error());
    // A lookup rather than an insertion: F06 only explains accounts already known and brings no
    // balance. That is also why it needs no office filter.
    for (const auto& r : *rows)
      if (auto it = accounts.find(ReportKey(r["rek"])); it != accounts.end()) it->second.in_f06 = true;
  }
  const bool gen2 = utils::IsPQAGen2(&db, ctx->main_name,
                                     {param("LBI_VARIAN_PQA"), param("SYS_KODE_VARIAN_PQA"), param("OBX_VARIAN_PQA")});
  const bool channelling_reported = ChannellingReported(param(kChannellingSetting), gen2);

  struct Tally {
    int64_t rekening = 0, cents = 0;
    std::vector<std::string> contoh;
  };
  // The accounts a cause lists by number, as the LAPBUL summary does.
  constexpr size_t kContoh = 10;
  std::map<std::string, Tally> by_cause;
  int64_t laporan = 0, inti = 0;
  for (const auto& [rek, a] : accounts) {
    // The totals take in every account, so they must be added before the equal ones are skipped.
    laporan += a.active;
    inti += a.core;
    // Negative when the core holds more. A core balance of 5,000,000.00 whose F01 row has
    // condition 02 gives 0 - 500000000 cents, listed under "lunas" as -5000000.
    const int64_t d = a.active - a.core;
    if (d == 0) continue;
    std::string cause = "tidak_dijelaskan";
    // A cause is sought only when the whole core balance is absent from the active report; a
    // partial difference stays unexplained. The first match wins, so an account with both 02 and
    // 03 counts once, as "lunas".
    if (a.core != 0 && a.active == 0) {
      if (!a.in_f01 && a.channelling && !channelling_reported)
        cause = "setelan";
      else if (!a.in_f01 && a.in_f06)
        cause = "f06";
      else if (a.kondisi.count("02"))
        cause = "lunas";
      else if (a.kondisi.count("03"))
        cause = "hapus_buku";
      else if (a.kondisi.count("04"))
        cause = "hapus_tagih";
    }
    auto& c = by_cause[cause];
    c.rekening += 1;
    c.cents += d;
    // The map is walked in key order, so the examples are the lowest account numbers, in their
    // cleaned upper-case form.
    if (c.contoh.size() < kContoh) c.contoh.push_back(rek);
  }
  SelisihRincian out;
  out.laporan = static_cast<double>(laporan) / 100;
  out.core = static_cast<double>(inti) / 100;
  // Subtracted as whole cents and divided last, so equal totals give exactly 0.
  out.selisih = static_cast<double>(laporan - inti) / 100;
  for (const auto& c : kCauses)
    if (auto it = by_cause.find(c.kode); it != by_cause.end())
      out.sebab.push_back({c.kode, c.keterangan, it->second.rekening, static_cast<double>(it->second.cents) / 100,
                           std::move(it->second.contoh)});
  // Depends on there being no unexplained account, not on the difference being 0: explained
  // differences still pass, while two unexplained ones that cancel out do not.
  out.sesuai = !by_cause.count("tidak_dijelaskan");
  return out;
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
  // The escaped underscores match literally; a bare one in LIKE would stand for any character.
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
    // The segment must end the name: "F01" keeps 202402_0_slik_f01. An empty segment keeps every
    // table found.
    if (!seg.empty()) {
      std::string want = "_slik_" + seg;
      std::string lower = text::ToLower(t);
      if (lower.size() < want.size() || lower.compare(lower.size() - want.size(), want.size(), want) != 0) continue;
    }
    tables.push_back(t);
  }
  // Counts the tables chosen by name, including those skipped below for lacking the column.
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
    if (!database::ColumnExists(db, ctx->pelaporan_name, t, column)) continue;
    // The table's name is bound first, for the sumber_tabel column that tells the reader where a
    // row came from; the searched value fills the second placeholder.
    auto rows = db.Query("SELECT *, ? AS sumber_tabel FROM " + Qualified(ctx->pelaporan_name, t) + " WHERE " +
                             database::Quote(column) + " = ?",
                         t, value);
    if (!rows) continue;
    for (const auto& r : *rows) found.push_back({t.size() >= 6 ? t.substr(0, 6) : std::string(), report::RowJSON(r)});
  }
  // Newest period first. Periods of six digits sort as text in order of time, and the stable sort
  // keeps rows of one period in the order they were read.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.periode > b.periode; });
  for (auto& f : found) out.rows.push_back(std::move(f.row));
  return out;
}

// Without a connection the list is an empty array; a read that fails is an error.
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
  // The second form accepts my_kode_trans from 900 to 999, whose hundredth part floors to 9, when
  // kode_trans is '930'. IN keeps one row per loan however many such transactions it has.
  if (reg == Register::HapusTagih)
    where = " WHERE k.no_rekening IN (SELECT t.no_rekening FROM " + Qualified(ctx->main_name, "kretrans") +
            " t WHERE t.my_kode_trans = 93 OR (FLOOR(t.my_kode_trans / 100) = 9 AND t.kode_trans = '930'))";
  // A loan with no register row shows as registered (1), so the table's default of 0 does not
  // decide for loans never saved. The inner join leaves out loans without a customer.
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
    // Keeps the YYYY-MM-DD part of a date or timestamp; a value of any other type is passed on as
    // its text.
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
  // Begun after the CREATE TABLE, since MariaDB commits implicitly on such a statement and would
  // end the transaction.
  if (!tx) return Fail(tx.error());
  auto mark = [&](const std::vector<std::string>& list, int flag) -> Status {
    for (const auto& rek : list) {
      if (text::Trim(rek).empty()) continue;
      // The upsert lets a list be saved again: a known account only changes its flag, which is why
      // the flag is bound twice.
      auto r = (*tx)->Exec("INSERT INTO " + reg_table +
                               " (no_rekening, is_registered) VALUES (?, ?) ON DUPLICATE KEY UPDATE is_registered = ?",
                           rek, flag, flag);
      if (!r) return Fail(fmt::Errorf("gagal menyimpan %s: %w", rek, r.error()));
    }
    return {};
  };
  if (auto st = mark(registered, 1); !st) return st;
  // Runs second, so an account named in both lists ends as unregistered.
  if (auto st = mark(unregistered, 0); !st) return st;
  // Reached only when both lists went through; an earlier failure returns without committing.
  return (*tx)->Commit();
}

}  // namespace tarvik::service::slik
