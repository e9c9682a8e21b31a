/*
 * Builds the SQL texts that read customers, liabilities and savings from the core database, and
 * cleans text values. The core's columns differ between installations, so the builders ask
 * DbColumnHelper which ones exist and put a literal or another column in place of the absent ones,
 * under a fixed alias. Gen 1 statements read balance tables with the date in their name, Gen 2
 * statements read history tables filtered by a date column, and both go through the same private
 * builders. Nothing here runs the finished statements; only the schema probes query the database.
 */
#include "internal/service/scv/query_generator.h"

#include <mutex>

#include "internal/service/report/table_access.h"
#include "internal/service/sys_param_service.h"
#include "pkg/database/column_probe.h"
#include "pkg/database/table_names.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::service::scv {
namespace {

// Keeps the bytes that keep accepts, in their order. The cast to unsigned char gives bytes above
// 127 as positive values, whatever the sign of char.
template <class Keep>
std::string Filter(std::string_view s, Keep keep) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (keep(static_cast<unsigned char>(c))) out += c;
  return out;
}

// Plain ASCII ranges, independent of the locale: each byte of a multi-byte UTF-8 letter fails the
// test, so CleanText turns "José" into "Jos".
bool IsAlnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string S(std::string_view v) { return std::string(v); }

}  // namespace

std::string CleanText(std::string_view s) {
  return Filter(s, [](unsigned char c) {
    return IsAlnum(c) || c == ' ' || c == ',' || c == '.' || c == '-' || c == '\'' || c == '/' || c == '(' || c == ')';
  });
}
// Keeps the digits and drops the rest: "12-34a" gives "1234".
std::string NonDigit(std::string_view s) {
  return Filter(s, [](unsigned char c) { return c >= '0' && c <= '9'; });
}
// Keeps letters and digits: "AB-12/3" gives "AB123".
std::string NonAlnum(std::string_view s) { return Filter(s, IsAlnum); }

void DbColumnHelper::SetDB(database::Handle db) {
  std::unique_lock lock(mu_);
  db_ = std::move(db);
  // The answers describe the schema behind the former connection, so they go together with it.
  cache_.clear();
}

// Returned by value, so callers query without holding mu_.
database::Handle DbColumnHelper::Handle() const {
  std::shared_lock lock(mu_);
  return db_;
}

// Returns found_prefix and the column name the statement finds, or def when it finds none. Both
// outcomes are cached under key, so an absent column is not asked for again until SetDB. The
// statement must take the schema and the table as its two parameters, in that order.
std::string DbColumnHelper::Probe(const std::string& key, const std::string& sql, std::string_view schema,
                                  std::string_view table, const std::string& found_prefix, const std::string& def) {
  {
    // The lock ends with this block because Handle takes mu_ again below, and a thread may not
    // lock a shared_mutex it already holds.
    std::shared_lock lock(mu_);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  }
  auto db = Handle();
  if (!db) return def;
  std::string answer = def;
  {
    database::ExpectFailures probe;  // an unreadable schema means "absent"
    const std::string spelled = database::TableName(schema, table);
    auto r = db->QueryRow(sql, S(schema), spelled);
    // A probe that failed (a stopped job, a lost connection) is not kept: the next run asks again.
    if (!r) return def;
    if (*r) {
      std::string name = text::Trim((**r)[0].Text());
      if (!name.empty()) answer = found_prefix + name;
    }
  }
  // Two threads that missed the cache together may both get here; for the same key and schema they
  // store the same answer.
  std::unique_lock lock(mu_);
  cache_[key] = answer;
  return answer;
}

// The result is pasted into a SELECT list, so def must be a SQL expression: "'0'" with its quotes,
// or "NULL". The alias goes only before a column that exists: jenis_debitur with alias c gives
// c.jenis_debitur, while def comes back as it is and must carry any alias itself.
std::string DbColumnHelper::GetColumnNameOrDefault(std::string_view schema, std::string_view table,
                                                   std::string_view column, std::string_view def,
                                                   std::string_view alias) {
  auto db = Handle();
  if (!db || !database::ColumnExists(*db, schema, table, column)) return S(def);
  return (alias.empty() ? "" : S(alias) + ".") + S(column);
}

