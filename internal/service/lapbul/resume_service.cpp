/*
 * Computes the summary figures of a report twice, once from the report's own tables and once from
 * the core's balances and account snapshots, and explains the loan, savings and deposit
 * differences account by account. Both core-side paths get their FROM clause and bound values from
 * coreSource, so the totals and the explanation read the same joined rows for a given date and
 * office. The two summaries turn a figure that cannot be read into 0, while the explanation fails
 * instead, since a zero there would look like a real difference. A prefix is checked before it
 * becomes part of a table name. Methods keep nothing between calls, so they can be called in any
 * order.
 */
#include "internal/service/lapbul/resume_service.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>

#include "internal/service/acc_service.h"
#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/lapbul/line_codes.h"
#include "internal/service/lapbul/worker_helper.h"
#include "internal/service/report/period.h"
#include "internal/service/report/table_access.h"
#include "internal/service/sys_param_service.h"
#include "pkg/utils/rounding.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::service::lapbul {

using database::Param;

namespace {

// The first n characters of a UTF-8 text, or "" when it has fewer.
std::string FirstChars(const std::string& s, size_t n) {
  size_t count = 0, i = 0;
  while (i < s.size() && count < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the width of the character: below 0x80 one byte, 110xxxxx two, 1110xxxx
    // three, anything else four. The continuation bytes are skipped without being looked at.
    i += c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
    ++count;
  }
  // A text cut inside its last character can push i past the end, hence the min. A setting of two
  // characters gives "" for n = 3, which GetResumeCore then counts as no account.
  return count == n ? s.substr(0, std::min(i, s.size())) : std::string();
}

// Drops every character that is not a digit and keeps the rest in order: "2024-01-31" becomes
// "20240131".
std::string Digits(std::string_view s) {
  std::string d;
  for (char c : s)
    if (std::isdigit(static_cast<unsigned char>(c))) d.push_back(c);
  return d;
}

// A period (six digits) stands for its month end; any other text is passed on
// as it came. The balances are kept per day, so a period would load none.
std::string ReportDate(std::string_view tanggal) {
  const std::string digits = Digits(tanggal);
  // The count is taken after stripping, so "202401" and "2024-01" both become the month end, while
  // "2024-01-31" has eight digits and passes through unchanged. Six digits that Month rejects also
  // pass through as they came.
  if (digits.size() == 6) {
    if (auto eom = report::Period::Month(digits)) return eom->iso;
  }
  return std::string(tanggal);
}

}  // namespace

// ctx must be set, as the methods use it without a test. sys_param and acc may be null: settings
// then read as "" and ledger balances as 0.
LapbulResumeService::LapbulResumeService(std::shared_ptr<report::ContextHolder> ctx,
                                         std::shared_ptr<SysParamService> sys_param, std::shared_ptr<AccService> acc)
    : ctx_(std::move(ctx)), sys_param_(std::move(sys_param)), acc_(std::move(acc)) {}

// Gives "" when there is no parameter service, so callers handle that case just like a blank
// setting.
std::string LapbulResumeService::ParamValue(std::string_view key) const {
  return sys_param_ ? sys_param_->GetVal(key) : std::string();
}

