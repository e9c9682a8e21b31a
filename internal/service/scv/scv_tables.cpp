#include "internal/service/scv/scv_tables.h"

#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::service::scv {

const std::vector<ScvTable>& Tables() {
  static const std::vector<ScvTable> list = {
      {"scv_nasabah", "DN", "nasabah", {"cif"}},
      {"scv_kewajiban", "DK", "kewajiban", {"no_rekening"}},
      {"scv_simpanan", "DSN", "simpanan", {"no_rekening"}},
      {"scv_simpanan_joint", "DSJ", "simpananjoint", {"cif", "no_rekening"}},
  };
  return list;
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

const report::Lifecycle& ScvLifecycle() {
  static const report::Lifecycle lc([] {
    report::ModuleSpec spec{kKodeScv, {}, R"([0-9]{4}(0[1-9]|1[0-2])_[0-9])", {}};
    for (const auto& t : Tables()) spec.table_set.push_back(t.table);
    return spec;
  }());
  return lc;
}

Status CheckPrefix(database::Executor& db, std::string_view prefix) {
  return ScvLifecycle().CheckRequestPrefix(db, prefix);
}

bool ValidPeriode(std::string_view p) {
  if (p.size() != 6 || !text::AllDigits(p)) return false;
  int m = (p[4] - '0') * 10 + (p[5] - '0');
  return m >= 1 && m <= 12;
}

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
  if (!live) return std::unexpected(live.error());
  out.live = std::move(*live);
  return out;
}

}  // namespace tarvik::service::scv
