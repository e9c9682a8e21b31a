// Single customer view (SCV) file layouts, keyed by file code.
#include "pkg/tablemap/tablemap.h"

namespace tarvik::tablemap {

// The layouts are keyed by file code, each giving the table's name and then its columns as name
// and type word. The four table names are also written out in the "scv" backup group in
// backup_groups.cpp; nothing derives one list from the other, so a table added or renamed here has
// to be changed there too.
const TableDefMap& ScvTableDefs() {
  // Built on the first call and shared from then on. The columns set just a name and a type word
  // and leave the other ColumnDef members at their defaults, unlike the SLIK layouts, which mark
  // key and tracked columns. The type word is chosen per column: in DSN `saldo` is a "number",
  // while the rates `tingkat_bunga` and `tingkat_bunga_lps` are "decimal".
  static const TableDefMap defs({
      {"DN",
       {"scv_nasabah",
        {
            {"detail", "string"},
            {"cif", "string"},
            {"nama", "string"},
            {"jenis_id", "string"},
            {"no_identitas", "string"},
            {"nama_ibu_kandung", "string"},
            {"tgl_lahir", "date"},
            {"no_id_usaha", "string"},
            {"nama_pemegang_kuasa", "string"},
            {"jenis_id_pemegang_kuasa", "string"},
            {"no_id_pemegang_kuasa", "string"},
            {"alamat", "string"},
            {"kota_kab", "string"},
            {"kewarganegaraan", "string"},
            {"no_telp", "string"},
            {"flag_fraud", "string"},
            {"hub_dgn_bank", "string"},
            {"hub_pihak_terkait", "string"},
            {"gol_nasabah", "string"},
        }}},
      {"DK",
       {"scv_kewajiban",
        {
            {"detail", "string"},
            {"cif", "string"},
            {"no_rekening", "string"},
            {"jenis_kewajiban", "string"},
            {"kolek", "string"},
            {"plafon", "number"},
            {"baki_debet", "number"},
            {"tunggakan_pokok", "number"},
            {"tunggakan_bunga", "number"},
            {"jenis_agunan", "string"},
            {"tgl_mulai", "date"},
            {"tgl_jt", "date"},
            {"kategori_usaha", "string"},
        }}},
      {"DSN",
       {"scv_simpanan",
        {
            {"detail", "string"},
            {"klasifikasi_rekening", "string"},
            {"jml_pemilik", "number"},
            {"cif", "string"},
            {"jenis_simpanan", "string"},
            {"no_rekening", "string"},
            {"status_dana", "string"},
            {"tgl_mulai", "date"},
            {"jenis_tingkat_bunga", "string"},
            {"tingkat_bunga", "decimal"},
            {"cashback", "number"},
            {"tingkat_bunga_lps", "decimal"},
            {"kategori_bunga_simpanan", "string"},
            {"saldo", "number"},
            {"nominal_blokir", "number"},
            {"alasan_blokir", "string"},
            {"bunga_accrual", "number"},
            {"tgl_accrual_terakhir", "date"},
            {"tgl_jt", "date"},
        }}},
      {"DSJ",
       {"scv_simpanan_joint",
        {
            {"detail", "string"},
            {"cif", "string"},
            {"no_rekening", "string"},
            {"persen_kepemilikan", "number"},
        }}},
  });
  // A reference to the static map, so it stays valid for callers that hold on to it.
  return defs;
}

}  // namespace tarvik::tablemap
