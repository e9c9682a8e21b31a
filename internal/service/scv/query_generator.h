// The SCV core-banking statements for both generations of the PQA schema, the
// cached optional-column probes they rely on, and the text cleaning the SCV
// computations share.
#pragma once

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/database/database.h"

namespace tarvik::scv {
class SysConfigGetter;
}

namespace tarvik::service::scv {

// Keeps A-Z a-z 0-9 blank , . - ' / ( ); everything else goes.
std::string CleanText(std::string_view s);
// Keeps the digits only.
std::string NonDigit(std::string_view s);
// Keeps ASCII letters and digits only.
std::string NonAlnum(std::string_view s);

// Whether an optional column exists (database::ColumnExists; the joint-account
// pair remembered per handle): one statement text then serves installations
// whose tables differ. Safe for concurrent use.
class DbColumnHelper {
 public:
  explicit DbColumnHelper(database::Handle db) : db_(std::move(db)) {}
  // A new handle forgets every remembered answer.
  void SetDB(database::Handle db);

  // "alias.column" (the column alone without alias) when present, else `def`.
  std::string GetColumnNameOrDefault(std::string_view schema, std::string_view table, std::string_view column,
                                     std::string_view def, std::string_view alias);
  // "t.joint_account" / "t.join_account" when either exists, else "''".
  std::string GetJointAccountColumnName(std::string_view schema, std::string_view table);
  // saldo_blokir, then nominal_blokir; "0" when neither.
  std::string GetSaldoBlokirColumnName(std::string_view schema, std::string_view table, std::string_view alias);
  // gol_debitur, slik_kode_gol_debitur, kode_gol_debitur; "''" when none.
  std::string GetGolDebiturColumnName(std::string_view schema, std::string_view table, std::string_view alias);

  // The handle the probes read through (none before SetDB).
  database::Handle Handle() const;

 private:
  // The first column the catalogue statement `sql` finds (bound: schema, table),
  // kept under `key`; single columns go through database::ColumnExists.
  std::string Probe(const std::string& key, const std::string& sql, std::string_view schema, std::string_view table,
                    const std::string& found_prefix, const std::string& def);

  mutable std::shared_mutex mu_;
  database::Handle db_;
  std::map<std::string, std::string> cache_;
};

// True for the second (daily history) generation: a variant parameter naming
// "gen 2"/"gen2", else a history table in `main`. Never fails.
bool IsPQAGen2(const database::Handle& db, std::string_view main, ::tarvik::scv::SysConfigGetter* cfg);

// Builds the statements; never fails (the database refuses what it lacks).
class QueryGenerator {
 public:
  QueryGenerator(std::shared_ptr<DbColumnHelper> helper, std::shared_ptr<::tarvik::scv::SysConfigGetter> cfg)
      : helper_(std::move(helper)), cfg_(std::move(cfg)) {}

  void SetDB(database::Handle db) {
    if (helper_) helper_->SetDB(std::move(db));
  }
  ::tarvik::scv::SysConfigGetter* Config() const { return cfg_.get(); }

  // m: core-banking db, s: snapshot db, d6: YYMMDD, d10: YYYY-MM-DD.
  // DN: the keys of the customers holding a loan, a written-off loan, savings
  // or a time deposit at the period end as the accounts write them (a key once
  // per holding, one statement per kind of holding); the customers' keys; the customers' keys equal (as the table
  // compares) to `keys` bound values; every customer in key order.
  std::vector<std::string> BuildGen1QueryNasabahHolders(std::string_view m, std::string_view s, std::string_view d6);
  std::vector<std::string> BuildGen2QueryNasabahHolders(std::string_view m, std::string_view s, std::string_view d10);
  std::string BuildQueryNasabahKeys(std::string_view m);
  std::string BuildQueryNasabahKeysOf(std::string_view m, size_t keys);
  std::string BuildGen1QueryNasabah(std::string_view m);
  std::string BuildGen2QueryNasabah(std::string_view m);
  std::string BuildGen1QueryKewajiban(std::string_view m, std::string_view s, std::string_view table,
                                      std::string_view d6, std::string_view kantor);
  std::string BuildGen2QueryKewajiban(std::string_view m, std::string_view s, std::string_view table,
                                      std::string_view d10, std::string_view kantor);
  // DS: the savings and time deposits with a balance, savings first, each by
  // account, in one statement or two read one after the other.
  std::vector<std::string> BuildGen1QuerySimpanan(std::string_view m, std::string_view s, std::string_view d6,
                                                  std::string_view kantor);
  std::vector<std::string> BuildGen2QuerySimpanan(std::string_view m, std::string_view d10, std::string_view kantor);
  // Core-banking records of the report's joint owners missing from its customers.
  std::string BuildQueryCheckJoint(std::string_view m, std::string_view pelaporan, std::string_view prefix);

 private:
  bool Channeling();
  std::string NasabahSelectGen1(std::string_view m);
  std::vector<std::string> NasabahHolders(std::string_view m, std::string_view s, std::string_view suffix, bool gen2);
  std::string NasabahFrom(std::string_view m);
  std::string KewajibanQuery(std::string_view m, std::string_view bal_db, std::string_view bal_table,
                             std::string_view wo_db, std::string_view wo_table, std::string_view d10);
  std::vector<std::string> SimpananQuery(std::string_view m, std::string_view bal_db, std::string_view tab_table,
                                         std::string_view dep_table, std::string_view d10);
  // `expr` (column `other_column` of other_db.other_table, a balance snapshot)
  // as compared with core table m.core_table's `no_rekening`: in the core's
  // collation when the two differ (report::InKeySetOf).
  std::string CoreAccount(std::string_view m, std::string_view core_table, std::string_view other_db,
                          std::string_view other_table, const std::string& expr);

  std::shared_ptr<DbColumnHelper> helper_;
  std::shared_ptr<::tarvik::scv::SysConfigGetter> cfg_;
};

}  // namespace tarvik::service::scv