// The "t." prefix fits the alias SimpananQuery gives the core's account table; the default is an
// empty SQL string literal.
std::string DbColumnHelper::GetJointAccountColumnName(std::string_view schema, std::string_view table) {
  return Probe("joint." + S(schema) + "." + S(table),
               "SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? "
               "AND COLUMN_NAME IN ('joint_account', 'join_account') LIMIT 1",
               schema, table, "t.", "''");
}

std::string DbColumnHelper::GetSaldoBlokirColumnName(std::string_view schema, std::string_view table,
                                                     std::string_view alias) {
  if (!Handle()) return "0";
  // The first name that exists wins. The empty default is only the mark for "absent" and never
  // reaches the SQL; the "0" below does, and stays valid inside ROUND and a comparison.
  for (const char* c : {"saldo_blokir", "nominal_blokir"}) {
    auto a = GetColumnNameOrDefault(schema, table, c, "", alias);
    if (!a.empty()) return a;
  }
  return "0";
}

std::string DbColumnHelper::GetGolDebiturColumnName(std::string_view schema, std::string_view table,
                                                    std::string_view alias) {
  if (!Handle()) return "''";
  // Tried in this order with an empty string as the mark for "absent"; a table with none of them
  // gets the literal '' as its column.
  for (const char* c : {"gol_debitur", "slik_kode_gol_debitur", "kode_gol_debitur"}) {
    auto a = GetColumnNameOrDefault(schema, table, c, "", alias);
    if (!a.empty()) return a;
  }
  return "''";
}

// The settings can only answer yes: "PQA Gen 2" in one of them is enough, while any other text
// leaves the decision to the tables. There, one of the three found in the main database suffices,
// and a count that could not be read means no.
bool IsPQAGen2(const database::Handle& db, std::string_view main, ::tarvik::scv::SysConfigGetter* cfg) {
  if (cfg) {
    for (const char* k : {"LBI_VARIAN_PQA", "SYS_KODE_VARIAN_PQA", "OBX_VARIAN_PQA"}) {
      std::string v = text::ToLower(text::Trim(cfg->Get(k)));
      if (v.find("gen 2") != std::string::npos || v.find("gen2") != std::string::npos) return true;
    }
  }
  if (!db || main.empty()) return false;
  database::ExpectFailures probe;
  auto r =
      db->QueryRow("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = ? AND table_name IN (?, ?, ?)",
                   S(main), database::TableName(main, "ph_kredit_pyad"), database::TableName(main, "tabung_history"),
                   database::TableName(main, "kredit_history"));
  return r && *r && (**r)[0].AsInt() > 0;
}

// On unless the setting reads "tidak" in any letter case; without a configuration it is on as
// well. When on, the loan statements keep only accounts whose channelling code is empty, NULL or
// '000'.
bool QueryGenerator::Channeling() {
  std::string v = cfg_ ? cfg_->Get("SCV_USE_REK_CHANNELING") : "";
  return text::ToLower(v) != "tidak";
}

