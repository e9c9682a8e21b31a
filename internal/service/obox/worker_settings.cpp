/*
 * Reads for the OBOX form workers which optional columns the core has and how the system
 * parameters are set. The two column functions probe the schema and return select expressions
 * whose result names stay the same whichever column exists, so the code reading the rows needs no
 * variants. ReadCrSettings gathers the credit parameters in one struct and puts a default in place
 * of an unusable number; nothing is kept between calls.
 */
#include "internal/service/obox/worker_settings.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include "internal/service/sys_param_service.h"
#include "pkg/database/column_probe.h"
#include "pkg/text/text.h"
#include "pkg/utils/pqa.h"

namespace tarvik::service::obox {

std::vector<std::string> GetCrFallbackColumns(database::Executor& db, std::string_view s) {
  auto has = [&](const char* t, const char* c) { return database::ColumnExists(db, s, t, c); };
  // Position matters as much as name: the seven entries are pushed in the header's order, and the
  // prefixes c and b must be the aliases of the caller's query.
  std::vector<std::string> out;
  out.push_back(has("nasabah", "no_cif_slik") ? "c.no_cif_slik" : "c.nasabah_id AS no_cif_slik");
  out.push_back(has("kredit", "no_rekening_slik") ? "b.no_rekening_slik" : "b.no_rekening AS no_rekening_slik");
  out.push_back(has("kredit", "slik_kode_sektor_ekonomi") ? "b.slik_kode_sektor_ekonomi"
                                                          : "b.sektor_ekonomi AS slik_kode_sektor_ekonomi");
  out.push_back(has("kredit", "slik_kode_jenis_penggunaan") ? "b.slik_kode_jenis_penggunaan"
                                                            : "b.bi_sifat AS slik_kode_jenis_penggunaan");
  out.push_back(has("nasabah", "slik_npwp") ? "c.slik_npwp"
                : has("nasabah", "npwp")    ? "c.npwp AS slik_npwp"
                                            : "'' AS slik_npwp");
  out.push_back(has("nasabah", "jenis_debitur") ? "c.jenis_debitur" : "'0' AS jenis_debitur");
  // The customer's column wins over the credit's; with neither, the field reads as an empty text.
  out.push_back(has("nasabah", "kode_kelompok_debitur")  ? "c.kode_kelompok_debitur AS kode_kelompok_kredit"
                : has("kredit", "kode_kelompok_debitur") ? "b.kode_kelompok_debitur AS kode_kelompok_kredit"
                                                         : "'' AS kode_kelompok_kredit");
  return out;
}

std::vector<std::string> GetLqFallbackColumns(database::Executor& db, std::string_view s) {
  auto has = [&](const char* c) { return database::ColumnExists(db, s, "nasabah", c); };
  return {has("no_cif_slik") ? "nasabah.no_cif_slik" : "nasabah.nasabah_id AS no_cif_slik",
          has("slik_npwp") ? "nasabah.slik_npwp"
          : has("npwp")    ? "nasabah.npwp AS slik_npwp"
                           : "'' AS slik_npwp",
          has("jenis_debitur") ? "nasabah.jenis_debitur" : "'0' AS jenis_debitur"};
}

bool IsOn(SysParamService& params, std::string_view key) {
  return text::ToUpper(text::Trim(params.GetVal(key))) == "YA";
}

CrSettings ReadCrSettings(SysParamService& params, database::Executor& db, const std::string& main_name) {
  CrSettings s;
  std::string lbi = params.GetVal("LBI_VARIAN_PQA");
  s.gen2 =
      utils::IsPQAGen2(&db, main_name, {lbi, params.GetVal("SYS_KODE_VARIAN_PQA"), params.GetVal("OBX_VARIAN_PQA")});
  // Without Gen 2 the raw text stays, so "PQA 07" can still be told apart here.
  s.varian = s.gen2 ? "PQA Gen 2" : lbi;
  s.metode = params.GetVal("LBI_METODE_PERHITUNGAN");
  s.versi_agunan = params.GetVal("LBI_VERSI_AGUNAN");
  // A whole decimal number, untrimmed; anything else (or below 1) is 100.
  std::string n = params.GetVal("OBX_JUMLAH_DATA");
  // At most 17 characters go on, so strtoll cannot overflow 64 bits.
  bool whole = !n.empty() && n.size() < 18;
  for (size_t i = 0; i < n.size() && whole; ++i)
    if (!(std::isdigit(static_cast<unsigned char>(n[i])) || (i == 0 && (n[i] == '-' || n[i] == '+')))) whole = false;
  if (whole && (n == "-" || n == "+")) whole = false;
  int64_t v = whole ? std::strtoll(n.c_str(), nullptr, 10) : 0;
  // "250" gives 250 and "+5" gives 5, while "0", "-3", " 50" and "12a" give 100.
  s.n = v >= 1 ? v : 100;
  return s;
}

}  // namespace tarvik::service::obox
