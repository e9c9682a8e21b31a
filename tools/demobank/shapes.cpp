/*
 * Reshapes an already filled demo bank with SQL, from dropping optional parts to rebuilding the
 * daily history as one table per day or giving core tables each other's columns. No changing state
 * is kept between calls; the larger functions ask information_schema what is there. In the rebuild
 * the order carries the meaning: sources are read, their copies are made, and only then are they
 * dropped. Errors return at once, with no rollback of the steps already done.
 */
#include "tools/demobank/shapes.h"

#include <map>
#include <set>
#include <vector>

#include "pkg/errors/format.h"
#include "tools/demobank/shape_collation.h"

namespace tarvik::demobank {

// latin1_swedish_ci: the default of the legacy servers these banks run.
Status ConvertCoreToLatin1(database::Executor& db, const std::string& schema) {
  return ConvertCoreCollation(db, schema, "latin1", "latin1_swedish_ci");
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

// Daily history, write-offs and the interest journal are turned into first-generation form while
// their tables still exist; then dated tables are moved, the holiday is taken out and the
// histories are dropped. The settings in `sys` change only when the data is in place. A second run
// needs the histories filled again, because reading the days of a dropped table fails.
Status MakeFirstGeneration(database::Executor& main, database::Executor& sys, const std::string& main_name,
                           const std::string& holiday) {
  const std::string re = main_name + "_re";
  if (auto r = main.Exec("CREATE DATABASE IF NOT EXISTS " + database::Quote(re) + " CHARACTER SET utf8mb4"); !r)
    return Fail(fmt::Errorf("demobank: %w", r.error()));
  // Cuts YYYY-MM-DD by position: 2024-01-31 gives 240131. `holiday` goes through it too and must
  // have the same form.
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
      // Only the part after the last underscore is kept: hari_menunggak_pokok is also offered as
      // jml_hari_pokok. The old column stays, since SELECT * still brings it, and a history
      // without these columns adds nothing.
      renamed +=
          ", " + database::Quote(name) + " AS " + database::Quote("jml_hari_" + name.substr(name.rfind('_') + 1));
    }
    // The dates come back as text in the form that `six` cuts and that the day filter compares
    // with. Rows without a date get no table and are gone once the history is dropped.
    auto days = main.Query("SELECT DISTINCT DATE_FORMAT(tanggal, '%Y-%m-%d') FROM " + history +
                           " WHERE tanggal IS NOT NULL ORDER BY 1");
    if (!days) return Fail(fmt::Errorf("demobank: %s: %w", history, days.error()));
    for (const auto& d : *days) {
      const std::string dated = database::Qualified(re, std::string(base) + "_" + six(d[0].Text()));
      if (auto r = main.Exec("DROP TABLE IF EXISTS " + dated); !r)
        return Fail(fmt::Errorf("demobank: %s: %w", dated, r.error()));
      // CREATE TABLE AS SELECT takes columns and rows from the history but not its indexes, unlike
      // the LIKE used for the moved tables further down.
      if (auto r =
              main.Exec("CREATE TABLE " + dated + " AS SELECT *" + renamed + " FROM " + history + " WHERE tanggal = ?",
                        d[0].Text());
          !r)
        return Fail(fmt::Errorf("demobank: %s: %w", dated, r.error()));
    }
  }
  // The written-off balances of each day, where the first generation keeps them.
  {
    const std::string history = database::Qualified(main_name, "kredit_history");
    auto has = main.QueryRow(
        "SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = 'kredit_history' AND "
        "COLUMN_NAME = 'saldo_debius'",
        main_name);
    if (!has || !*has) return Fail(fmt::Sprintf("demobank: %s: katalog tidak terbaca", history));
    if ((**has)[0].AsInt() > 0) {
      // Only positive amounts count, so a day without write-offs gets no debius_ table from here.
      // A loan with 7500000 on 2024-01-31 puts its number and amount into debius_240131.
      auto days = main.Query("SELECT DISTINCT DATE_FORMAT(tanggal, '%Y-%m-%d') FROM " + history +
                             " WHERE saldo_debius > 0 ORDER BY 1");
      if (!days) return Fail(fmt::Errorf("demobank: %s: %w", history, days.error()));
      for (const auto& d : *days) {
        const std::string dated = database::Qualified(re, "debius_" + six(d[0].Text()));
        if (auto r = main.Exec("DROP TABLE IF EXISTS " + dated); !r)
          return Fail(fmt::Errorf("demobank: %s: %w", dated, r.error()));
        if (auto r = main.Exec("CREATE TABLE " + dated + " AS SELECT no_rekening, saldo_debius FROM " + history +
                                   " WHERE tanggal = ? AND saldo_debius > 0",
                               d[0].Text());
            !r)
          return Fail(fmt::Errorf("demobank: %s: %w", dated, r.error()));
      }
    }
  }
  // The interest-receivable journal: the first generation books it with the
  // loan's transactions, accruals (4xx) and receipts (3xx) in `bunga_yad`.
  {
    auto journal = main.QueryRow(
        "SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = 'ph_kredit_pyad' AND "
        "COLUMN_NAME = 'bunga'",
        main_name);
    if (!journal || !*journal) return Fail("demobank: ph_kredit_pyad: katalog tidak terbaca");
    if ((**journal)[0].AsInt() > 0) {
      const std::string kretrans = database::Qualified(main_name, "kretrans");
      // The column has to exist before the journal is copied into it. Transaction codes pass over
      // unchanged and only the interest changes its column name. The copy adds rows each time it
      // runs; dropping ph_kredit_pyad at the end is what keeps a later run from booking them
      // twice.
      std::vector<std::string> steps = {
          "ALTER TABLE " + kretrans + " ADD COLUMN IF NOT EXISTS bunga_yad DECIMAL(20,2) DEFAULT 0",
          "INSERT INTO " + kretrans + " (no_rekening, tgl_trans, my_kode_trans, bunga_yad) SELECT j.no_rekening, "
              "j.tgl_trans, j.my_kode_trans, j.bunga FROM " + database::Qualified(main_name, "ph_kredit_pyad") +
              " j ORDER BY j.id"};
      auto numbered = main.QueryRow(
          "SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = 'kretrans' AND "
          "COLUMN_NAME = 'kretrans_id'",
          main_name);
      if (!numbered || !*numbered) return Fail("demobank: kretrans: katalog tidak terbaca");
      // Has to follow the copy, whose column list leaves kretrans_id out: rows where it is still
      // NULL take their own `id`, and rows that have a number keep it.
      if ((**numbered)[0].AsInt() > 0)
        steps.push_back("UPDATE " + kretrans + " SET kretrans_id = id WHERE kretrans_id IS NULL");
      for (const auto& sql : steps)
        if (auto r = main.Exec(sql); !r) return Fail(fmt::Errorf("demobank: kretrans: %w", r.error()));
    }
  }
  // Dated tables kept in the core database (written-off balances, month ends
  // without history) move to the snapshot database.
  auto kept = main.Query(
      "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_TYPE = 'BASE TABLE' AND "
      "TABLE_NAME REGEXP '^(kredit|tabung|deposito|debius|acc|aba)_[0-9]{6}$' ORDER BY TABLE_NAME",
      main_name);
  // Only names ending in exactly six digits qualify: kredit_240131 does, kredit_history does not.
  // The aba_ tables are not built from a daily history above, so this move is their way into the
  // snapshot database.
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
    // When the snapshot database already has a table of that name, this drop is the only step, and
    // the rows of the two tables are not compared.
    steps.push_back("DROP TABLE " + from);
    for (const auto& sql : steps)
      if (auto r = main.Exec(sql); !r) return Fail(fmt::Errorf("demobank: %s: %w", name, r.error()));
  }
  // The holiday has no table at all.
  for (const char* base : {"kredit", "tabung", "deposito", "debius", "acc", "aba"}) {
    // Comes after the moves, which could otherwise bring the day back. For the holiday 2023-12-25
    // the names end in _231225; a base without a table for that day passes.
    const std::string dated = database::Qualified(re, std::string(base) + "_" + six(holiday));
    if (auto r = main.Exec("DROP TABLE IF EXISTS " + dated); !r)
      return Fail(fmt::Errorf("demobank: %s: %w", dated, r.error()));
  }
  // Nothing that names the second generation.
  for (const char* t : {"kredit_history", "tabung_history", "deposito_history", "acc_history", "ph_kredit_pyad"}) {
    if (auto r = main.Exec("DROP TABLE IF EXISTS " + database::Qualified(main_name, t)); !r)
      return Fail(fmt::Errorf("demobank: hapus %s: %w", t, r.error()));
  }
  for (const auto& [key, value] :
       std::vector<std::pair<std::string, std::string>>{{"LBI_VARIAN_PQA", "PQA Gen 1"},
                                                        {"SYS_KODE_VARIAN_PQA", ""},
                                                        {"OBX_VARIAN_PQA", ""},
                                                        {"LBI_METODE_PERHITUNGAN", "RE Folder"}}) {
    // REPLACE overwrites a setting only where KEYNAME has a primary or unique key; without one it
    // would add a row each time.
    if (auto r = sys.Exec("REPLACE INTO sys_mysysid (KEYNAME, keyvalue) VALUES (?, ?)", key, value); !r)
      return Fail(fmt::Errorf("demobank: parameter %s: %w", key, r.error()));
  }
  return {};
}

