// Read-only checks of a monthly report: the twelve cross-form rules between the
// balance sheet and its detail forms, and the comparison with an earlier report.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/service/report/db_context.h"
#include "pkg/database/database.h"

namespace tarvik::service::lapbul {

// Two figures agree when they differ by at most this many currency units.
inline constexpr double kToleransiValidasi = 10.0;

// The outcome of one rule. A rule whose figures are both 0 because a source is
// missing (no table, an empty table, no balance-sheet row of the office) compared
// nothing, so it is neither a match nor a difference.
inline constexpr const char* kStatusLolos = "lolos";
inline constexpr const char* kStatusSelisih = "selisih";
inline constexpr const char* kStatusTidakAdaData = "tidak ada data";
// VAL-01 on a balance sheet whose totals Update Data has not written since the
// forms it reads were last computed: the totals compared are not the report's.
inline constexpr const char* kStatusBelumUpdate = "belum update data";

struct ValidasiItem {
  std::string ID;
  std::string Kategori;
  std::string FormInduk;
  std::string FormRincian;
  double NilaiInduk = 0;
  double NilaiRincian = 0;
  double Selisih = 0;
  bool IsMatch = false;
  std::string Status;  // kStatusLolos, kStatusSelisih, kStatusTidakAdaData or kStatusBelumUpdate
  std::string Keterangan;
  std::string Saran;
};

struct ValidasiResult {
  std::string Periode;
  std::string PrefixTable;
  std::string SandiKantor;
  int TotalAturan = 0;
  int TotalLolos = 0;
  int TotalSelisih = 0;
  int TotalTidakAdaData = 0;
  std::string StatusKeseluruhan;  // "PASS" only when every rule matched
  std::vector<ValidasiItem> Items;
};

struct MetricKomparasi {
  std::string Label;
  double NilaiLalu = 0;
  double NilaiIni = 0;
  double Delta = 0;
  double PctChange = 0;
  bool IsPercentage = false;
  std::string Status;
  bool Warning = false;
};

struct MatriksKreditItem {
  std::string Kolektibilitas;
  std::string NamaKol;
  double SaldoLalu = 0;
  double SaldoIni = 0;
  double Delta = 0;
  double PctChange = 0;
};

struct DebiturDowngrade {
  std::string NoRekening;
  std::string NomorCIF;
  std::string NamaDebitur;
  std::string KolLalu;
  std::string KolIni;
  double BakiDebetLalu = 0;
  double BakiDebetIni = 0;
};

struct PosFluktuatifItem {
  std::string SandiPos;
  std::string Deskripsi;
  std::string Form;
  double SaldoLalu = 0;
  double SaldoIni = 0;
  double Delta = 0;
  double PctChange = 0;
};

struct KomparasiResult {
  std::string PeriodeIni;
  std::string PeriodeLalu;
  std::string SandiKantor;
  std::vector<MetricKomparasi> Ringkasan;
  std::vector<MatriksKreditItem> MatriksKredit;
  std::vector<DebiturDowngrade> DowngradeAlert;  // written as null when empty
  std::vector<PosFluktuatifItem> PosFluktuatif;  // written as null when empty
};

// The JSON replies, keys in their fixed order.
nlohmann::ordered_json ToJSON(const ValidasiResult& r);
nlohmann::ordered_json ToJSON(const KomparasiResult& r);

// Safe for concurrent use: every operation takes the context snapshot once and
// keeps no state. Reads only.
class ValidasiKomparasiService {
 public:
  explicit ValidasiKomparasiService(std::shared_ptr<report::ContextHolder> ctx);

  // The twelve rules VAL-01 … VAL-12 for the office (empty means "000", the
  // consolidated bank). Never fails: a missing table, a prefix that no LAPBUL
  // report owns or a failed query reads as 0. A rule whose two figures are 0
  // while the office's balance sheet or the detail form holds no row (or its
  // table is missing) is "tidak ada data", not a match.
  ValidasiResult GetValidasiSilang(std::string_view prefix, std::string_view sandi_kantor);

  // The current report beside the previous one for the office. The periods are
  // only echoed. Never fails; missing tables read as 0 and give no list entries.
  KomparasiResult GetKomparasi(std::string_view prefix_ini, std::string_view prefix_lalu, std::string_view periode_ini,
                               std::string_view periode_lalu, std::string_view sandi_kantor);

  // `reporting`.`<prefix>_<base>` (the bare base for an empty prefix). The
  // prefix is not checked here: see prefixUsable.
  std::string getTableName(const report::DbContext& ctx, std::string_view base, std::string_view prefix) const;
  // Whether a request's prefix may name tables: empty (the bare tables), or well
  // formed and registered for LAPBUL. The tables of any other prefix count as
  // missing.
  bool prefixUsable(const report::DbContext& ctx, std::string_view prefix);
  // Whether the qualified table is in the catalogue; a failed lookup is false.
  bool tableExists(const report::DbContext& ctx, std::string_view qualified);
  // The sum of `expr` over the rows meeting `cond` (every row when empty); 0
  // for a missing table, no matching row or a failed query.
  double querySum(const report::DbContext& ctx, const std::optional<std::string>& table, const std::string& expr,
                  const std::string& cond, const std::vector<database::Param>& args);
  // Whether the table exists and holds a row meeting `cond` (any row when
  // empty); a failed read is false.
  bool hasRows(const report::DbContext& ctx, const std::optional<std::string>& table, const std::string& cond,
               const std::vector<database::Param>& args);

 private:
  std::shared_ptr<report::ContextHolder> ctx_;
};

}  // namespace tarvik::service::lapbul