// Fails only for a malformed prefix. A zero figure can therefore mean no rows, a failed query, no
// database or an unregistered prefix.
Result<ResumeFigures> LapbulResumeService::GetResume(std::string_view prefix, std::string_view kode_kantor) {
  std::string k(text::Trim(kode_kantor));
  if (k.empty()) k = "000";
  for (char c : prefix) {
    // Table names cannot be bound as values, so the prefix is limited to letters, digits and
    // underscores before it is joined into one.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
      return Fail(fmt::Sprintf("prefix tabel tidak valid: %s", prefix), ErrorKind::Invalid);
  }
  auto ctx = ctx_->Get();
  // Only a registered report's tables are read; any other prefix shows zeros.
  const bool usable = ctx->db && (prefix.empty() || LapbulLifecycle().CheckPrefix(*ctx->db, prefix).has_value());

  // Reads one line of a ledger form for one office. Here "000" is matched as an office code of its
  // own, because these forms hold a row for it; the detail forms below have to be summed instead.
  // An empty prefix reads the table under its base name.
  auto ledger = [&](const char* base, const char* sandi_pos) -> double {
    if (!usable) return 0;
    std::string name = prefix.empty() ? std::string(base) : std::string(prefix) + "_" + base;
    auto row =
        ctx->db->QueryRow("SELECT COALESCE(SUM(jumlah), 0) FROM " + database::Qualified(ctx->pelaporan_name, name) +
                              " WHERE sandi_pos = ? AND sandi_kantor = ?",
                          sandi_pos, k);
    return row && *row ? (**row)[0].AsDouble() : 0;
  };
  // The detail forms hold every office's rows: "000" sums them all.
  auto detail = [&](const char* base, const char* column) -> double {
    if (!usable) return 0;
    std::string name = prefix.empty() ? std::string(base) : std::string(prefix) + "_" + base;
    std::string sql = "SELECT COALESCE(SUM(" + database::Quote(column) + "), 0) FROM " +
                      database::Qualified(ctx->pelaporan_name, name);
    std::vector<Param> args;
    // The office condition and its bound value are added together, so the placeholders and args
    // stay in step; for "000" both are left out.
    if (k != "000") {
      sql += " WHERE sandi_kantor = ?";
      args.emplace_back(k);
    }
    auto row = ctx->db->QueryRowV(sql, args);
    return row && *row ? (**row)[0].AsDouble() : 0;
  };

  // The keys must match those of ResumeLabels. total_pendapatan holds the net profit line of Form
  // 02, as its label says, not a sum of income.
  return ResumeFigures{
      {"total_aset", ledger("lbi_2018_01", kPosAset)},
      {"total_liabilitas", ledger("lbi_2018_01", kPosLiabilitas)},
      {"total_ekuitas", ledger("lbi_2018_01", kPosEkuitas)},
      {"laba_rugi", ledger("lbi_2018_01", kPosLabaTahunBerjalan)},
      {"total_pendapatan", ledger("lbi_2018_02", kPosLabaBersih)},
      {"kredit", detail("lbi_2018_06", "baki_debet")},
      {"ckpn", detail("lbi_2018_06", "cad_kerugian_penurunan")},
      {"pyad", detail("lbi_2018_06", "pbyad")},
      {"tabungan", detail("lbi_2018_11", "nominal")},
      {"deposito", detail("lbi_2018_12", "nominal")},
  };
}