// Ends in a comma, so kNasabahTail must follow directly. Columns a core may lack are given fixed
// aliases, so the rows have the same shape for every core.
std::string QueryGenerator::NasabahSelectGen1(std::string_view m) {
  auto& h = *helper_;
  std::string sql = "SELECT DISTINCT\n  c.nasabah_id,\n  c.nasabah_id AS no_cif_slik,\n  c.nama_nasabah,\n  ";
  sql += h.GetColumnNameOrDefault(m, "nasabah", "jenis_debitur", "'0'", "c") + " AS jenis_debitur,\n  c.no_id,\n  ";
  sql +=
      h.GetColumnNameOrDefault(m, "nasabah", "no_id_badan_hukum_usaha", "''", "c") + " AS no_id_badan_hukum_usaha,\n  ";
  sql += h.GetColumnNameOrDefault(m, "nasabah", "nama_lengkap_pemegang_usaha", "NULL", "c") +
         " AS nama_lengkap_pemegang_kuasa,\n  ";
  sql += h.GetColumnNameOrDefault(m, "nasabah", "jenis_id_pemegang_usaha", "NULL", "c") +
         " AS jenis_id_pemegang_kuasa,\n  ";
  sql += h.GetColumnNameOrDefault(m, "nasabah", "no_id_pemegang_usaha", "NULL", "c") + " AS no_id_pemegang_kuasa,\n";
  return sql;
}

namespace {
// Closes the column list that both customer statements open; a FROM must follow. A NULL or zero
// birth date becomes 1900-01-01. The telephone is hp when filled, else area code and number
// joined: an empty hp with '021' and '1234' gives '0211234', and a NULL in either part makes
// CONCAT NULL, hence ''.
const char* kNasabahTail =
    "  c.nama_ibu_kandung,\n"
    "  CASE WHEN c.tgllahir IS NULL OR c.tgllahir = '0000-00-00' THEN '1900-01-01' "
    "ELSE DATE_FORMAT(c.tgllahir, '%Y-%m-%d') END AS tgllahir,\n"
    "  c.alamat,\n  c.kota_kab,\n"
    "  IFNULL(IF(c.hp <> '', c.hp, CONCAT(c.kode_area, c.telpon)), '') AS telepon,\n"
    "  c.kode_kantor\n";
}

// Gives four statements: loans with an outstanding balance, loans with a saldo_debius, savings and
// deposits. With gen2 the balances come from the history tables in m and s is not used; otherwise
// from tables in s with d as suffix, so d 240131 reads kredit_240131.
std::vector<std::string> QueryGenerator::NasabahHolders(std::string_view m, std::string_view s, std::string_view d,
                                                        bool gen2) {
  // A whole WHERE clause, so it must come last in the loan statements, after the date condition,
  // which still belongs to the JOIN's ON.
  std::string ch =
      Channeling() ? "  WHERE (k.KODE_chanelling='' or k.KODE_chanelling is null or k.KODE_chanelling='000')" : "";
  std::string M(m), D(d);
  auto bal = [&](const std::string& g1table, const std::string& g2table) {
    return gen2 ? database::Qualified(M, g2table) : database::Qualified(s, g1table + "_" + D);
  };
  // Has to name the same balance table as bal does for that statement, since the account
  // comparison is built for that pair of tables.
  auto key = [&](const char* core, const std::string& g1table, const std::string& g2table, const char* alias) {
    return CoreAccount(m, core, gen2 ? m : s, gen2 ? g2table : g1table + "_" + D, std::string(alias) + ".no_rekening");
  };
  // A history table holds an account once per date; without this condition a balance on any other
  // day would count as a holding.
  auto date = [&](const char* alias) { return gen2 ? fmt::Sprintf(" AND %s.tanggal='%s'", alias, D) : std::string(); };
  // The holders' keys as the accounts write them, a key once per holding: no
  // join to the customers and no DISTINCT, whose temporary tables outgrow
  // memory at bank size, nor an IN over a UNION, which runs per customer and
  // scans the accounts each time unless they are indexed by customer. The
  // task matches the keys to the customers itself. One statement per kind of
  // holding, so that the task reads them side by side.
  return {
      "SELECT k.nasabah_id FROM " + database::Qualified(M, "kredit") + " k JOIN " + bal("kredit", "kredit_history") +
          " kt ON k.no_rekening = " + key("kredit", "kredit", "kredit_history", "kt") + " AND kt.baki_debet > 0" +
          date("kt") + ch,
      "SELECT k.nasabah_id FROM " + database::Qualified(M, "kredit") + " k JOIN " + bal("debius", "kredit_history") +
          " dt ON k.no_rekening = " + key("kredit", "debius", "kredit_history", "dt") + " AND dt.saldo_debius > 0" +
          date("dt") + ch,
      "SELECT t.nasabah_id FROM " + database::Qualified(M, "tabung") + " t JOIN " + bal("tabung", "tabung_history") +
          " tt ON t.no_rekening = " + key("tabung", "tabung", "tabung_history", "tt") + " AND tt.saldo_akhir > 0" +
          date("tt"),
      "SELECT d.nasabah_id FROM " + database::Qualified(M, "deposito") + " d JOIN " +
          bal("deposito", "deposito_history") + " det ON d.no_rekening = " +
          key("deposito", "deposito", "deposito_history", "det") + " AND det.saldo_akhir > 0" + date("det")};
}

