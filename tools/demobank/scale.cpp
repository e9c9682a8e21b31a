#include "tools/demobank/scale.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "pkg/database/column_probe.h"
#include "pkg/errors/format.h"
#include "tools/demobank/table_ddl.h"

namespace tarvik::demobank {
namespace {

using database::Executor;
using database::Qualified;
using database::Quote;

enum class ScaleFamily { kLoan, kSavings, kCustomer };

// Tables whose rows hang on one loan (or its collateral), one savings account
// or deposit, or one customer. The interbank accounts (aba, abp) and the
// templates are the bank's own and stay as they are.
constexpr const char* kLoanTables =
    "^(kredit|kredit_history|kretrans|kre_accru_kyd|kre_accru_kyd_cad_restruk|ph_kredit_pyad|ckpn_detail|kre_agunan|"
    "kre_agunan_relasi|kre_data_agunan_trans|kredit_[0-9]{6}|debius_[0-9]{6})$";
constexpr const char* kSavingsTables =
    "^(tabung|tabung_history|tabtrans|tab_amortisasi_premi|tab_biaya_trans|deposito|deposito_history|deptrans|"
    "dep_accru_fee|dep_history_perpanjangan|tabung_[0-9]{6}|deposito_[0-9]{6})$";
constexpr const char* kCustomerTables = "^(nasabah|slik_pemilik|slik_keuangan)$";

// Columns that hold the key of an account, a collateral or a customer: a copy
// carries the copy's key in each of them.
const std::set<std::string>& ScaleKeyColumns() {
  static const std::set<std::string> keys = {
      "no_rekening",      "nasabah_id",     "agunan_id",          "agunan_id1",
      "no_rekening_slik", "norek_tabungan", "no_rekening_agunan", "norek_dep_agunan",
      "slik_agunan_id",   "agunan_id_slik", "no_cif_slik",        "cif",
  };
  return keys;
}

// Rows copied in one statement at most, so no copy is one huge transaction.
constexpr int64_t kRowsPerStatement = 200000;
// Copies of the transaction numbers the restructuring copy keys on start here,
// above every number the demo's own transactions carry.
constexpr int64_t kCopiedKretransId = 1000000000;

Result<int64_t> ScaleCount(Executor& db, const std::string& sql, const std::vector<database::Param>& args = {}) {
  auto row = db.QueryRowV(sql, args);
  if (!row) return Fail(fmt::Errorf("data skala besar: %w", row.error()));
  if (!*row || (**row)[0].IsNull()) return int64_t{0};
  return (**row)[0].AsInt();
}

struct ScaledTable {
  std::string schema, name;
  ScaleFamily family;
};

Result<std::vector<ScaledTable>> ScaleScaledTables(Executor& db, const std::vector<std::string>& schemas) {
  std::vector<ScaledTable> out;
  for (const auto& schema : schemas) {
    auto rows = db.Query(
        "SELECT TABLE_NAME, LOWER(TABLE_NAME) REGEXP ?, LOWER(TABLE_NAME) REGEXP ?, LOWER(TABLE_NAME) REGEXP ? FROM "
        "information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_TYPE = 'BASE TABLE' ORDER BY TABLE_NAME",
        kLoanTables, kSavingsTables, kCustomerTables, schema);
    if (!rows) return Fail(fmt::Errorf("data skala besar: tabel %s: %w", schema, rows.error()));
    for (const auto& r : *rows) {
      if (r[1].AsInt()) out.push_back({schema, r[0].Text(), ScaleFamily::kLoan});
      if (r[2].AsInt()) out.push_back({schema, r[0].Text(), ScaleFamily::kSavings});
      if (r[3].AsInt()) out.push_back({schema, r[0].Text(), ScaleFamily::kCustomer});
    }
  }
  return out;
}

// Copy `copy` (an SQL expression) of a key; an empty or missing key stays so.
std::string ScaleCopiedKey(const std::string& col, const std::string& suffix) {
  return "IF(COALESCE(x." + col + ", '') = '', x." + col + ", CONCAT(x." + col + ", " + suffix + "))";
}

// Copies the rows of `t` `copies` times (per customer as `copies_table` says, for
// customers), through a work table that holds the original rows, so that a
// later chunk never copies a copy.
Status CopyScaledTable(Executor& db, const ScaledTable& t, int64_t copies, const std::string& main,
                       const std::string& copies_table, int width) {
  auto cols = db.Query(
      "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? AND EXTRA NOT LIKE "
      "'%auto_increment%' AND GENERATION_EXPRESSION IS NULL ORDER BY ORDINAL_POSITION",
      t.schema, t.name);
  if (!cols) return Fail(fmt::Errorf("data skala besar: kolom %s: %w", t.name, cols.error()));
  const std::string suffix = "CONCAT('Z', LPAD(s.seq, " + std::to_string(width) + ", '0'))";
  // A copied loan or savings account without a product the bank lists gets one
  // (the copies in turn), so the copies reach the forms that count only listed
  // products (Forms 06 and 11), as a real bank's accounts do.
  std::string products;
  if (t.schema == main) {
    std::string lower_name = t.name;
    std::transform(lower_name.begin(), lower_name.end(), lower_name.begin(),
                   [](unsigned char ch) { return std::tolower(ch); });
    for (const auto& [table, list] : {std::pair{"kredit", "kre_produk"}, std::pair{"tabung", "tab_produk"}}) {
      if (lower_name != table) continue;
      auto n = ScaleCount(
          db, "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?", {main, list});
      if (!n) return Fail(n.error());
      if (*n == 0) continue;
      auto listed = ScaleCount(db, "SELECT COUNT(*) FROM " + Qualified(main, list));
      if (!listed) return Fail(listed.error());
      if (*listed > 0) products = list;
    }
  }
  std::string names, values;
  bool has_customer = false;
  for (const auto& c : *cols) {
    const std::string name = c[0].Text();
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
    const std::string q = Quote(name);
    std::string v = "x." + q;
    if (ScaleKeyColumns().count(lower)) v = ScaleCopiedKey(q, suffix);
    // A joint account lists its other owners after the first ";".
    if (lower == "joint_account") v = "REGEXP_REPLACE(x." + q + ", '(;[^;]+)', CONCAT('\\\\1', " + suffix + "))";
    if (lower == "kretrans_id") v = "NULL";
    if (lower == "kode_produk" && !products.empty())
      v = "IF(x.demo_same_number = 1 OR EXISTS (SELECT 1 FROM " + Qualified(main, products) +
          " q WHERE q.kode_produk = x." + q + "), x." + q + ", pr.kode_produk)";
    if (lower == "nasabah_id") has_customer = true;
    names += (names.empty() ? "" : ", ") + q;
    values += (values.empty() ? "" : ", ") + v;
  }
  if (names.empty()) return {};
  const std::string target = Qualified(t.schema, t.name);
  const std::string work = Qualified(main, "demo_scale_work");
  if (auto st = Run(db, "DROP TABLE IF EXISTS " + work); !st) return st;
  if (auto st = Run(db, "CREATE TABLE " + work + " AS SELECT " + names + " FROM " + target); !st) return st;
  if (!products.empty()) {
    // An account whose number, cleaned as the regulator's files write it, is
    // another's keeps its product: the small bank holds such pairs of which only
    // one has a product, and both in a form would be one account twice.
    const std::string clean =
        "REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(%s.no_rekening, '-', ''), '.', ''), '/', ''), "
        "' ', ''), ',', '')";
    if (auto st = Run(db, "ALTER TABLE " + work + " ADD COLUMN demo_same_number TINYINT NOT NULL DEFAULT 0"); !st)
      return st;
    if (auto st = Run(db, "UPDATE " + work + " x SET x.demo_same_number = 1 WHERE EXISTS (SELECT 1 FROM " + target +
                              " y WHERE y.no_rekening <> x.no_rekening AND " + fmt::Sprintf(clean, "y") + " = " +
                              fmt::Sprintf(clean, "x") + ")");
        !st)
      return st;
  }
  auto rows = ScaleCount(db, "SELECT COUNT(*) FROM " + work);
  if (!rows) return Fail(rows.error());
  const bool per_customer = t.family == ScaleFamily::kCustomer && has_customer;
  std::string from = " FROM " + work + " x JOIN seq_1_to_" + std::to_string(copies) + " s";
  if (per_customer) from += " JOIN " + Qualified(main, copies_table) + " n ON n.nasabah_id = x.`nasabah_id`";
  if (!products.empty())
    from +=
        " JOIN (SELECT p.kode_produk, ROW_NUMBER() OVER (ORDER BY p.kode_produk) - 1 AS i, COUNT(*) OVER () AS n "
        "FROM " +
        Qualified(main, products) + " p) pr ON pr.i = s.seq % pr.n";
  const int64_t step = std::max<int64_t>(1, kRowsPerStatement / std::max<int64_t>(1, *rows));
  for (int64_t first = 1; *rows > 0 && first <= copies; first += step) {
    std::string sql = "INSERT INTO " + target + " (" + names + ") SELECT " + values + from + " WHERE s.seq BETWEEN " +
                      std::to_string(first) + " AND " + std::to_string(std::min(copies, first + step - 1));
    if (per_customer) sql += " AND s.seq <= n.copies";
    if (auto st = Run(db, sql); !st) return Fail(fmt::Errorf("%s: %w", t.name, st.error()));
  }
  return Run(db, "DROP TABLE " + work);
}

// Copies beside the original, from the accounts wanted and those at `tanggal`.
Result<int64_t> ScaleCopiesOf(Executor& db, int wanted, const std::string& history, const std::string& tanggal) {
  if (wanted <= 0) return int64_t{0};
  auto have =
      ScaleCount(db, "SELECT COUNT(DISTINCT no_rekening) FROM " + Quote(history) + " WHERE tanggal = ?", {tanggal});
  if (!have) return Fail(have.error());
  if (*have == 0) return Fail(fmt::Errorf("data skala besar: %s tanpa rekening pada %s", history, tanggal));
  return std::max<int64_t>(0, std::llround(static_cast<double>(wanted) / static_cast<double>(*have)) - 1);
}

Result<bool> ScaleHasColumn(Executor& db, const std::string& schema, const std::string& table,
                            const std::string& column) {
  auto has = database::ColumnExistsNow(db, schema, table, column);
  if (!has) return Fail(has.error());
  return *has;
}

// Each customer's copies: as many as its accounts' most repeated family; a
// customer who owns no account follows the savings.
Status ScaleCustomerCopies(Executor& db, const std::string& main, const std::string& table, int64_t loans,
                           int64_t savings) {
  const std::string t = Qualified(main, table);
  std::string savings_owner =
      "EXISTS (SELECT 1 FROM tabung a WHERE a.nasabah_id = c.nasabah_id) OR EXISTS (SELECT 1 "
      "FROM deposito a WHERE a.nasabah_id = c.nasabah_id)";
  for (const char* accounts : {"tabung", "deposito"}) {
    auto joint = ScaleHasColumn(db, main, accounts, "joint_account");
    if (!joint) return Fail(joint.error());
    if (*joint)
      savings_owner += std::string(" OR EXISTS (SELECT 1 FROM ") + accounts +
                       " a WHERE a.joint_account LIKE CONCAT('%;', c.nasabah_id, '%'))";
  }
  const std::string loan_owner = "EXISTS (SELECT 1 FROM kredit a WHERE a.nasabah_id = c.nasabah_id)";
  if (auto st = Run(db, "DROP TABLE IF EXISTS " + t); !st) return st;
  if (auto st = Run(db, "CREATE TABLE " + t + " (nasabah_id VARCHAR(40) NOT NULL PRIMARY KEY, copies INT NOT NULL)");
      !st)
    return st;
  return Run(db,
             "INSERT INTO " + t + " (nasabah_id, copies) SELECT c.nasabah_id, GREATEST(IF(" + loan_owner +
                 ", ?, 0), IF(" + savings_owner + " OR NOT (" + loan_owner + "), ?, 0)) FROM nasabah c",
             {loans, savings});
}

}  // namespace

Result<ScaleCopies> AddScale(Executor& main, const ScaleOptions& o) {
  auto current = main.QueryRow("SELECT DATABASE()");
  if (!current || !*current || (**current)[0].IsNull()) return Fail("data skala besar: koneksi tanpa database utama");
  const std::string schema = (**current)[0].Text();
  auto loans = ScaleCopiesOf(main, o.loans, "kredit_history", o.tanggal);
  if (!loans) return Fail(loans.error());
  auto savings = ScaleCopiesOf(main, o.savings, "tabung_history", o.tanggal);
  if (!savings) return Fail(savings.error());
  ScaleCopies out{static_cast<int>(*loans), static_cast<int>(*savings)};
  const int64_t most = std::max(*loans, *savings);
  if (most == 0) return out;
  const int width = static_cast<int>(std::to_string(most).size());

  std::vector<std::string> schemas = {schema};
  for (const std::string& other : {schema + "_re", schema + "_ckpn"}) {
    auto n = ScaleCount(main, "SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?", {other});
    if (!n) return Fail(n.error());
    if (*n) schemas.push_back(other);
  }
  auto tables = ScaleScaledTables(main, schemas);
  if (!tables) return Fail(tables.error());

  const std::string copies_table = "demo_scale_copies";
  if (auto st = ScaleCustomerCopies(main, schema, copies_table, *loans, *savings); !st) return Fail(st.error());
  for (const auto& t : *tables) {
    const int64_t n = t.family == ScaleFamily::kLoan ? *loans : t.family == ScaleFamily::kSavings ? *savings : most;
    if (n == 0) continue;
    if (auto st = CopyScaledTable(main, t, n, schema, copies_table, width); !st) return Fail(st.error());
  }
  // The copied transactions get numbers of their own, as the core system gives each.
  auto kretrans = ScaleHasColumn(main, schema, "kretrans", "kretrans_id");
  if (!kretrans) return Fail(kretrans.error());
  if (*kretrans) {
    if (auto st = Run(main, "UPDATE kretrans SET kretrans_id = ? + id WHERE kretrans_id IS NULL", {kCopiedKretransId});
        !st)
      return Fail(st.error());
  }
  if (auto st = Run(main, "DROP TABLE " + Qualified(schema, copies_table)); !st) return Fail(st.error());
  return out;
}

}  // namespace tarvik::demobank