// Has no failing outcome: whatever cannot be loaded counts as 0. The ledger figures come from one
// balance snapshot, the account figures from sums over the core's own snapshot tables.
Result<ResumeFigures> LapbulResumeService::GetResumeCore(std::string_view periode, std::string_view kode_kantor) {
  auto ctx = ctx_->Get();
  const std::string tanggal = ReportDate(periode);
  // Inter-office accounts: AKA and AKP by their three-character group only.
  std::string aka = FirstChars(text::Trim(ParamValue("ACC_KODE_PERK_AKA")), 3);
  std::string akp = FirstChars(text::Trim(ParamValue("ACC_KODE_PERK_AKP")), 3);
  // Unlike the two group codes above, the interest accounts are used at their full length.
  std::string biaya = text::Trim(ParamValue("ACC_KODE_PERK_BIAYA_BUNGA_AK"));
  std::string pend = text::Trim(ParamValue("ACC_KODE_PERK_PEND_BUNGA_AK"));

  // Stays empty when no such account is found or the query fails; its balance is then 0 and
  // nothing is taken out of equity below.
  std::string lr;
  if (ctx->db) {
    auto row = ctx->db->QueryRow("SELECT kode_perk FROM " + database::Qualified(ctx->main_name, "perkiraan") +
                                 " WHERE type_perk = 'LABA RUGI' LIMIT 1");
    if (row && *row && !(**row)[0].IsNull()) lr = (**row)[0].Text();
  }

  // A blank office stays blank here, where GetResume turns it into "000". Only the blank value
  // switches on the whole-bank eliminations below.
  const std::string k(text::Trim(kode_kantor));
  SaldoSnapshotPtr snap;
  if (acc_) {
    if (auto loaded = acc_->Load(tanggal)) snap = *loaded;
  }
  // An unset account code or a snapshot that did not load gives 0, so the formulas below need no
  // tests of their own.
  auto B = [&](const std::string& code) { return code.empty() || !snap ? 0.0 : snap->GetSaldo(code, k); };

  const double b1 = B("1"), b2 = B("2"), b3 = B("3"), b4 = B("4"), b5 = B("5"), b6 = B("6");
  const double b_aka = B(aka), b_akp = B(akp), b_lr = B(lr), b_biaya = B(biaya), b_pend = B(pend);
  const bool whole_bank = k.empty();

  // Inter-office balances are taken off assets and liabilities only for the whole bank; a single
  // office keeps them. Equity swaps the balance of the profit and loss account for the result
  // computed from accounts 4, 5 and 6: with b3 = 500, b_lr = 20, b4 = 300, b5 = 200 and b6 = 30
  // the result is 70 and equity is 500 - 20 + 70 = 550.
  return ResumeFigures{
      {"total_aset", whole_bank ? utils::RoundCents(b1 - b_aka) : utils::RoundCents(b1)},
      {"total_aka", utils::RoundCents(b_aka)},
      {"total_pend_aka", utils::RoundCents(b_pend)},
      {"total_biaya_aka", utils::RoundCents(b_biaya)},
      {"total_akp", utils::RoundCents(b_akp)},
      {"total_liabilitas", whole_bank ? utils::RoundCents(b2 - utils::RoundCents(b_akp)) : utils::RoundCents(b2)},
      {"total_ekuitas", utils::RoundCents(b3 - b_lr + (b4 - b5 - b6))},
      {"laba_rugi", utils::RoundCents(b4 - b5 - b6)},
      {"kredit", getSumFromRE(*ctx, "kre", "saldo_bank", k, tanggal)},
      {"ckpn", getSumFromRE(*ctx, "kre", "nilai_ckpn", k, tanggal)},
      {"pyad", getSumFromRE(*ctx, "kre", "saldo_pyad", k, tanggal)},
      {"tabungan", getSumFromRE(*ctx, "tab", "saldo_akhir", k, tanggal)},
      {"deposito", getSumFromRE(*ctx, "dep", "saldo_akhir", k, tanggal)},
  };
}