std::string QueryGenerator::BuildGen1QueryNasabah(std::string_view m) {
  return NasabahSelectGen1(m) + kNasabahTail + NasabahFrom(m);
}

std::vector<std::string> QueryGenerator::BuildGen1QueryNasabahHolders(std::string_view m, std::string_view s,
                                                                      std::string_view d6) {
  return NasabahHolders(m, s, d6, false);
}

// Here the date is compared with the tanggal column, so it comes in the column's own form, not as
// a table suffix.
std::vector<std::string> QueryGenerator::BuildGen2QueryNasabahHolders(std::string_view m, std::string_view s,
                                                                      std::string_view d10) {
  return NasabahHolders(m, s, d10, true);
}

// Differs from the Gen 1 list in having gol_debitur and no DISTINCT, and in its column order: a
// reader that serves both must go by column name, not by position.
std::string QueryGenerator::BuildGen2QueryNasabah(std::string_view m) {
  auto& h = *helper_;
  std::string sql = "SELECT\n  c.nasabah_id,\n  ";
  sql +=
      h.GetColumnNameOrDefault(m, "nasabah", "no_id_badan_hukum_usaha", "''", "c") + " AS no_id_badan_hukum_usaha,\n  ";
  sql += h.GetColumnNameOrDefault(m, "nasabah", "nama_lengkap_pemegang_usaha", "NULL", "c") +
         " AS nama_lengkap_pemegang_kuasa,\n  ";
  sql += h.GetColumnNameOrDefault(m, "nasabah", "jenis_id_pemegang_usaha", "NULL", "c") +
         " AS jenis_id_pemegang_kuasa,\n  ";
  sql += h.GetColumnNameOrDefault(m, "nasabah", "no_id_pemegang_usaha", "NULL", "c") + " AS no_id_pemegang_kuasa,\n";
  sql += "  c.nasabah_id AS no_cif_slik,\n  c.nama_nasabah,\n  ";
  sql += h.GetColumnNameOrDefault(m, "nasabah", "jenis_debitur", "'0'", "c") + " AS jenis_debitur,\n  c.no_id,\n  ";
  sql += h.GetGolDebiturColumnName(m, "nasabah", "c") + " AS gol_debitur,\n";
  return sql + kNasabahTail + NasabahFrom(m);
}

std::string QueryGenerator::BuildQueryNasabahKeys(std::string_view m) {
  return "SELECT c.nasabah_id FROM " + database::Qualified(S(m), "nasabah") + " c";
}

// Writes one placeholder per key, so 3 keys give IN (?,?,?), and the caller binds exactly that
// many values. At least one key is needed: MySQL does not accept an empty IN list.
std::string QueryGenerator::BuildQueryNasabahKeysOf(std::string_view m, size_t keys) {
  std::string sql = "SELECT c.nasabah_id FROM " + database::Qualified(S(m), "nasabah") + " c WHERE c.nasabah_id IN (";
  for (size_t i = 0; i < keys; ++i) sql += i ? ",?" : "?";
  return sql + ")";
}

