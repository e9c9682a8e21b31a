// SLIK segment tables: the one definition of each segment's columns (their
// line order, type word, key and change-tracked marks) and the list of segments.
// The segment builder, the writer, the change detection, the grids and the web's
// layouts all read it; a new column is added here first.
#include "pkg/tablemap/tablemap.h"

namespace tarvik::tablemap {

namespace {

// Marks a column that identifies a row; KeyColumns collects these. The marks are set by position,
// key first and tracked second, and both are plain bools: swapping those two members in ColumnDef
// would still compile and would turn keys into tracked fields. The helpers set one mark or the
// other, so a column is never both key and tracked.
ColumnDef Key(const char* name, const char* type) { return {name, type, true, false}; }
// A debtor's demographic field: a change from last month's report marks the debtor changed.
ColumnDef Tracked(const char* name, const char* type) { return {name, type, false, true}; }
// A tracked amount written as text: see ColumnDef::Amount.
ColumnDef TrackedAmount(const char* name) { return {name, "string", false, true, true}; }

}  // namespace

// Each layout opens with `flag_detail` and ends with `kode_kantor_cabang` and `operasi_data`. Each
// has one or two key columns, and just D01 and D02 have tracked ones: there, all columns but
// `flag_detail`, the key `cif` and `operasi_data`. F01 and F02 look alike but are separate
// definitions: F02 has `sequence_joint_account` as a second key, and its `frekuensi_tunggakan` and
// `frekuensi_restrukturisasi` are "string" where F01 has "number". A change meant for both has to
// be made twice.
const TableDefMap& SlikTableDefs() {
  // Built once, on the first call; C++ makes that initialisation safe when several threads arrive
  // together. The segments keep pointers to the entries of this map, so it has to stay const and
  // in place for as long as they are used.
  static const TableDefMap defs({
      {"A01",
       {"slik_a01",
        {
            {"flag_detail", "string"},
            Key("kode_register_agunan", "string"),
            Key("no_rekening", "string"),
            {"cif", "string"},
            {"kode_jenis_fasilitas", "string"},
            {"kode_status_agunan", "string"},
            {"kode_jenis_agunan", "string"},
            {"peringkat_agunan", "string"},
            {"kode_lembaga_pemeringkat", "string"},
            {"kode_jenis_pengikatan", "string"},
            {"tanggal_pengikatan", "date"},
            {"nama_pemilik_agunan", "string"},
            {"bukti_kepemilikan", "string"},
            {"alamat_agunan", "string"},
            {"kode_kab", "string"},
            {"nilai_agunan", "number"},
            {"nilai_agunan_menurut_ljk", "number"},
            {"tanggal_penilaian_ljk", "date"},
            {"nilai_agunan_penilai_independen", "number"},
            {"nama_penilai_independen", "string"},
            {"tanggal_penilaian_independen", "date"},
            {"status_paripasu", "string"},
            {"prosentase_paripasu", "number"},
            {"status_kredit_join", "string"},
            {"diasuransikan", "string"},
            {"keterangan", "string"},
            {"kode_kantor_cabang", "string"},
            {"operasi_data", "string"},
        }}},
      {"D01",
       {"slik_d01",
        {
            {"flag_detail", "string"},
            Key("cif", "string"),
            Tracked("jenis_identitas", "string"),
            Tracked("nik", "string"),
            Tracked("nama_identitas", "string"),
            Tracked("nama_lengkap", "string"),
            Tracked("kode_status_gelar", "string"),
            Tracked("jenis_kelamin", "string"),
            Tracked("tempat_lahir_ktp", "string"),
            Tracked("tanggal_lahir", "date"),
            Tracked("npwp", "string"),
            Tracked("alamat", "string"),
            Tracked("kelurahan", "string"),
            Tracked("kecamatan", "string"),
            Tracked("kode_kab", "string"),
            Tracked("kode_pos", "string"),
            Tracked("no_telepon", "string"),
            Tracked("no_telepon_genggam", "string"),
            Tracked("alamat_email", "string"),
            Tracked("kode_negara", "string"),
            Tracked("kode_pekerjaan", "string"),
            Tracked("tempat_bekerja", "string"),
            Tracked("kode_bidang_usaha", "string"),
            Tracked("alamat_tempat_bekerja", "string"),
            TrackedAmount("penghasilan_kotor"),
            Tracked("kode_sumber_penghasilan", "string"),
            TrackedAmount("jumlah_tanggungan"),
            Tracked("kode_hubungan_ljk", "string"),
            Tracked("kode_golongan_debitur", "string"),
            Tracked("status_perkawinan_debitur", "string"),
            Tracked("nik_pasangan", "string"),
            Tracked("nama_pasangan", "string"),
            Tracked("tanggal_lahir_pasangan", "date"),
            Tracked("perjanjian_pisah_harta", "string"),
            Tracked("melanggar_bmpk", "string"),
            Tracked("melampaui_bmpk", "string"),
            Tracked("nama_gadis_ibu_kandung", "string"),
            Tracked("kode_kantor_cabang", "string"),
            {"operasi_data", "string"},
        }}},
      {"D02",
       {"slik_d02",
        {
            {"flag_detail", "string"},
            Key("cif", "string"),
            Tracked("no_identitas_badan_usaha", "string"),
            Tracked("nama_badan_usaha", "string"),
            Tracked("kode_jenis_badan_usaha", "string"),
            Tracked("tempat_pendirian", "string"),
            Tracked("no_akte_pendirian", "string"),
            Tracked("tanggal_akte_pendirian", "date"),
            Tracked("no_akte_perubahan_terakhir", "string"),
            Tracked("tanggal_akte_perubahan_terakhir", "date"),
            Tracked("no_telepon", "string"),
            Tracked("no_telepon_genggam", "string"),
            Tracked("alamat_email", "string"),
            Tracked("alamat", "string"),
            Tracked("kelurahan", "string"),
            Tracked("kecamatan", "string"),
            Tracked("kode_kab", "string"),
            Tracked("kode_pos", "string"),
            Tracked("kode_negara", "string"),
            Tracked("kode_bidang_usaha", "string"),
            Tracked("kode_hubungan_ljk", "string"),
            Tracked("melanggar_bmpk", "string"),
            Tracked("melampaui_bmpk", "string"),
            Tracked("go_public", "string"),
            Tracked("kode_golongan_debitur", "string"),
            Tracked("peringkat_debitur", "string"),
            Tracked("lembaga_pemeringkat", "string"),
            Tracked("tanggal_pemeringkat", "date"),
            Tracked("nama_group_debitur", "string"),
            Tracked("kode_kantor_cabang", "string"),
            {"operasi_data", "string"},
        }}},
      {"F01",
       {"slik_f01",
        {
            {"flag_detail", "string"},
            Key("no_rekening", "string"),
            {"cif", "string"},
            {"kode_sifat_kredit", "string"},
            {"kode_jenis_kredit", "string"},
            {"kode_akad_pembiayaan", "string"},
            {"no_akad_awal", "string"},
            {"tanggal_akad_awal", "date"},
            {"no_akad_akhir", "string"},
            {"tanggal_akad_akhir", "date"},
            {"baru_perpanjangan", "string"},
            {"tanggal_awal_kredit", "date"},
            {"tanggal_mulai", "date"},
            {"tanggal_jatuh_tempo", "date"},
            {"kode_kategori_debitur", "string"},
            {"kode_jenis_penggunaan", "string"},
            {"kode_orientasi_penggunaan", "string"},
            {"kode_sektor_ekonomi", "string"},
            {"kode_kab", "string"},
            {"nilai_proyek", "number"},
            {"kode_valuta", "string"},
            {"suku_bunga", "decimalkoma"},
            {"jenis_suku_bunga", "string"},
            {"kredit_program_pemerintah", "string"},
            {"take_over_dari", "string"},
            {"sumber_dana", "string"},
            {"plafon_awal", "number"},
            {"plafon", "number"},
            {"realisasi", "number"},
            {"denda", "number"},
            {"baki_debet", "number"},
            {"nilai_dalam_mata_uang_asal", "number"},
            {"kode_kolektibilitas", "string"},
            {"tanggal_macet", "date"},
            {"kode_sebab_macet", "string"},
            {"tunggakan_pokok", "number"},
            {"tunggakan_bunga", "number"},
            {"jumlah_hari_tunggakan", "string"},
            {"frekuensi_tunggakan", "number"},
            {"frekuensi_restrukturisasi", "number"},
            {"tanggal_restrukturisasi_awal", "date"},
            {"tanggal_restrukturisasi_akhir", "date"},
            {"cara_restrukturisasi", "string"},
            {"kode_kondisi", "string"},
            {"tanggal_kondisi", "date"},
            {"keterangan", "string"},
            {"kode_kantor_cabang", "string"},
            {"operasi_data", "string"},
        }}},
      {"F02",
       {"slik_f02",
        {
            {"flag_detail", "string"},
            Key("no_rekening", "string"),
            {"cif", "string"},
            Key("sequence_joint_account", "string"),
            {"kode_sifat_kredit", "string"},
            {"kode_jenis_kredit", "string"},
            {"kode_akad_pembiayaan", "string"},
            {"no_akad_awal", "string"},
            {"tanggal_akad_awal", "date"},
            {"no_akad_akhir", "string"},
            {"tanggal_akad_akhir", "date"},
            {"baru_perpanjangan", "string"},
            {"tanggal_awal_kredit", "date"},
            {"tanggal_mulai", "date"},
            {"tanggal_jatuh_tempo", "date"},
            {"kode_kategori_debitur", "string"},
            {"kode_jenis_penggunaan", "string"},
            {"kode_orientasi_penggunaan", "string"},
            {"kode_sektor_ekonomi", "string"},
            {"kode_kab", "string"},
            {"nilai_proyek", "number"},
            {"kode_valuta", "string"},
            {"suku_bunga", "decimalkoma"},
            {"jenis_suku_bunga", "string"},
            {"kredit_program_pemerintah", "string"},
            {"take_over_dari", "string"},
            {"sumber_dana", "string"},
            {"plafon_awal", "number"},
            {"plafon", "number"},
            {"realisasi", "number"},
            {"denda", "number"},
            {"baki_debet", "number"},
            {"nilai_dalam_mata_uang_asal", "number"},
            {"kode_kolektibilitas", "string"},
            {"tanggal_macet", "date"},
            {"kode_sebab_macet", "string"},
            {"tunggakan_pokok", "number"},
            {"tunggakan_bunga", "number"},
            {"jumlah_hari_tunggakan", "string"},
            {"frekuensi_tunggakan", "string"},
            {"frekuensi_restrukturisasi", "string"},
            {"tanggal_restrukturisasi_awal", "date"},
            {"tanggal_restrukturisasi_akhir", "date"},
            {"cara_restrukturisasi", "string"},
            {"kode_kondisi", "string"},
            {"tanggal_kondisi", "date"},
            {"keterangan", "string"},
            {"kode_kantor_cabang", "string"},
            {"operasi_data", "string"},
        }}},
      {"F06",
       {"slik_f06",
        {
            {"flag_detail", "string"},
            Key("no_rekening", "string"),
            {"cif", "string"},
            {"kode_jenis_fasilitas", "string"},
            {"tanggal_mulai", "date"},
            {"tanggal_jatuh_tempo", "date"},
            {"suku_bunga", "decimalkoma"},
            {"kode_valuta", "string"},
            {"plafon", "number"},
            {"baki_debet", "number"},
            {"nilai_dalam_mata_uang_asal", "number"},
            {"kode_kolektibilitas", "string"},
            {"tanggal_macet", "date"},
            {"kode_sebab_macet", "string"},
            {"tunggakan", "number"},
            {"jumlah_hari_tunggakan", "string"},
            {"kode_kondisi", "string"},
            {"tanggal_kondisi", "date"},
            {"keterangan", "string"},
            {"kode_kantor_cabang", "string"},
            {"operasi_data", "string"},
        }}},
      {"P01",
       {"slik_p01",
        {
            {"flag_detail", "string"},
            Key("no_identitas_penjamin", "string"),
            Key("no_rekening", "string"),
            {"cif", "string"},
            {"kode_jenis_fasilitas", "string"},
            {"jenis_identitas", "string"},
            {"nama_identitas", "string"},
            {"nama_lengkap", "string"},
            {"kode_golongan_penjamin", "string"},
            {"alamat_penjamin", "string"},
            {"prosentase_dijamin", "number"},
            {"keterangan", "string"},
            {"kode_kantor_cabang", "string"},
            {"operasi_data", "string"},
        }}},
      {"K01",
       {"slik_k01",
        {
            {"flag_detail", "string"},
            Key("cif", "string"),
            {"posisi_laporan_keuangan", "date"},
            {"aset", "number"},
            {"aset_lancar", "number"},
            {"kas_dan_setara_kas", "number"},
            {"piutang_usaha", "number"},
            {"investasi_keuangan_lancar", "number"},
            {"aset_tidak_lancar", "number"},
            {"piutang_bukan_usaha", "number"},
            {"investasi_keuangan_tidak_lancar", "number"},
            {"aset_tetap", "number"},
            {"liabilitas", "number"},
            {"liabilitas_jangka_pendek", "number"},
            {"pinjaman_jangka_pendek", "number"},
            {"utang_usaha", "number"},
            {"liabilitas_jangka_panjang", "number"},
            {"pinjaman_jangka_panjang", "number"},
            {"ekuitas", "number"},
            {"pendapatan_usaha", "number"},
            {"beban_pokok_pendapatan", "number"},
            {"laba_rugi_bruto", "number"},
            {"pendapatan_lainnya", "number"},
            {"beban_lainnya", "number"},
            {"laba_rugi_sebelum_pajak", "number"},
            {"laba_rugi_tahun_berjalan", "number"},
            {"kode_kantor_cabang", "string"},
            {"operasi_data", "string"},
        }}},
      {"M01",
       {"slik_m01",
        {
            {"flag_detail", "string"},
            Key("no_identitas", "string"),
            Key("cif", "string"),
            {"jenis_identitas", "string"},
            {"nama_pemilik", "string"},
            {"jenis_kelamin", "string"},
            {"alamat", "string"},
            {"kelurahan", "string"},
            {"kecamatan", "string"},
            {"kode_kab", "string"},
            {"kode_jabatan", "string"},
            {"pangsa_kepemilikan", "number"},
            {"status_pemilik", "string"},
            {"kode_kantor_cabang", "string"},
            {"operasi_data", "string"},
        }}},
  });
  // Returned by reference, since a copy would leave pointers to its entries dangling once it was
  // destroyed.
  return defs;
}

// The segments in the order of kFacts, F01 first and A01 last, which is not the order of the
// layouts above. Code that walks this list and code that walks SlikTableDefs therefore meet the
// same nine segments in a different sequence; SlikBackupTables, for one, follows the layouts.
const std::vector<SlikSegment>& SlikSegments() {
  // The lambda runs once, at the first call, so that the vector can be filled in a loop and still
  // be const afterwards. It calls SlikTableDefs while it runs, so the layouts are complete before
  // the segments are, and at exit they are destroyed after them. The pointers kept in the segments
  // thus never outlive what they point to.
  static const std::vector<SlikSegment> segs = [] {
    // Holds just what a layout does not say. The table name is left out because it is read from
    // the layout, which keeps it written in one place.
    struct Fact {
      const char* code;
      // Ends up in SlikSegment::BackedUp, which SlikBackupTables reads to fill the "slik" group.
      // Setting it to true for a segment is enough to add its table to that backup.
      bool backed_up;
    };
    // The collaterals' table is left out of the "slik" backup group.
    static constexpr Fact kFacts[] = {{"F01", true}, {"F02", true}, {"F06", true}, {"D01", true}, {"D02", true},
                                      {"P01", true}, {"M01", true}, {"K01", true}, {"A01", false}};
    std::vector<SlikSegment> out;
    // The order of kFacts becomes the order of the list, and also the order in which
    // FindSlikSegment searches.
    for (const Fact& f : kFacts) {
      // A code in kFacts must have a layout in SlikTableDefs, because the result is used without a
      // test on the next line. All nine have one; for a new segment, add the layout together with
      // its entry in kFacts.
      const TableDef* def = SlikTableDefs().Find(f.code);
      // The values follow the order of SlikSegment's members. For F01 that is the code "F01", the
      // table "slik_f01", true, and the address of the F01 layout. The layout is pointed to and
      // not copied, so a segment and SlikTableDefs cannot disagree about the columns.
      out.push_back({f.code, def->Table, f.backed_up, def});
    }
    return out;
  }();
  // FindSlikSegment gives out pointers to the elements of this vector. They stay valid because the
  // vector is const and never grows after its initialisation.
  return segs;
}

// Accepts either name of a segment: "F01" and "slik_f01" find the same entry. The comparison is
// exact, so "f01" or "SLIK_F01" finds nothing. Codes and table names cannot be confused with each
// other, as the table names all carry the "slik_" prefix.
const SlikSegment* FindSlikSegment(std::string_view code_or_table) {
  // The loop variable has to be a reference, since its address is returned; with a copy the
  // pointer would dangle. A plain scan is enough for nine entries.
  for (const SlikSegment& s : SlikSegments())
    if (s.Code == code_or_table || s.Table == code_or_table) return &s;
  // Null is the ordinary answer for an unknown or empty name, not an error, so callers test it
  // before use, as SlikBackupTables does.
  return nullptr;
}

// The names of the columns that together identify a row, in line order. F02 gives `no_rekening`
// and `sequence_joint_account`, A01 gives `kode_register_agunan` and `no_rekening`, and K01 gives
// `cif` alone. The list is built anew on each call and belongs to the caller, so code that needs
// it for many rows does better to keep it. Layout must be set, as it is for segments taken from
// SlikSegments.
std::vector<std::string> SlikSegment::KeyColumns() const {
  std::vector<std::string> out;
  // Key columns need not stand next to each other: in F02 the unmarked `cif` lies between the two
  // and is passed over.
  for (const ColumnDef& c : Layout->Columns)
    if (c.Key) out.push_back(c.Name);
  return out;
}

// The columns whose change marks a debtor as changed, in line order. D01 starts with
// `jenis_identitas` and D02 with `no_identitas_badan_usaha`. For the other segments the list is
// empty, so a caller has to cope with having nothing to compare. Marking a column with Tracked in
// its layout is all it takes to include it here.
std::vector<std::string> SlikSegment::TrackedColumns() const {
  std::vector<std::string> out;
  // `cif` is missing from the result for D01 and D02 because it carries the key mark instead.
  for (const ColumnDef& c : Layout->Columns)
    if (c.Tracked) out.push_back(c.Name);
  return out;
}

// The part of TrackedColumns for which ColumnDef::ComparedByValue holds, in the same order. Every
// name here is also in that longer list, so a caller using both has to treat these columns as the
// special case and not as additional ones.
std::vector<std::string> SlikSegment::TrackedByValue() const {
  std::vector<std::string> out;
  // Both tests are needed: without the first, an untracked column compared by value would slip in
  // and no longer match TrackedColumns.
  for (const ColumnDef& c : Layout->Columns)
    if (c.Tracked && c.ComparedByValue()) out.push_back(c.Name);
  // Empty for a segment without tracked columns, such as F01, whatever the types of its columns
  // are.
  return out;
}

}  // namespace tarvik::tablemap