// Builds the FROM, JOIN and WHERE text and the values for its placeholders. Callers rely on the
// aliases h (snapshot row), m (account master) and kk (office). Gives nullopt for an unknown kind
// or a date of fewer than eight digits.
std::optional<LapbulResumeService::CoreSource> LapbulResumeService::coreSource(const report::DbContext& ctx,
                                                                               std::string_view kind,
                                                                               std::string_view kode_kantor,
                                                                               std::string_view tanggal) {
  CoreSource out;
  if (kind == "kre")
    out.master = "kredit";
  else if (kind == "tab")
    out.master = "tabung";
  else if (kind == "dep")
    out.master = "deposito";
  else
    return std::nullopt;

  // Unlike the shared variant test, an unset variant means the second generation here.
  std::string varian = ParamValue("LBI_VARIAN_PQA");
  if (varian.empty()) varian = "PQA Gen 2";
  out.gen2 = text::EqualFold(varian, "PQA Gen 2");

  // Passing through ReportDate again lets a caller give a period or a full date; a date already
  // resolved is left as it is. Digits after the eighth, such as a time of day, are ignored.
  const std::string digits = Digits(ReportDate(tanggal));
  if (digits.size() < 8) return std::nullopt;
  const std::string yyyy = digits.substr(0, 4), mm = digits.substr(4, 2), dd = digits.substr(6, 2);

  report::TableRef data;
  std::string where;
  if (out.gen2) {
    // The history table holds many days, so the date is a condition. It is bound first because its
    // placeholder comes before the office's.
    data = {ctx.main_name, out.master + "_history"};
    where = " WHERE h.tanggal = ?";
    out.args.emplace_back(yyyy + "-" + mm + "-" + dd);
  } else {
    // Otherwise each day has its own table and no date condition is needed: for 2024-01-31 the
    // loans are in kredit_240131. With the method "RE Folder" that table is looked up in the
    // database whose name ends in _re.
    bool re_folder = text::EqualFold(text::Trim(ParamValue("LBI_METODE_PERHITUNGAN")), "RE Folder");
    std::string db = re_folder ? ctx.main_name + "_re" : ctx.main_name;
    data = {db, out.master + "_" + yyyy.substr(2) + mm + dd};
  }
  std::string k(kode_kantor);
  // Both "" and "000" mean all offices. Any other code is compared with sandi_cabang of the office
  // table, not with the kode_kantor stored on the account.
  if (!k.empty() && k != "000") {
    where += where.empty() ? " WHERE " : " AND ";
    where += "kk.sandi_cabang = ?";
    out.args.emplace_back(k);
  }
  // The snapshot may lie in a database of another collation than the core's.
  const std::string key =
      report::InKeySetOf(*ctx.db, {ctx.main_name, out.master}, "no_rekening", data, "no_rekening", "h.no_rekening");
  // These are inner joins: a snapshot row whose account is not in the master table, or whose
  // office is not in app_kode_kantor, counts neither in the totals nor in the explanation.
  out.from = " FROM " + data.Qualified() + " h JOIN " + database::Qualified(ctx.main_name, out.master) +
             " m ON m.no_rekening = " + key + " JOIN " + database::Qualified(ctx.main_name, "app_kode_kantor") +
             " kk ON kk.kode_kantor = m.kode_kantor" + where;
  return out;
}

// The column becomes a quoted identifier, since names cannot be bound. A missing database, an
// unusable kind or date, or a failed query gives 0.
double LapbulResumeService::getSumFromRE(const report::DbContext& ctx, std::string_view kind, std::string_view column,
                                         std::string_view kode_kantor, std::string_view tanggal) {
  if (!ctx.db) return 0;
  auto src = coreSource(ctx, kind, kode_kantor, tanggal);
  if (!src) return 0;
  auto row = ctx.db->QueryRowV("SELECT COALESCE(SUM(h." + database::Quote(column) + "), 0)" + src->from, src->args);
  return row && *row ? (**row)[0].AsDouble() : 0;
}

namespace {

// A summary line read account by account: the report's form and column, the
// core's kind and column.
// An account is known by the core's number where the form keeps it (Form
// 06's no_rekening_cbs), else by the number the form writes, cleaned to ASCII
// letters and digits; accounts whose numbers clean alike count as one.
struct AccountLine {
  // Also looks up the label, so it has to be one of the keys in ResumeLabels; an unknown key would
  // give an empty label.
  const char* key;
  const char* form;
  const char* column;
  const char* kind;
  const char* core_column;
  bool core_number;
};
// clang-format off
constexpr AccountLine kAccountLines[] = {
    {"kredit",   "lbi_2018_06", "baki_debet",             "kre", "saldo_bank",  true},
    {"ckpn",     "lbi_2018_06", "cad_kerugian_penurunan", "kre", "nilai_ckpn",  true},
    {"pyad",     "lbi_2018_06", "pbyad",                  "kre", "saldo_pyad",  true},
    {"tabungan", "lbi_2018_11", "nominal",                "tab", "saldo_akhir", false},
    {"deposito", "lbi_2018_12", "nominal",                "dep", "saldo_akhir", false},
};
// clang-format on
constexpr const char* kCleaned = "'[^A-Za-z0-9]'";

struct Cause {
  // Must equal the text that ExplainResumeDifference assigns. A cause missing from this table
  // would drop out of the list, while its amount stayed in the total difference.
  const char* kode;
  const char* keterangan;
};
// In the order the list shows them, unexplained last.
// clang-format off
constexpr Cause kResumeCauses[] = {
    {"pembulatan",       "Pembulatan ke rupiah penuh per rekening di laporan"},
    {"tanpa_baki_debet", "Rekening tanpa baki debet pada akhir bulan: tidak masuk Form 06"},
    {"hapus_buku",       "Kredit hapus buku: dilaporkan di Form 15"},
    {"kualitas",         "Kredit kualitas kurang lancar ke bawah: PYAD tidak diakui"},
    {"produk",           "Produk rekening tidak terdaftar di tabel produk: tidak dilaporkan"},
    {"nasabah",          "Nasabah rekening tidak ada di data nasabah: tidak dilaporkan"},
    {"belum_dihitung",   "Form laporan belum dihitung atau kosong"},
    {"tidak_dijelaskan", "Tidak dijelaskan"},
};
// clang-format on
constexpr size_t kContoh = 10;

// Amounts are added and compared as whole cents, so that equal sums give a difference of exactly
// 0, which sums of doubles do not guarantee.
int64_t Cents(double v) { return static_cast<int64_t>(std::llround(v * 100)); }

}  // namespace