// Sorted by customer key, so the rows come in the same order whatever plan the server picks.
std::string QueryGenerator::NasabahFrom(std::string_view m) {
  return "FROM " + database::Qualified(S(m), "nasabah") + " c\nORDER BY c.nasabah_id";
}

// Joins two halves with UNION ALL: accounts with a baki_debet, and accounts with a saldo_debius,
// which get kolektibilitas 'H', the whole balance as principal arrears and no interest arrears.
// The union matches columns by position, so a column added to one half must be added to the other
// at the same place. An account with both balances above zero appears in both.
std::string QueryGenerator::KewajibanQuery(std::string_view m, std::string_view bal_db, std::string_view bal_table,
                                           std::string_view wo_db, std::string_view wo_table, std::string_view d10) {
  auto& h = *helper_;
  std::string M(m);
  // The default carries the alias itself: a core without no_rekening_slik reports its ordinary
  // account number there.
  std::string rek_slik = h.GetColumnNameOrDefault(m, "kredit", "no_rekening_slik", "b.no_rekening", "b");
  // Looked for in the balance table (a), not in the core's loan table; its default is the same '8'
  // the second half always gives.
  std::string agunan = h.GetColumnNameOrDefault(bal_db, bal_table, "jenis_agunan", "'8'", "a");
  std::string ch =
      Channeling() ? " AND (b.KODE_chanelling='' OR b.KODE_chanelling IS NULL OR b.KODE_chanelling='000')" : "";
  // An empty d10 means the table's name already fixes the date, as in Gen 1, and no condition is
  // added.
  std::string date = d10.empty() ? "" : " AND a.tanggal = '" + S(d10) + "'";
  // Inner joins: a balance row without its loan or its customer in the core drops out. Here the
  // channelling condition is part of the ON clause, hence its AND form.
  auto sources = [&](std::string_view db, std::string_view table) {
    return "FROM " + database::Qualified(db, table) + " a\nJOIN " + database::Qualified(M, "kredit") +
           " b ON b.no_rekening = " + CoreAccount(m, "kredit", db, table, "a.no_rekening") + ch + "\nJOIN " +
           database::Qualified(M, "nasabah") + " c ON b.nasabah_id = c.nasabah_id\n";
  };
  std::string sql = "SELECT\n  c.nasabah_id,\n  c.nasabah_id AS no_cif_slik,\n  " + rek_slik +
                    " AS no_rekening_slik,\n  b.no_rekening,\n  a.my_kolek_number AS kolektibilitas,\n"
                    "  ROUND(b.jml_pinjaman) AS jml_pinjaman,\n  ROUND(a.baki_debet) AS baki_debet,\n"
                    "  IF(a.tunggakan_pokok < 0, 0, ROUND(a.tunggakan_pokok)) AS tunggakan_pokok,\n"
                    "  IF(a.tunggakan_bunga < 0, 0, ROUND(a.tunggakan_bunga)) AS tunggakan_bunga,\n  " +
                    agunan + " AS jenis_agunan,\n  b.tgl_realisasi,\n  b.tgl_jatuh_tempo,\n  b.kode_kantor\n" +
                    sources(bal_db, bal_table) + "WHERE a.baki_debet > 0" + date + "\nUNION ALL\n";
  sql += "SELECT\n  c.nasabah_id,\n  c.nasabah_id AS no_cif_slik,\n  " + rek_slik +
         " AS no_rekening_slik,\n  b.no_rekening,\n  'H' AS kolektibilitas,\n"
         "  ROUND(b.jml_pinjaman) AS jml_pinjaman,\n  ROUND(a.saldo_debius) AS baki_debet,\n"
         "  ROUND(a.saldo_debius) AS tunggakan_pokok,\n  0 AS tunggakan_bunga,\n  '8' AS jenis_agunan,\n"
         "  b.tgl_realisasi,\n  b.tgl_jatuh_tempo,\n  b.kode_kantor\n" +
         sources(wo_db, wo_table) + "WHERE a.saldo_debius > 0" + date;
  return sql;
}

