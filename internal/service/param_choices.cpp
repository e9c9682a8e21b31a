/*
 * Holds the table of parameters with a fixed set of values and checks an entered value against it.
 * Build joins the explicitly listed parameters with the switch keys, KnownParamChoices keeps the
 * result for the life of the process, and ChoicesOf searches it by key. CheckParamValue returns
 * the text to store, or an Invalid error that says what is accepted. A key that is neither in the
 * table nor the participant code passes with its value unchanged.
 */
#include "internal/service/param_choices.h"

#include <algorithm>

#include "pkg/text/text.h"

namespace tarvik::service {

namespace {

constexpr std::string_view kSwitchMeaning = "Saklar: YA = aktif, TIDAK = tidak aktif";

// The keys the reports read as on/off: on when the value is "YA" (a few: unless "TIDAK").
const std::vector<std::string_view>& SwitchKeys() {
  // clang-format off
  static const std::vector<std::string_view> keys = {
      "APP_ALAMAT_AGUNAN_DARI_FIELD_SLIK",
      "APP_FORM_06_SUKU_BUNGA_KREDIT_DARI_EIR",
      "APP_FORM_16_JENIS_ID_KONVERSI_6_KE_4",
      "APP_KATEGORI_USAHA_DARI_GOL_KREDIT",
      "APP_LOKASI_PENGGUNAAN_DARI_FIELD_SLIK",
      "APP_MEMBACA_KOLOM_FLAG_LUNAS",
      "APP_NILAI_PENGAKUAN_AWAL_DARI_TRANSAKSI",
      "APP_SEKTOR_EKONOMI_DARI_FIELD_SLIK",
      "APP_SETTING_ABP_SANDI_BANK_OR_SANDI_BPR",
      "APP_SETTING_AGUNAN_ID_SAMA_DENGAN_SLIK",
      "APP_SETTING_BI_SIFAT_6_MENJADI_03",
      "APP_SETTING_CIF_ABP_DARI_SANDI_BPR",
      "APP_SETTING_FORM_16_JENIS_ID_DARI_SLIK",
      "APP_SETTING_ID_PIHAK_LAWAN_DARI_NO_CIF_SLIK",
      "APP_SETTING_INV_SALDO_NOL_MUNCUL",
      "APP_SETTING_JENIS_AGUNAN_5_TANPA_IKATAN_213",
      "APP_SETTING_KAB_KOTA_FORM_00_16_DARI_FIELD_SLIK",
      "APP_SETTING_KODE_KELOMPOK_9999_SESUAI_DATA_MASTER",
      "APP_SETTING_KODE_KELOMPOK_DARI_KODE_GROUP3",
      "APP_SETTING_NAMA_GROUP_FORM_00_16_DARI_KODE_KELOMPOK",
      "APP_SETTING_NILAI_AGUNAN_PENILAI_DATA_MASTER",
      "APP_SETTING_NILAI_AYDA_MENGACU_DATA_MASTER_AGUNAN",
      "APP_SETTING_NO_REKENING_MENGACU_SLIK",
      "APP_SETTING_PBYAD_GEN2_KE_300_400",
      "APP_SETTING_PPAP_ABA_MENGACU_LPS",
      "APP_SETTING_REK_RESTRUK_TGL_MULAI_TGL_REALISASI",
      "APP_SLIK_SETTING_KREDIT_CHANELLING_DILAPORKAN",
      "APP_SUKU_BUNGA_KREDIT_SESUAI_DATA_MASTER",
      "KRE_SETTING_SLIK_DENGAN_PERPANJANGAN_RK_30",
      "KRE_SETTING_SLIK_RELAKSASI_MASUK_RESTRUK",
      "KRE_SETTING_SLIK_TOP_UP_TIDAK_MASUK_RESTRUK",
      "LBI_MANIPULASI_FORM_0016",
      "LBI_MANIPULASI_FORM_00_16",
      "LBI_MANIPULASI_JENIS_PENGGUNAAN_DAN_SEKTOR_EKONOMI",
      "LBI_MANIPULASI_NILAI_AGUNAN",
      "LBI_SETTING_FORM_11_11_CIF_SLIK",
      "LBI_SETTING_FORM_11_12_CIF_SLIK",
      "LBI_SETTING_GOL_DEBITUR_DARI_NASABAH",
      "LBI_SETTING_HITUNG_APP_ABA_NON_MODUL",
      "LBI_SETTING_JENIS_PENGGUNAAN_DARI_DATA_PELENGKAP",
      "OBX_CHANELLING_TIDAK_MASUK_LAPORAN",
      "OBX_CR006_HANYA_REALISASI_AWAL",
      "OBX_LQ005_LQ006_HANYA_TGL_PELAPORAN",
      "OBX_LQ006_JML_KOMPONEN_DANA_SAMA_DGN_SIMP_KETIGA",
      "OBX_OP001_KANTOR_KAS_GABUNG_KE_KANTOR_UTAMA",
      "OBX_RC_DROPING_MASUK_CR007",
      "OBX_REK_TOP_UP_HANYA_KODE_80",
      "OBX_SETTING_ABA_ABP_NON_MODUL",
      "OBX_SETTING_ABP_LQ005_HANYA_TAB_BANK_UMUM",
      "OBX_SETTING_JENIS_PENGGUNAAN_DARI_BI_SIFAT",
      "OBX_SETTING_LQ005_HITUNG_DEPOSITO_ABP",
      "OBX_SETTING_LQ006_DENGAN_MODAL_INTI",
      "OBX_SETTING_LQ006_HITUNG_DEPOSITO_ABP",
      "OBX_SETTING_LQ006_KOMPONEN_DANA_TAMBAH_MODAL_INTI",
      "OBX_SETTING_NILAI_AGUNAN_DARI_NILAI_NJOP_HAL_SLIK",
      "OBX_TRANSAKSI_VIA_ABA_MASUK_LQ003_LQ004",
      "OBX_TYPE_500_MASUK_CR006",
      "OBX_UPDATE_PLAFON_SEBELUM_DAN_SESUDAH",
      "SLIK_D01_KOTA_KAB_MENGACU_KE_KOTA_KAB_USAHA",
      "SLIK_F01_KODE_SIFAT_MENGIKUTI_HISTORY_KREDIT_RESTRUK",
      "SLIK_INSERT_M01",
      "SLIK_NILAI_AGUNAN_INDEPENDEN_SAMA_DENGAN_NILAI_AGUNAN_BANK",
      "SYS_SETTING_PERHITUNGGAN_SLIK_DENGAN_HAPUS_TAGIH",
      "SYS_SLIK_F06_INSERT_KE_F01",
  };
  // clang-format on
  return keys;
}

// The views in the table point at string literals, which outlive it. A switch key added to
// SwitchKeys needs nothing here, as the loop gives it YA and TIDAK; a parameter with other values
// gets its own entry. A key should stand in one of the two places only, since the search stops at
// the first match.
std::vector<ParamChoices> Build() {
  constexpr std::string_view kGeneration =
      "Generasi core banking: PQA Gen 2 membaca tabel histori harian, PQA Gen 1 tabel akhir bulan";
  // clang-format off
  std::vector<ParamChoices> all = {
      {"LBI_METODE_PERHITUNGAN",
       {"RE Folder", "RE Gabung", "History"},
       "Sumber saldo buku besar: RE Folder = tabel saldo harian di database _re, RE Gabung = tabel saldo harian di "
       "database utama, History = jumlah jurnal sampai tanggal laporan"},
      // "PQA 07" is a variant of its own for the SCV interest expression.
      {"LBI_VARIAN_PQA", {"PQA Gen 1", "PQA Gen 2", "PQA 07"}, kGeneration},
      {"SYS_KODE_VARIAN_PQA", {"PQA Gen 1", "PQA Gen 2"}, kGeneration},
      {"OBX_VARIAN_PQA", {"PQA Gen 1", "PQA Gen 2"}, kGeneration},
  };
  // clang-format on
  for (auto key : SwitchKeys()) all.push_back({key, {"YA", "TIDAK"}, kSwitchMeaning});
  return all;
}

}  // namespace

const std::vector<ParamChoices>& KnownParamChoices() {
  // Built on the first call, which C++ makes thread-safe, and unchanged afterwards, so the
  // pointers ChoicesOf hands out stay valid.
  static const std::vector<ParamChoices> all = Build();
  return all;
}

// Letter case counts for the key, unlike for the value: "obx_varian_pqa" finds nothing and would
// accept any text.
const ParamChoices* ChoicesOf(std::string_view key) {
  key = text::Trim(key);
  for (const auto& c : KnownParamChoices())
    if (c.key == key) return &c;
  return nullptr;
}

Result<std::string> CheckParamValue(std::string_view key, std::string_view value) {
  // The participant code names every SCV file: six digits, or unset (the files
  // then carry "000000" and the pages say so).
  if (text::Trim(key) == "SCV_KODE_KEPESERTAAN_LPS") {
    std::string v(text::Trim(value));
    // Blanks around the code are dropped, so " 123456 " is stored as "123456"; "12345" and
    // "12a456" are refused.
    if (v.empty() || (v.size() == 6 && std::all_of(v.begin(), v.end(), [](char ch) { return ch >= '0' && ch <= '9'; })))
      return v;
    return Fail("kode kepesertaan LPS (SCV_KODE_KEPESERTAAN_LPS) harus 6 digit angka, bukan \"" + v + "\"",
                ErrorKind::Invalid);
  }
  const ParamChoices* c = ChoicesOf(key);
  // Lower-casing serves the comparison only; what is stored is the table's spelling, so " re
  // gabung" becomes "RE Gabung".
  std::string v = text::ToLower(text::Trim(value));
  // A blank value counts as unset and passes even for a switch, with its blanks kept, because the
  // untrimmed input is returned.
  if (!c || v.empty()) return std::string(value);
  for (auto allowed : c->values)
    if (text::ToLower(allowed) == v) return std::string(allowed);
  // For a switch the list reads "YA, TIDAK", in the table's order.
  std::string list;
  for (auto allowed : c->values) list += (list.empty() ? "" : ", ") + std::string(allowed);
  // The message shows the value as typed, without outer blanks, and the key as the table spells
  // it.
  return Fail("nilai \"" + std::string(text::Trim(value)) + "\" tidak dikenal untuk " + std::string(c->key) +
                  ": pilih salah satu dari " + list,
              ErrorKind::Invalid);
}

}  // namespace tarvik::service