// Holds the keys of both summaries: total_pendapatan comes only from GetResume, the inter-office
// keys only from GetResumeCore. The list is built once and the reference stays valid until the
// program ends.
const std::vector<std::pair<std::string, std::string>>& ResumeLabels() {
  static const std::vector<std::pair<std::string, std::string>> labels = {
      {"total_aset", "Total aset"},
      {"total_aka", "Aset antar kantor"},
      {"total_pend_aka", "Pendapatan bunga antar kantor"},
      {"total_biaya_aka", "Beban bunga antar kantor"},
      {"total_akp", "Liabilitas antar kantor"},
      {"total_liabilitas", "Total liabilitas"},
      {"total_ekuitas", "Total ekuitas"},
      {"laba_rugi", "Laba/rugi tahun berjalan"},
      {"total_pendapatan", "Laba/rugi bersih (Form 02)"},
      {"kredit", "Kredit yang diberikan (baki debet)"},
      {"ckpn", "CKPN kredit"},
      {"pyad", "Pendapatan bunga yang akan diterima (PYAD)"},
      {"tabungan", "Tabungan"},
      {"deposito", "Deposito"},
  };
  return labels;
}

// Reads both sides of each account line, matches them in memory by account number and gives every
// differing account one cause. Unlike GetResume it fails without a database or a registered
// prefix, and a failed read of either side ends the whole call.
Result<std::vector<ResumeRincian>> LapbulResumeService::ExplainResumeDifference(std::string_view prefix,
                                                                                std::string_view periode,
                                                                                std::string_view kode_kantor) {
  for (char c : prefix) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
      return Fail(fmt::Sprintf("prefix tabel tidak valid: %s", prefix), ErrorKind::Invalid);
  }
  auto ctx = ctx_->Get();
  if (!ctx->db) return Fail(Error("database utama belum terhubung"));
  auto& db = *ctx->db;
  if (prefix.empty() || !LapbulLifecycle().CheckPrefix(db, prefix))
    return Fail(fmt::Sprintf("prefix %s bukan laporan LAPBUL yang terdaftar", prefix), ErrorKind::Invalid);
  std::string k(text::Trim(kode_kantor));
  // "000" and blank both become blank, so neither side gets an office condition.
  if (k == "000") k.clear();
  const std::string tanggal = ReportDate(periode);

  std::map<std::string, std::string> labels(ResumeLabels().begin(), ResumeLabels().end());
  std::vector<ResumeRincian> out;
  for (const auto& line : kAccountLines) {
    auto src = coreSource(*ctx, line.kind, k, tanggal);
    // The kinds in kAccountLines are all known to coreSource, so a missing source can only come
    // from the date.
    if (!src) return Fail(fmt::Sprintf("tanggal tidak valid: %s", periode), ErrorKind::Invalid);
    struct Account {
      // Both amounts are in cents. An account found on one side only keeps 0 on the other, so its
      // full amount becomes the difference.
      int64_t laporan = 0, core = 0;
      bool in_report = false, in_core = false, listed = true, customer = true, balance = true, written_off = false;
      int kualitas = 0;
    };
    // Ordered by account number, so the sample accounts listed for a cause are the lowest numbers.
    std::map<std::string, Account> accounts;

    // The report's rows by their core account.
    const report::TableRef form{ctx->pelaporan_name, std::string(prefix) + "_" + line.form};
    // The two key expressions must clean alike or no account would match. For savings and deposits
    // "01-23.456" and "0123456" both become 0123456; for loans only surrounding spaces are
    // dropped.
    const std::string report_key = line.core_number
                                       ? std::string("TRIM(f.no_rekening_cbs)")
                                       : std::string("REGEXP_REPLACE(f.no_rekening, ") + kCleaned + ", '')";
    const std::string core_key = line.core_number ? std::string("TRIM(h.no_rekening)")
                                                  : std::string("REGEXP_REPLACE(h.no_rekening, ") + kCleaned + ", '')";
    // MAX takes the highest kualitas among the rows of one account. The other forms select 0, so
    // the loop below can read q for each line.
    std::string sql = "SELECT " + report_key + " AS rek, SUM(f." + database::Quote(line.column) + ") AS v" +
                      (line.form == std::string("lbi_2018_06") ? ", MAX(f.kualitas) AS q" : ", 0 AS q") + " FROM " +
                      form.Qualified() + " f";
    std::vector<Param> args;
    if (!k.empty()) {
      sql += " WHERE f.sandi_kantor = ?";
      args.emplace_back(k);
    }
    sql += " GROUP BY rek";
    auto rows = db.QueryV(sql, args);
    if (!rows) return Fail(rows.error());
    for (const auto& r : *rows) {
      auto& a = accounts[r["rek"].IsNull() ? "" : r["rek"].Text()];
      a.in_report = true;
      // Added rather than assigned, because a NULL key and an empty one are separate groups in SQL
      // but share the entry "" here.
      a.laporan += Cents(r["v"].AsDouble());
      a.kualitas = static_cast<int>(std::atoi(r["q"].IsNull() ? "0" : r["q"].Text().c_str()));
    }

    // The core's rows, with what decides whether the form takes them.
    const std::string product_table = line.kind == std::string("kre")   ? "kre_produk"
                                      : line.kind == std::string("tab") ? "tab_produk"
                                                                        : "";
    // Of accounts whose numbers clean alike, one the form leaves out counts.
    std::string facts = "MIN(" +
                        (product_table.empty() ? std::string("1")
                                               : "m.kode_produk IN (SELECT p.kode_produk FROM " +
                                                     database::Qualified(ctx->main_name, product_table) + " p)") +
                        ")";
    facts += " AS listed, MIN(EXISTS (SELECT 1 FROM " + database::Qualified(ctx->main_name, "nasabah") +
             " n WHERE n.nasabah_id = m.nasabah_id)) AS customer";
    std::string balance = line.kind == std::string("kre") ? "h.baki_debet" : "h.saldo_akhir";
    // Loans are tested on baki_debet, whichever loan column the line sums. With the per-day tables
    // a loan whose master status is 1 also passes, even at a zero balance.
    facts += ", MIN(" + balance + " > 0" + (line.kind == std::string("kre") && !src->gen2 ? " OR m.status = 1" : "") +
             ") AS balance";
    const std::string head =
        "SELECT " + core_key + " AS rek, SUM(h." + database::Quote(line.core_column) + ") AS v, " + facts;
    const std::string tail = src->from + " GROUP BY rek";
    // Starts as an error so that the plain query further down runs for savings and deposits, which
    // skip the loan query.
    Result<database::Rows> core = std::unexpected(Error(""));
    if (line.kind == std::string("kre")) {
      // A bank without the loan journal has no written-off loans to name.
      database::ExpectFailures optional_journal;
      // Dividing by 100 and flooring selects the codes 800 to 899: 815 gives 8.15, then 8. One
      // such journal row is enough to mark the loan, whatever its date.
      core = db.QueryV(head + ", MAX(EXISTS (SELECT 1 FROM " + database::Qualified(ctx->main_name, "kretrans") +
                           " t WHERE t.no_rekening = m.no_rekening AND FLOOR(t.my_kode_trans / 100) = 8)) AS "
                           "written_off" +
                           tail,
                       src->args);
    }
    // Also the second try for loans when the query with the journal failed. No account is then
    // marked as written off, so that cause cannot appear.
    if (!core) core = db.QueryV(head + ", 0 AS written_off" + tail, src->args);
    if (!core) return Fail(core.error());
    for (const auto& r : *core) {
      auto& a = accounts[r["rek"].IsNull() ? "" : r["rek"].Text()];
      a.in_core = true;
      a.core += Cents(r["v"].AsDouble());
      // These flags matter only for accounts that the report lacks; the loop below does not look
      // at them otherwise.
      a.listed = r["listed"].AsInt() != 0;
      a.customer = r["customer"].AsInt() != 0;
      a.balance = r["balance"].AsInt() != 0;
      a.written_off = r["written_off"].AsInt() != 0;
    }

    ResumeRincian rincian;
    rincian.key = line.key;
    rincian.label = labels[line.key];
    std::map<std::string, ResumeSebab> by_cause;
    int64_t laporan = 0, inti = 0;
    for (const auto& [rek, a] : accounts) {
      laporan += a.laporan;
      inti += a.core;
      // Report minus core: a negative difference means the report shows less. Equal accounts are
      // skipped, even when a flag would give a reason.
      const int64_t d = a.laporan - a.core;
      if (d == 0) continue;
      std::string cause = "tidak_dijelaskan";
      if (rows->empty()) {
        // The form holds no row at all: it was not computed, or found nothing.
        cause = "belum_dihitung";
      } else if (a.in_report && a.in_core && std::llabs(d) < 100) {
        // Less than 100 cents counts as rounding: 1000.40 in the core against 1000 in the report
        // gives -40. A difference of exactly 100 cents does not.
        cause = "pembulatan";
      } else if (!a.in_report && a.in_core) {
        // The first matching reason wins, so an account with an unlisted product and no customer
        // is counted once, under the product. When none applies it stays unexplained.
        if (!a.listed)
          cause = "produk";
        else if (!a.customer)
          cause = "nasabah";
        else if (a.written_off)
          cause = "hapus_buku";
        else if (!a.balance)
          cause = "tanpa_baki_debet";
      } else if (a.in_report && line.key == std::string("pyad") && a.kualitas >= 3 && a.laporan == 0) {
        // Reached only for accounts in the report. The report's amount is 0 and the difference is
        // not, so the core holds an amount that the form shows as nil for kualitas 3 or higher.
        cause = "kualitas";
      }
      auto& c = by_cause[cause];
      c.rekening += 1;
      c.nominal += static_cast<double>(d) / 100;
      // Only the sample list stops at kContoh; the count and the amount above cover every account
      // of the cause.
      if (c.contoh.size() < kContoh) c.contoh.push_back(rek);
    }
    rincian.laporan = static_cast<double>(laporan) / 100;
    rincian.core = static_cast<double>(inti) / 100;
    // Taken from the cent totals, so it matches the amounts of the causes added up, apart from the
    // rounding of doubles.
    rincian.selisih = static_cast<double>(laporan - inti) / 100;
    for (const auto& c : kResumeCauses)
      if (auto it = by_cause.find(c.kode); it != by_cause.end()) {
        // The code and its text are filled in here, as the loop above only counts. The entry is
        // then moved out of by_cause, whose keys remain for the test below.
        it->second.kode = c.kode;
        it->second.keterangan = c.keterangan;
        rincian.sebab.push_back(std::move(it->second));
      }
    // True even when amounts differ, as long as each difference has a named cause; an account
    // without one, or a form without rows, makes it false.
    rincian.sesuai = !by_cause.count("tidak_dijelaskan") && !by_cause.count("belum_dihitung");
    out.push_back(std::move(rincian));
  }
  return out;
}

}  // namespace tarvik::service::lapbul