std::string QueryGenerator::BuildGen1QueryKewajiban(std::string_view m, std::string_view s, std::string_view table,
                                                    std::string_view d6, std::string_view) {
  // The saldo_debius half reads its own dated table, so d6 240131 gives debius_240131; the caller
  // chooses the table for the first half.
  return KewajibanQuery(m, s, table, s, "debius_" + S(d6), "");
}

std::string QueryGenerator::BuildGen2QueryKewajiban(std::string_view m, std::string_view s, std::string_view table,
                                                    std::string_view d10, std::string_view) {
  // Both halves read the one history table, told apart by which balance column is above zero.
  return KewajibanQuery(m, s, table, s, table, d10);
}

// Returns either two statements, to be read in the order given, or one that unites them; the rows
// come savings first both ways. Both halves must keep the same columns in the same order for the
// united form.
std::vector<std::string> QueryGenerator::SimpananQuery(std::string_view m, std::string_view bal_db,
                                                       std::string_view tab_table, std::string_view dep_table,
                                                       std::string_view d10) {
  auto& h = *helper_;
  std::string M(m);
  std::string blokir = h.GetSaldoBlokirColumnName(m, "tabung", "t");
  std::string date = d10.empty() ? "" : " AND h.tanggal = '" + S(d10) + "'";
  auto half = [&](bool tab) {
    // The newline ends the SQL comment; without it the SELECT would be part of the comment.
    std::string sql = tab ? "-- TABUNGAN\n" : "-- DEPOSITO\n";
    sql += "SELECT\n  " + h.GetJointAccountColumnName(m, tab ? "tabung" : "deposito") + " AS joint_account,\n";
    sql += "  t.nasabah_id,\n  n.nasabah_id AS no_cif_slik,\n";
    sql += tab ? "  'TAB' AS jenis_simpanan,\n" : "  'DEP' AS jenis_simpanan,\n";
    sql += "  t.no_rekening,\n";
    // Only savings of kode_jenis '10' get 'S'; other savings and all deposits get 'B'. A deposit's
    // start date takes the savings column's name, tgl_register.
    sql += tab ? "  IF(t.kode_jenis = '10', 'S', 'B') AS status_dana,\n  t.tgl_register,\n"
               : "  'B' AS status_dana,\n  t.tgl_mulai AS tgl_register,\n";
    sql +=
        "  '1' AS jenis_tingkat_bunga,\n  t.suku_bunga,\n  0 AS cashback,\n  0 AS tingkat_bunga_lps,\n"
        "  '1' AS kategori_tingkat_bunga,\n  ROUND(h.saldo_akhir) AS saldo_akhir,\n";
    // Without a blocked-balance column blokir is "0", which gives ROUND(0) and an empty reason.
    sql += tab ? "  ROUND(" + blokir + ") AS saldo_blokir,\n  IF(" + blokir + " > 0, '99', '') AS alasan_blokir,\n"
               : "  0 AS saldo_blokir,\n  '' AS alasan_blokir,\n";
    sql += "  0 AS bunga_accrual,\n  0 AS tgl_accrual,\n";
    // A savings account without a due date gives '' instead of NULL; a deposit's value is passed
    // on as it is.
    sql += tab ? "  IFNULL(t.tgl_jt, '') AS tgl_jt,\n" : "  t.tgl_jt,\n";
    sql += "  t.kode_kantor\nFROM " + database::Qualified(M, tab ? "tabung" : "deposito") + " t\n";
    sql += "JOIN " + database::Qualified(M, "nasabah") + " n ON t.nasabah_id = n.nasabah_id\n";
    // The date condition follows in the ON clause, so in Gen 2 each account meets only its history
    // row of that day.
    sql += "JOIN " + database::Qualified(bal_db, tab ? tab_table : dep_table) + " h ON t.no_rekening = " +
           CoreAccount(m, tab ? "tabung" : "deposito", bal_db, tab ? tab_table : dep_table, "h.no_rekening") + date +
           "\n";
    sql += "WHERE h.saldo_akhir > 0\n";
    return sql;
  };
  // In a stated order: the rows are numbered as read, and the server's plan
  // (which can change with its statistics) would otherwise choose it. Savings
  // before deposits, each by account: read apart, each half comes in the order
  // of its account key's index from the first row on, where the union is
  // materialised and sorted whole (on disk at bank size) before the first row.
  // Apart only while both account columns sort alike; otherwise the union's
  // own collation orders them.
  auto db = helper_ ? helper_->Handle() : nullptr;
  // Without a connection the collations cannot be compared, so the united form is used then too.
  if (db && report::SameCollation(*db, {M, "tabung"}, "no_rekening", {M, "deposito"}, "no_rekening"))
    return {half(true) + "ORDER BY t.no_rekening", half(false) + "ORDER BY t.no_rekening"};
  // Descending puts 'TAB' before 'DEP', the order the two separate statements give.
  return {"SELECT u.* FROM (\n" + half(true) + "UNION ALL\n" + half(false) +
          ") u\nORDER BY u.jenis_simpanan DESC, u.no_rekening"};
}

