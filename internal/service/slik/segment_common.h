// Small readers shared by the segment builders.
#pragma once

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "internal/service/slik/function_slik.h"
#include "internal/service/slik/listed_columns.h"
#include "pkg/text/text.h"
#include "pkg/utils/date.h"
#include "pkg/utils/value.h"

namespace tarvik::service::slik::seg {

// "YYYY-MM-DD HH:MM:SS" (or with a "T") as its date, which is what a DATE
// column keeps of it; any other text unchanged.
inline std::string DateOnly(std::string s) {
  if (s.size() <= 10 || s[4] != '-' || s[7] != '-' || (s[10] != ' ' && s[10] != 'T')) return s;
  for (size_t i = 11; i < s.size(); ++i)
    if (!(s[i] >= '0' && s[i] <= '9') && s[i] != ':' && s[i] != '.') return s;
  s.resize(10);
  return s;
}

// The loan row's columns the builders read, each by its name (Str(row,
// "no_rekening")). The loan statement yields every one (a test holds it to
// that); its columns are resolved to these once (ResolveLoanFields), so a
// builder's read is a position instead of a lookup of the name. Rows of other
// statements (the special passes') are read by the name.
inline constexpr std::string_view kLoanFields[] = {
    "alamat",
    "alamat_kantor",
    "alamat_penjamin",
    "baki_debet",
    "debius",
    "desa",
    "email",
    "go_public",
    "hp",
    "identitas_penjamin",
    "jenis_debitur",
    "jenis_id",
    "jenis_kelamin",
    "jml_pinjaman",
    "jumlah_tanggungan",
    "kecamatan",
    "kode_kantor_kredit",
    "kodepos",
    "kolektibilitas",
    "lama_tunggakan",
    "nama_group_debitur",
    "nama_ibu_kandung",
    "nama_lengkap_penjamin",
    "nama_nasabah",
    "nama_nasabah_sid",
    "nama_suami_atau_istri",
    "nasabah_id",
    "no_akta_pendirian_akhir",
    "no_akta_pendirian_awal",
    "no_cif_slik",
    "no_id",
    "no_id_pasangan",
    "no_rekening",
    "no_rekening_slik",
    "no_spk",
    "penghasilan_utama",
    "penjamin",
    "pisah_harta",
    "plafond",
    "rating_debitur",
    "slik_keterangan",
    "slik_keterangan_penjamin",
    "slik_kode_akad_pembiayaan",
    "slik_kode_badan_usaha",
    "slik_kode_bidang_usaha",
    "slik_kode_cara_restrukturisasi",
    "slik_kode_gol_debitur",
    "slik_kode_gol_penjamin",
    "slik_kode_hubungan_ljk",
    "slik_kode_identitas_penjamin",
    "slik_kode_jenis_kredit",
    "slik_kode_jenis_penggunaan",
    "slik_kode_jenis_suku_bunga",
    "slik_kode_kab_penggunaan",
    "slik_kode_kategori_debitur",
    "slik_kode_kondisi",
    "slik_kode_kota_kab",
    "slik_kode_lembaga_pemeringkat",
    "slik_kode_negara",
    "slik_kode_orientasi_penggunaan",
    "slik_kode_pekerjaan",
    "slik_kode_program_pemerintah",
    "slik_kode_sebab_macet",
    "slik_kode_sektor_ekonomi",
    "slik_kode_sifat_kredit",
    "slik_kode_status_gelar",
    "slik_kode_status_perkawinan",
    "slik_kode_sumber_penghasilan",
    "slik_kode_valuta",
    "slik_npwp",
    "slik_persentasi_penjamin",
    "suku_bunga_per_tahun",
    "take_over_dari",
    "tanggal_kondisi",
    "tanggal_pemeringkat",
    "telpon",
    "tempat_badan_usaha",
    "tempat_bekerja",
    "tempatlahir",
    "tgl_akta_pendirian_akhir",
    "tgl_akta_pendirian_awal",
    "tgl_jatuh_tempo",
    "tgl_lahir_suami_atau_istri",
    "tgl_mulai_macet",
    "tgl_realisasi",
    "tgllahir",
    "tunggakan_bunga",
    "tunggakan_pokok",
    "type_kredit",
};

// A column of kLoanFields, named as in the statement; a name the list lacks
// does not compile.
using Field = ListedColumn<kLoanFields>;

// Resolves the loan statement's columns to kLoanFields; gives the names of the
// list the statement lacks (each would read as NULL on every loan).
inline std::vector<std::string_view> ResolveLoanFields(database::Columns& c) {
  c.Resolve(kLoanFields, kLoanFields);
  std::vector<std::string_view> missing;
  for (size_t k = 0; k < c.listed.size(); ++k)
    if (c.listed[k] < 0) missing.push_back(kLoanFields[k]);
  return missing;
}

inline const database::Value& At(const LoanRow& r, Field c) { return r.Listed(kLoanFields, c.k, c.name); }
inline std::string Str(const LoanRow& r, Field c) { return utils::GetString(At(r, c)); }
inline double Num(const LoanRow& r, Field c) { return utils::ToFloat64(At(r, c)); }
// A date column of the loan row as the record keeps it.
inline std::string Norm(const LoanRow& r, Field c) { return DateOnly(NormVal(At(r, c))); }
// The day of a column as "YYYY-MM-DD": of a date value, the day Str's text
// begins with (the zero date as 0001-01-01), without the local zone lookup
// that Str's text costs for each value; any other value as Str gives it.
inline std::string Day(const LoanRow& r, Field c) {
  const auto& v = At(r, c);
  if (auto ymd = utils::YmdOf(v)) return ymd->substr(0, 4) + '-' + ymd->substr(4, 2) + '-' + ymd->substr(6, 2);
  if (v.type() == database::Value::Type::Date || v.type() == database::Value::Type::DateTime) return "0001-01-01";
  return Str(r, c);
}
inline std::string Or(std::string v, const char* dflt) { return v.empty() ? std::string(dflt) : v; }

// First n characters (whole UTF-8 characters).
inline std::string Cut(std::string_view s, size_t n) { return std::string(text::CutToChars(s, n)); }

// no_cif_slik cleaned, else nasabah_id cleaned.
inline std::string CustomerKey(const LoanRow& r) {
  std::string k = CleanCode(Str(r, "no_cif_slik"));
  return k.empty() ? CleanCode(Str(r, "nasabah_id")) : k;
}
// no_rekening_slik cleaned, else no_rekening cleaned.
inline std::string AccountKey(const LoanRow& r) {
  std::string k = CleanCode(Str(r, "no_rekening_slik"));
  return k.empty() ? CleanCode(Str(r, "no_rekening")) : k;
}

// "C" for a loan realised in the report month or without a readable date; else "U".
inline std::string RealisasiCode(const LoanRow& r, const utils::DateTime& end) {
  auto d = utils::ParseFlexibleDate(Day(r, "tgl_realisasi"));
  if (!d) return "C";
  return (d->year == end.year && d->month == end.month) ? "C" : "U";
}

inline int64_t Trunc(double v) { return static_cast<int64_t>(std::trunc(v)); }

}  // namespace tarvik::service::slik::seg
