/*
 * Keeps the SCV table definitions as data and derives the rest of the module's setup from them.
 * The table list feeds the CREATE statements, the lifecycle's table set and the name check that
 * guards access by request. The lists, statements and rules are function-local statics, built on
 * first call and then shared, so one may call another while it is being built without depending on
 * start-up order. A request goes through Open, which checks the table name, then the prefix, and
 * only then reads the live columns and attaches the file layout.
 */
#include "internal/service/scv/scv_tables.h"
#include "internal/service/scv/scv_module.h"
#include "internal/service/scv/worker_service.h"

#include <map>

#include "pkg/errors/format.h"
#include "pkg/tablemap/tablemap.h"

namespace tarvik::service::scv {

namespace {
// The leading space lets this follow a type directly: Varchar(3) gives "varchar(3) DEFAULT NULL".
// Columns that must not be null spell out their whole type in the list instead.
constexpr const char* kNull = " DEFAULT NULL";
std::string Varchar(int n) { return "varchar(" + std::to_string(n) + ")" + kNull; }
std::string Amount() { return std::string("decimal(22,0)") + kNull; }
std::string Rate() { return std::string("decimal(6,2)") + kNull; }
std::string Date() { return std::string("date") + kNull; }
}  // namespace

// Tests the start of the text because the type also carries its default clause, so comparing it
// with "date" for equality would fail for "date DEFAULT NULL".
bool ScvColumn::IsDate() const { return type.starts_with("date"); }

// Built once and never changed afterwards, so the pointers FindTable hands out stay valid. The
// order of a table's columns here is the order in which TemplateStatement declares them.
const std::vector<ScvTable>& Tables() {
  static const std::vector<ScvTable> list = {
      {"scv_nasabah",
       "DN",
       "nasabah",
       {"cif"},
       {{"detail", "char(1) NOT NULL DEFAULT 'D'"},
        {"cif", "varchar(20) NOT NULL"},
        {"nama", "varchar(150) NOT NULL"},
        {"jenis_id", Varchar(3)},
        {"no_identitas", Varchar(35)},
        {"nama_ibu_kandung", Varchar(150)},
        {"tgl_lahir", Date()},
        {"no_id_usaha", Varchar(35)},
        {"nama_pemegang_kuasa", Varchar(150)},
        {"jenis_id_pemegang_kuasa", Varchar(3)},
        {"no_id_pemegang_kuasa", Varchar(25)},
        {"alamat", Varchar(300)},
        {"kota_kab", Varchar(4)},
        {"kewarganegaraan", Varchar(3)},
        {"no_telp", Varchar(15)},
        {"flag_fraud", Varchar(3)},
        {"hub_dgn_bank", Varchar(2)},
        {"hub_pihak_terkait", Varchar(2)},
        {"gol_nasabah", Varchar(11)}},
       {"cif"}},
      {"scv_kewajiban",
       "DK",
       "kewajiban",
       {"no_rekening"},
       {{"detail", Varchar(1)},
        {"cif", Varchar(20)},
        {"no_rekening", Varchar(35)},
        {"jenis_kewajiban", Varchar(3)},
        {"kolek", Varchar(1)},
        {"plafon", Amount()},
        {"baki_debet", Amount()},
        {"tunggakan_pokok", Amount()},
        {"tunggakan_bunga", Amount()},
        {"jenis_agunan", Varchar(10)},
        {"tgl_mulai", Date()},
        {"tgl_jt", Date()},
        {"kategori_usaha", Varchar(2)}},
       {"cif", "no_rekening"}},
      {"scv_simpanan",
       "DSN",
       "simpanan",
       {"no_rekening"},
       {{"detail", "char(1) NOT NULL"},
        {"klasifikasi_rekening", Varchar(1)},
        {"jml_pemilik", std::string("int(2)") + kNull},
        {"cif", Varchar(20)},
        {"jenis_simpanan", Varchar(4)},
        {"no_rekening", Varchar(35)},
        {"status_dana", Varchar(1)},
        {"tgl_mulai", Date()},
        {"jenis_tingkat_bunga", Varchar(1)},
        {"tingkat_bunga", Rate()},
        {"cashback", Rate()},
        {"tingkat_bunga_lps", Rate()},
        {"kategori_bunga_simpanan", Varchar(3)},
        {"saldo", Amount()},
        {"nominal_blokir", Amount()},
        {"alasan_blokir", Varchar(2)},
        {"bunga_accrual", Amount()},
        {"tgl_accrual_terakhir", Date()},
        {"tgl_jt", Date()}},
       {"cif", "no_rekening"}},
      {"scv_simpanan_joint",
       "DSJ",
       "simpananjoint",
       {"cif", "no_rekening"},
       {{"detail", "varchar(1) NOT NULL"},
        {"cif", Varchar(20)},
        {"no_rekening", Varchar(35)},
        {"persen_kepemilikan", Rate()}},
       {"cif", "no_rekening"}},
  };
  return list;
}

// The first call builds the statements of all the tables, and later calls only look one up. The
// table's name must be one from Tables(): the result of the find is dereferenced without a check,
// so a hand-made ScvTable with another name must not be passed.
const std::string& TemplateStatement(const ScvTable& t) {
  static const std::map<std::string, std::string, std::less<>> statements = [] {
    std::map<std::string, std::string, std::less<>> out;
    for (const auto& tab : Tables()) {
      std::string sql = "CREATE TABLE IF NOT EXISTS " + database::Quote(tab.table) + " (\n";
      for (const auto& c : tab.columns) sql += "  " + database::Quote(c.name) + " " + c.type + ",\n";
      // No comma follows the primary key. Each index below brings its own leading comma, so the
      // statement stays well formed however many indexed columns a table has, even none.
      sql += "  `id` int(11) NOT NULL AUTO_INCREMENT,\n  PRIMARY KEY (`id`)";
      // Index names join table and column: cif of scv_nasabah gets idx_scv_nasabah_cif.
      for (const auto& c : tab.indexed)
        sql += ",\n  KEY " + database::Quote("idx_" + tab.table + "_" + c) + " (" + database::Quote(c) + ")";
      out.emplace(tab.table, sql + "\n) DEFAULT CHARSET=utf8");
    }
    return out;
  }();
  return statements.find(t.table)->second;
}

const std::vector<report::JobReads>& JobDependencies() {
  static const std::vector<report::JobReads> deps{
      {{"updatedata"},
       "Update Data",
       {{"dn", "Form DN", "scv_nasabah", true},
        {"dk", "Form DK", "scv_kewajiban", false},
        {"ds", "Form DS", "scv_simpanan", false}}},
  };
  return deps;
}

// The first call also builds the lifecycle and the job dependencies, as both are arguments here.
// The rule therefore follows a change to either without being edited itself.
const report::FinalRule& OutputRule() {
  static const report::FinalRule rule =
      report::RuleOfJobs(ScvLifecycle().RunsModule(), {"dn", "dk", "ds"}, "updatedata", JobDependencies(), StepLabel);
  return rule;
}

// The comparison is exact, case included. The pointer refers to the static list, so the caller
// must not free it and may keep it.
const ScvTable* FindTable(std::string_view table) {
  for (const auto& t : Tables())
    if (t.table == table) return &t;
  return nullptr;
}

const std::vector<std::string>& CodeTables() {
  static const std::vector<std::string> t = {
      "scv_ref_alasan_blokir",
      "scv_ref_fraud",
      "scv_ref_gol_nasabah",
      "scv_ref_hub_dgn_bank",
      "scv_ref_hub_pihak_terkait",
      "scv_ref_jenis_agunan",
      "scv_ref_jenis_identitas",
      "scv_ref_jenis_kewajiban",
      "scv_ref_jenis_simpanan",
      "scv_ref_jenis_tingkat_bunga",
      "scv_ref_kategori_tingkat_bunga",
      "scv_ref_kategori_usaha",
      "scv_ref_kewarnageraan",
      "scv_ref_klasifikasi_rekening",
      "scv_ref_kolektibilitas",
      "scv_ref_kotakab",
      "scv_ref_status_dana",
  };
  return t;
}

// The table set is copied from Tables(), so a table added there joins the lifecycle as well. The
// pattern accepts 202412_1 but not 202413_1, because the month part runs from 01 to 12.
const report::Lifecycle& ScvLifecycle() {
  static const report::Lifecycle lc([] {
    report::ModuleSpec spec{kKodeScv, {}, R"([0-9]{4}(0[1-9]|1[0-2])_[0-9])", {}};
    for (const auto& t : Tables()) spec.table_set.push_back(t.table);
    return spec;
  }());
  return lc;
}

// The registry is given the address of the lifecycle, which is a static and so outlives the call.
void RegisterModule(report::ModuleRegistry& modules) {
  modules.Add({{&ScvLifecycle()}, {report::FixedBackupGroup("scv")}});
}

Status CheckPrefix(database::Executor& db, std::string_view prefix) {
  return ScvLifecycle().CheckRequestPrefix(db, prefix);
}

// With prefix 202412_1, scv_nasabah opens as 202412_1_scv_nasabah in the reporting database; with
// an empty prefix it is the plain name in the main one. The name is checked first because it
// becomes part of the table reference, and an unknown one is refused before the database is used
// at all.
Result<OpenTable> Open(database::Executor& db, const report::DbContext& ctx, std::string_view prefix,
                       std::string_view table) {
  if (!FindTable(table)) return Fail(fmt::Sprintf("tabel %s bukan tabel SCV", table), ErrorKind::Invalid);
  OpenTable out;
  if (!prefix.empty()) {
    if (auto st = CheckPrefix(db, prefix); !st) return std::unexpected(st.error());
    out.ref = {ctx.pelaporan_name, std::string(prefix) + "_" + std::string(table)};
  } else {
    out.ref = {ctx.main_name, std::string(table)};
  }
  auto live = report::LiveColumns(db, out.ref);
  // A failed column read is returned as an error, which keeps it apart from a missing table, where
  // the call succeeds and Exists() is false.
  if (!live) return std::unexpected(live.error());
  out.live = std::move(*live);
  report::ApplyFileLayout(out.live, ScvFileLayout(table));
  return out;
}

// The table name is first turned into its file code, and the layout is then looked up by that
// code.
report::FileLayout ScvFileLayout(std::string_view table) {
  return {"SCV", tablemap::ScvTableDefs().Find(tablemap::ScvFileCode(table))};
}

}  // namespace tarvik::service::scv