std::vector<std::string> QueryGenerator::BuildGen1QuerySimpanan(std::string_view m, std::string_view s,
                                                                std::string_view d6, std::string_view) {
  return SimpananQuery(m, s, "tabung_" + S(d6), "deposito_" + S(d6), "");
}

std::vector<std::string> QueryGenerator::BuildGen2QuerySimpanan(std::string_view m, std::string_view d10,
                                                                std::string_view) {
  // The history tables lie in the core database itself, so m is passed for both.
  return SimpananQuery(m, m, "tabung_history", "deposito_history", d10);
}

// Gives expr in the form to compare with the core table's no_rekening; without a connection there
// is nothing to ask about the columns, and expr stays as it is. The core side goes first and the
// table expr comes from second.
std::string QueryGenerator::CoreAccount(std::string_view m, std::string_view core_table, std::string_view other_db,
                                        std::string_view other_table, const std::string& expr) {
  auto db = helper_ ? helper_->Handle() : nullptr;
  if (!db) return expr;
  return report::InKeySetOf(*db, {S(m), S(core_table)}, "no_rekening", {S(other_db), S(other_table)}, "no_rekening",
                            expr);
}

// Finds owners of joint accounts who have no row yet in the customer result table, and reads them
// from the core with the Gen 1 columns. The LEFT JOIN with IS NULL keeps the unmatched owners and
// DISTINCT takes each once: owners A, A and B with B already present leave one A. An owner the
// core does not know gives no row. The text x is the prefix of both result tables' names.
std::string QueryGenerator::BuildQueryCheckJoint(std::string_view m, std::string_view p, std::string_view x) {
  std::string P(p), X(x);
  // A core in another character set (latin1) is compared in its own, so the
  // customer's key index still finds each missing owner.
  std::string key = "missing_cif.cif";
  if (auto db = helper_ ? helper_->Handle() : nullptr)
    key = report::InKeySet(*db, {S(m), "nasabah"}, "nasabah_id", key);
  return NasabahSelectGen1(m) + kNasabahTail + "FROM " + database::Qualified(S(m), "nasabah") +
         " c\nJOIN (SELECT DISTINCT j.cif FROM " + database::Qualified(P, X + "_scv_simpanan_joint") + " j LEFT JOIN " +
         database::Qualified(P, X + "_scv_nasabah") +
         " n ON j.cif = n.cif WHERE n.cif IS NULL"
         ") missing_cif ON c.nasabah_id = " +
         key;
}

}  // namespace tarvik::service::scv
