#include "tools/demobank/shapes.h"

#include <vector>

#include "pkg/errors/format.h"

namespace tarvik::demobank {

Status ConvertCoreToLatin1(database::Executor& db, const std::string& schema) {
  auto tables = db.Query(
      "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_TYPE = 'BASE TABLE' "
      "ORDER BY TABLE_NAME",
      schema);
  if (!tables) return Fail(fmt::Errorf("demobank: tabel %s: %w", schema, tables.error()));
  const std::string qschema = database::Quote(schema);
  // latin1_swedish_ci: the default of the legacy servers these banks run.
  if (auto r = db.Exec("ALTER DATABASE " + qschema + " CHARACTER SET latin1 COLLATE latin1_swedish_ci"); !r)
    return Fail(fmt::Errorf("demobank: %s latin1: %w", schema, r.error()));
  for (const auto& row : *tables) {
    std::string name = row[0].Text();
    auto r = db.Exec("ALTER TABLE " + qschema + "." + database::Quote(name) +
                     " CONVERT TO CHARACTER SET latin1 COLLATE latin1_swedish_ci");
    if (!r) return Fail(fmt::Errorf("demobank: %s.%s latin1: %w", schema, name, r.error()));
  }
  return {};
}

Status DropCkpnDatabase(database::Executor& db, const std::string& main_name) {
  if (auto r = db.Exec("DROP DATABASE IF EXISTS " + database::Quote(main_name + "_ckpn")); !r)
    return Fail(fmt::Errorf("demobank: hapus database CKPN: %w", r.error()));
  return {};
}

Status DropOptionalTables(database::Executor& main) {
  for (const char* t : {"kre_kode_kelompok_debitur", "kre_accru_kyd_cad_restruk", "dep_accru_fee",
                        "kre_data_agunan_trans", "lbi_ref_24_kabupatenkota"}) {
    if (auto r = main.Exec(std::string("DROP TABLE IF EXISTS ") + database::Quote(t)); !r)
      return Fail(fmt::Errorf("demobank: hapus %s: %w", t, r.error()));
  }
  return {};
}

Status MakeFirstGeneration(database::Executor& main, database::Executor& sys, const std::string& main_name,
                           const std::string& holiday) {
  const std::string re = main_name + "_re";
  if (auto r = main.Exec("CREATE DATABASE IF NOT EXISTS " + database::Quote(re) + " CHARACTER SET utf8mb4"); !r)
    return Fail(fmt::Errorf("demobank: %w", r.error()));
  auto six = [](const std::string& day) { return day.substr(2, 2) + day.substr(5, 2) + day.substr(8, 2); };
  // Every day of the daily history becomes its dated table, with every column
  // the history carries: the history is where every part of the demo writes.
  for (const char* base : {"kredit", "tabung", "deposito", "acc"}) {
    const std::string history = database::Qualified(main_name, std::string(base) + "_history");
    // The first generation names the loans' days in arrears its own way.
    std::string renamed;
    auto cols = main.Query(
        "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? AND "
        "COLUMN_NAME IN ('hari_menunggak_pokok', 'hari_menunggak_bunga')",
        main_name, std::string(base) + "_history");
    if (!cols) return Fail(fmt::Errorf("demobank: %s: %w", history, cols.error()));
    for (const auto& c : *cols) {
      const std::string name = c[0].Text();
      renamed += ", " + database::Quote(name) + " AS " + database::Quote("jml_hari_" + name.substr(name.rfind('_') + 1));
    }
    auto days = main.Query("SELECT DISTINCT DATE_FORMAT(tanggal, '%Y-%m-%d') FROM " + history +
                           " WHERE tanggal IS NOT NULL ORDER BY 1");
    if (!days) return Fail(fmt::Errorf("demobank: %s: %w", history, days.error()));
    for (const auto& d : *days) {
      const std::string dated = database::Qualified(re, std::string(base) + "_" + six(d[0].Text()));
      if (auto r = main.Exec("DROP TABLE IF EXISTS " + dated); !r)
        return Fail(fmt::Errorf("demobank: %s: %w", dated, r.error()));
      if (auto r = main.Exec("CREATE TABLE " + dated + " AS SELECT *" + renamed + " FROM " + history +
                                 " WHERE tanggal = ?",
                             d[0].Text());
          !r)
        return Fail(fmt::Errorf("demobank: %s: %w", dated, r.error()));
    }
  }
  // Dated tables kept in the core database (written-off balances, month ends
  // without history) move to the snapshot database.
  auto kept = main.Query(
      "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_TYPE = 'BASE TABLE' AND "
      "TABLE_NAME REGEXP '^(kredit|tabung|deposito|debius|acc|aba)_[0-9]{6}$' ORDER BY TABLE_NAME",
      main_name);
  if (!kept) return Fail(fmt::Errorf("demobank: tabel bertanggal: %w", kept.error()));
  for (const auto& row : *kept) {
    const std::string name = row[0].Text();
    const std::string from = database::Qualified(main_name, name), to = database::Qualified(re, name);
    auto twin = main.QueryRow(
        "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?", re, name);
    if (!twin || !*twin) return Fail(fmt::Sprintf("demobank: %s: katalog tidak terbaca", name));
    std::vector<std::string> steps;
    // A day of the history already has its table, from the same rows.
    if ((**twin)[0].AsInt() == 0)
      steps = {"CREATE TABLE " + to + " LIKE " + from, "INSERT INTO " + to + " SELECT * FROM " + from};
    steps.push_back("DROP TABLE " + from);
    for (const auto& sql : steps)
      if (auto r = main.Exec(sql); !r) return Fail(fmt::Errorf("demobank: %s: %w", name, r.error()));
  }
  // The holiday has no table at all.
  for (const char* base : {"kredit", "tabung", "deposito", "debius", "acc", "aba"}) {
    const std::string dated = database::Qualified(re, std::string(base) + "_" + six(holiday));
    if (auto r = main.Exec("DROP TABLE IF EXISTS " + dated); !r)
      return Fail(fmt::Errorf("demobank: %s: %w", dated, r.error()));
  }
  // Nothing that names the second generation.
  for (const char* t : {"kredit_history", "tabung_history", "deposito_history", "acc_history", "ph_kredit_pyad"}) {
    if (auto r = main.Exec("DROP TABLE IF EXISTS " + database::Qualified(main_name, t)); !r)
      return Fail(fmt::Errorf("demobank: hapus %s: %w", t, r.error()));
  }
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"LBI_VARIAN_PQA", "PQA Gen 1"}, {"SYS_KODE_VARIAN_PQA", ""}, {"OBX_VARIAN_PQA", ""},
           {"LBI_METODE_PERHITUNGAN", "RE Folder"}}) {
    if (auto r = sys.Exec("REPLACE INTO sys_mysysid (KEYNAME, keyvalue) VALUES (?, ?)", key, value); !r)
      return Fail(fmt::Errorf("demobank: parameter %s: %w", key, r.error()));
  }
  return {};
}

}  // namespace tarvik::demobank