namespace {

// Report templates and the reporting registry: the system's own tables, not the bank's.
constexpr const char* kNotCore =
    "^(lbi_2018_|ltbpr_|obx_|scv_|slik_(a01|d01|d02|f01|f02|f06|k01|m01|p01|keuangan)$|status_pelaporan$)";

// Columns the reports look for in a table to choose what to read: a bank that
// has one reads it, so adding it empty would change the figures, not the form.
const std::map<std::string, std::set<std::string>>& ProbedColumns() {
  // clang-format off
  static const std::map<std::string, std::set<std::string>> probed = {
      {"aba",
       {"saldo_blokir", "nominal_blokir", "alasan_blokir", "jenis_bank", "tgl_register", "no_rekening_bank",
        "no_alternatif", "no_tlp", "no_telp", "npwp"}},
      {"abp",
       {"jenis_bank", "gol_kreditur", "kode_gol_kreditur", "keterkaitan", "hub_dgn_bank", "kode_keterkaitan",
        "suku_bunga_cara", "jenis_agunan", "nilai_dijaminkan", "nilai_agunan", "no_alternatif", "no_rekening",
        "no_tlp", "no_telp", "npwp"}},
      {"lbi_antarbank", {"no_rekening_bank", "no_rekening"}},
      {"nasabah",
       {"no_id_pemegang_usaha", "kode_tingkat_resiko", "kode_bi_pemilik", "kota_kab", "slik_kode_kota_kab",
        "no_cif_slik", "jenis_debitur", "gol_debitur", "slik_kode_gol_debitur", "kode_gol_debitur", "slik_jenis_id",
        "npwp", "slik_npwp", "tanggal_pemeringkat", "tgllahir", "nama_group_debitur", "kode_kelompok_debitur",
        "no_akta_pendirian_awal", "no_akte_awal", "status_marital", "slik_kode_status_perkawinan",
        "no_id_badan_hukum_usaha", "nama_lengkap_pemegang_usaha", "jenis_id_pemegang_usaha"}},
      {"kredit",
       {"bi_gol_debitur", "gol_debitur", "kode_bi_pemilik", "kode_keterkaitan", "keterkaitan", "no_rekening_slik",
        "slik_kode_sektor_ekonomi", "slik_kode_jenis_penggunaan", "kode_kelompok_debitur", "kolektibilitas"}},
      {"tabung", {"kode_bi_pemilik", "saldo_blokir", "nominal_blokir", "joint_account", "join_account"}},
      {"deposito",
       {"kode_bi_pemilik", "saldo_blokir", "nominal_blokir", "status_aktif", "joint_account", "join_account"}},
      {"kredit_history", {"jenis_agunan"}},
      {"kredit_yymmdd", {"jenis_agunan"}},  // every dated snapshot kredit_<yymmdd>
      {"kre_agunan", {"slik_nilai_agunan_wajar", "nilai_njop_detail", "no_rekening_agunan"}},
      {"kre_kode_ikatan_hukum_agunan", {"sandi_ojk"}},
      {"kretrans", {"no_spk_akhir", "pokok", "bunga", "denda"}},
      {"kretrans_restruk", {"no_spk_baru"}},
  };
  // clang-format on
  return probed;
}

// A text column of another table arrives as TEXT, so hundreds of them fit a row.
std::string WideType(const std::string& data_type, const std::string& column_type) {
  // MySQL counts a VARCHAR with its full length toward the 65,535-byte row limit: VARCHAR(200) in
  // utf8mb4 takes up to 802 bytes, so 82 of them would not fit, while TEXT counts only a few
  // bytes. Other types, such as decimal(18,2), keep their full definition.
  for (const char* t : {"char", "varchar", "text", "tinytext", "mediumtext", "longtext", "enum", "set"})
    if (data_type == t) return "TEXT";
  return column_type;
}

}  // namespace

// The pattern is in lower case, so callers match it against LOWER(TABLE_NAME). A prefix such as
// scv_ takes the whole family, while status_pelaporan and the slik_ names must match to the end.
const char* ProgramTablesPattern() { return kNotCore; }

Status WidenCoreTables(database::Executor& main, const std::string& main_name) {
  const std::vector<std::string> schemas = {main_name, main_name + "_re", main_name + "_ckpn"};
  // Only base tables are taken, since a view cannot be given columns. Table names are lowered here
  // and the ALTER at the end uses that form, so where the server tells case apart this has to run
  // before RenameCoreTablesToOtherCase.
  auto cols = main.Query(
      "SELECT TABLE_SCHEMA, LOWER(TABLE_NAME), LOWER(COLUMN_NAME), DATA_TYPE, COLUMN_TYPE FROM "
      "information_schema.COLUMNS WHERE TABLE_SCHEMA IN (?, ?, ?) AND LOWER(TABLE_NAME) NOT REGEXP ? AND "
      "(TABLE_SCHEMA, TABLE_NAME) IN (SELECT TABLE_SCHEMA, TABLE_NAME FROM information_schema.TABLES WHERE "
      "TABLE_TYPE = 'BASE TABLE') ORDER BY TABLE_SCHEMA, TABLE_NAME, ORDINAL_POSITION",
      schemas[0], schemas[1], schemas[2], kNotCore);
  if (!cols) return Fail(fmt::Errorf("demobank: kolom tabel inti: %w", cols.error()));
  std::map<std::string, std::string> every;  // column -> type of its first holder
  std::map<std::pair<std::string, std::string>, std::set<std::string>> tables;
  for (const auto& r : *cols) {
    const std::string column = r[2].Text();
    // emplace keeps the first type met, in order of schema, table and position: if the first
    // holder has a column as DATE and a later one as text, tables without it receive DATE. All
    // columns are collected before the first ALTER, so added ones do not feed back.
    every.emplace(column, WideType(r[3].Text(), r[4].Text()));
    tables[{r[0].Text(), r[1].Text()}].insert(column);
  }
  // The SCV reference tables name the core table and columns their codes are read from.
  std::set<std::pair<std::string, std::string>> referenced;
  auto refs = main.Query(
      "SELECT TABLE_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME LIKE 'scv\\_ref\\_%' "
      "AND COLUMN_NAME IN ('tabel_pqa', 'field_pqa', 'key_value_pqa') GROUP BY TABLE_NAME HAVING COUNT(*) = 3",
      main_name);
  if (!refs) return Fail(fmt::Errorf("demobank: tabel referensi: %w", refs.error()));
  for (const auto& t : *refs) {
    auto rows = main.Query("SELECT DISTINCT LOWER(tabel_pqa), LOWER(field_pqa), LOWER(key_value_pqa) FROM " +
                           database::Qualified(main_name, t[0].Text()) + " WHERE tabel_pqa IS NOT NULL");
    if (!rows) return Fail(fmt::Errorf("demobank: %s: %w", t[0].Text(), rows.error()));
    for (const auto& r : *rows) {
      // Each reference row shields two columns of its core table: one naming nasabah, jenis_id and
      // nasabah_id keeps both from being added to nasabah if it lacks them.
      referenced.insert({r[0].Text(), r[1].Text()});
      referenced.insert({r[0].Text(), r[2].Text()});
    }
  }
  auto probed = [&](const std::string& table, const std::string& column) {
    // Dated tables share one entry. kredit_240131 has 13 characters, an underscore at 13 - 7 = 6
    // and six digits behind it, so the key becomes kredit_yymmdd. The reference lookup still uses
    // the real name.
    std::string key = table;
    if (key.size() > 7 && key[key.size() - 7] == '_' &&
        key.find_first_not_of("0123456789", key.size() - 6) == std::string::npos)
      key = key.substr(0, key.size() - 6) + "yymmdd";
    auto it = ProbedColumns().find(key);
    return (it != ProbedColumns().end() && it->second.count(column)) || referenced.count({table, column});
  };
  for (const auto& [table, own] : tables) {
    std::string add;
    for (const auto& [column, type] : every) {
      // A shielded column stays missing: `npwp` held by another table is still not added to
      // nasabah, but kredit, which has no entry for it, gets it unless a reference table names it
      // there.
      if (own.count(column) || probed(table.second, column)) continue;
      // Each added column is nullable, so existing rows simply hold NULL and inserts that do not
      // name it keep working.
      add += std::string(add.empty() ? "" : ", ") + "ADD COLUMN " + database::Quote(column) + " " + type + " NULL";
    }
    if (add.empty()) continue;
    if (auto r = main.Exec("ALTER TABLE " + database::Qualified(table.first, table.second) + " " + add); !r)
      return Fail(fmt::Errorf("demobank: lebarkan %s.%s: %w", table.first, table.second, r.error()));
  }
  return {};
}

}  // namespace tarvik::demobank
