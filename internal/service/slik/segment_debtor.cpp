// The debtor-side builders: D01 (individuals), D02 (entities), K01 (the
// entity's financial statement) and M01 (its owners and managers).
#include <cmath>

#include "internal/service/slik/function_slik.h"
#include "internal/service/slik/keuangan_source.h"
#include "internal/service/slik/segment_common.h"
#include "pkg/utils/value.h"

namespace tarvik::service::slik {

using database::Param;
using namespace seg;

// Picks the operation code of a debtor record. With last month's list loaded it goes by the
// customer key: not in the list gives "C", an equal fingerprint "T", a different one "U".
// `balance` and `realisasi` count only when that list is not loaded.
std::string FunctionSlik::debtorCode(bool d01, const std::string& key, const std::string& fingerprint, double balance,
                                     const std::string& realisasi) {
  // Workers read the lists side by side under the shared lock. It is held to the return because
  // `it` points into the map.
  std::shared_lock lock(mu_);
  bool loaded = d01 ? prev_d01_loaded_ : prev_d02_loaded_;
  // A list that was not loaded differs from one loaded empty: here a zero balance gives "U" and
  // any other the realisation code, while an empty loaded list makes every customer "C".
  if (!loaded) return balance == 0 ? "U" : realisasi;
  const auto& prev = d01 ? prev_d01_ : prev_d02_;
  auto it = prev.find(key);
  if (it == prev.end()) return "C";
  return it->second == fingerprint ? "T" : "U";
}

// Gathers the values in `v` first, so that the fingerprint is taken from the same texts the record
// stores; a change in how a value is formatted can therefore turn an unchanged customer from "T"
// to "U". A row without a customer key makes no record.
void FunctionSlik::InsertDataD01(const LoanRow& row, const std::string& prefix, const std::string&, bool,
                                 double balance, const utils::DateTime& end) {
  std::string cif = CustomerKey(row);
  if (cif.empty()) return;
  std::string nama = Sanitize(Str(row, "nama_nasabah"));
  std::string lengkap = Sanitize(Str(row, "nama_nasabah_sid"));
  // Tested after Sanitize, so a full name that cleaning leaves empty also falls back to the
  // customer name.
  if (lengkap.empty()) lengkap = nama;
  // Numbers as text, the form the fingerprint compares.
  std::string penghasilan = AmountText(Num(row, "penghasilan_utama"));
  // The fraction is dropped, not rounded: 2.9 becomes "2".
  std::string tanggungan = std::to_string(Trunc(Num(row, "jumlah_tanggungan")));
  // clang-format off
  std::vector<std::pair<const char*, std::string>> v = {
      {"cif", cif},
      {"jenis_identitas", Cut(Str(row, "jenis_id"), 1)},
      {"nik", Cut(CleanCode(Str(row, "no_id")), 25)},
      {"nama_identitas", nama},
      {"nama_lengkap", lengkap},
      {"kode_status_gelar", Str(row, "slik_kode_status_gelar")},
      {"jenis_kelamin", Str(row, "jenis_kelamin")},
      {"tempat_lahir_ktp", Sanitize(Str(row, "tempatlahir"))},
      {"tanggal_lahir", Norm(row, "tgllahir")},
      {"npwp", CleanCode(Str(row, "slik_npwp"))},
      {"alamat", Sanitize(Str(row, "alamat"))},
      {"kelurahan", Sanitize(Str(row, "desa"))},
      {"kecamatan", Sanitize(Str(row, "kecamatan"))},
      {"kode_kab", Str(row, "slik_kode_kota_kab")},
      {"kode_pos", Str(row, "kodepos")},
      {"no_telepon", CleanCode(Str(row, "telpon"))},
      {"no_telepon_genggam", CleanCode(Str(row, "hp"))},
      {"alamat_email", Sanitize(Str(row, "email"))},
      {"kode_negara", Str(row, "slik_kode_negara")},
      {"kode_pekerjaan", Str(row, "slik_kode_pekerjaan")},
      {"tempat_bekerja", Sanitize(Str(row, "tempat_bekerja"))},
      {"kode_bidang_usaha", Str(row, "slik_kode_bidang_usaha")},
      {"alamat_tempat_bekerja", Sanitize(Str(row, "alamat_kantor"))},
      {"penghasilan_kotor", penghasilan},
      {"kode_sumber_penghasilan", Str(row, "slik_kode_sumber_penghasilan")},
      {"jumlah_tanggungan", tanggungan},
      {"kode_hubungan_ljk", Str(row, "slik_kode_hubungan_ljk")},
      {"kode_golongan_debitur", Str(row, "slik_kode_gol_debitur")},
      {"status_perkawinan_debitur", Str(row, "slik_kode_status_perkawinan")},
      {"nik_pasangan", CleanCode(Str(row, "no_id_pasangan"))},
      {"nama_pasangan", Sanitize(Str(row, "nama_suami_atau_istri"))},
      {"tanggal_lahir_pasangan", Norm(row, "tgl_lahir_suami_atau_istri")},
      {"perjanjian_pisah_harta", Or(Str(row, "pisah_harta"), "T")},
      {"melanggar_bmpk", "T"},
      {"melampaui_bmpk", "T"},
      {"nama_gadis_ibu_kandung", Sanitize(Str(row, "nama_ibu_kandung"))},
      {"kode_kantor_cabang", Str(row, "kode_kantor_kredit")},
  };
  // clang-format on
  std::string op = debtorCode(true, cif, D01Fingerprint(v), balance, RealisasiCode(row, end));
  Record rec = newRecord(D01);
  rec.Set("flag_detail", "D").Set("operasi_data", std::move(op));
  // Empties the strings of `v`, so the fingerprint must be taken before this loop.
  for (auto& [k, val] : v) rec.Set(k, std::move(val));
  append(D01, prefix, std::move(rec));
}

// Takes the same route as InsertDataD01, but compares with the entities' own list of last month. A
// row without a customer key makes no record here either.
void FunctionSlik::InsertDataD02(const LoanRow& row, const std::string& prefix, const utils::DateTime& end,
                                 double balance, bool) {
  std::string cif = CustomerKey(row);
  if (cif.empty()) return;
  std::string pemeringkat = Day(row, "tanggal_pemeringkat");
  // Day leaves a column held as text as it is, so a time after the date is cut here: "YYYY-MM-DD
  // 00:00:00" keeps its first 10 characters. Longer text without a dash in fifth place stays
  // whole.
  if (pemeringkat.size() > 10 && pemeringkat[4] == '-') pemeringkat = pemeringkat.substr(0, 10);
  // clang-format off
  std::vector<std::pair<const char*, std::string>> v = {
      {"cif", cif},
      {"no_identitas_badan_usaha", CleanCode(Str(row, "slik_npwp"))},
      {"nama_badan_usaha", Sanitize(Str(row, "nama_nasabah"))},
      {"kode_jenis_badan_usaha", Str(row, "slik_kode_badan_usaha")},
      {"tempat_pendirian", Sanitize(Str(row, "tempat_badan_usaha"))},
      {"no_akte_pendirian", Str(row, "no_akta_pendirian_awal")},
      {"tanggal_akte_pendirian", Norm(row, "tgl_akta_pendirian_awal")},
      {"no_akte_perubahan_terakhir", Str(row, "no_akta_pendirian_akhir")},
      {"tanggal_akte_perubahan_terakhir", Norm(row, "tgl_akta_pendirian_akhir")},
      {"no_telepon", Str(row, "telpon")},
      {"no_telepon_genggam", Str(row, "hp")},
      {"alamat_email", Str(row, "email")},
      {"alamat", Sanitize(Str(row, "alamat"))},
      {"kelurahan", Sanitize(Str(row, "desa"))},
      {"kecamatan", Sanitize(Str(row, "kecamatan"))},
      {"kode_kab", Str(row, "slik_kode_kota_kab")},
      {"kode_pos", Str(row, "kodepos")},
      {"kode_negara", Str(row, "slik_kode_negara")},
      {"kode_bidang_usaha", Str(row, "slik_kode_bidang_usaha")},
      {"kode_hubungan_ljk", Str(row, "slik_kode_hubungan_ljk")},
      {"melanggar_bmpk", "T"},
      {"melampaui_bmpk", "T"},
      {"go_public", Or(Str(row, "go_public"), "T")},
      {"kode_golongan_debitur", Str(row, "slik_kode_gol_debitur")},
      {"peringkat_debitur", Str(row, "rating_debitur")},
      {"lembaga_pemeringkat", Str(row, "slik_kode_lembaga_pemeringkat")},
      {"tanggal_pemeringkat", pemeringkat},
      {"nama_group_debitur", Str(row, "nama_group_debitur")},
      {"kode_kantor_cabang", Str(row, "kode_kantor_kredit")},
  };
  // clang-format on
  std::string op = debtorCode(false, cif, D02Fingerprint(v), balance, RealisasiCode(row, end));
  Record rec = newRecord(D02);
  rec.Set("flag_detail", "D").Set("operasi_data", std::move(op));
  for (auto& [k, val] : v) rec.Set(k, std::move(val));
  append(D02, prefix, std::move(rec));
}

// Gives the number of records handed on. The loaded cache yields at most one for a customer, the
// direct query one for each row found. No id, no statement, no connection and a failed probe or
// query all give 0, so the caller cannot tell them apart.
int FunctionSlik::InsertDataK01(const LoanRow& row, const std::string& prefix, const utils::DateTime&, double) {
  std::string id = Str(row, "nasabah_id");
  if (id.empty()) return 0;
  std::string cif = CustomerKey(row);
  // A statement's values come in K01Columns() order.
  auto make = [&](const std::vector<Param>& values) {
    // The operation code is always "C" here; neither balance nor last month's list plays a part.
    Record rec = newRecord(K01);
    rec.Set("flag_detail", "D").Set("cif", cif).Set("operasi_data", "C");
    const auto& cols = K01Columns();
    // Bounded by both lengths: a column without a value stays unset and a surplus value is
    // ignored.
    for (size_t i = 0; i < values.size() && i < cols.size(); ++i) rec.Set(cols[i], values[i]);
    return rec;
  };
  const KeuanganForm* form;
  bool probed;
  {
    std::shared_lock lock(cache_mu_);
    form = k01_per_customer_;
    probed = k01_probed_;
    if (k01_loaded_) {
      auto it = k01_cache_.find(CleanCode(id));
      // The cache is tried by the cleaned nasabah_id, then by the customer key. A miss on both is
      // final: a loaded cache never leads to a query.
      if (it == k01_cache_.end()) it = k01_cache_.find(cif);
      if (it == k01_cache_.end()) return 0;
      auto rec = make(it->second.values);
      // The record is built while the cache entry is still locked; the append needs no cache, so
      // other workers need not wait for it.
      lock.unlock();
      append(K01, prefix, std::move(rec));
      return 1;
    }
  }
  // No cache this run: the customer's statements straight from the source.
  auto n = names();
  if (!n.db) return 0;
  // The probe queries the database, so it runs without the lock and several workers may do it at
  // once. The first to store its form wins.
  if (!probed) {
    auto forms = ProbeKeuangan(*n.db, n.utama);
    // k01_probed_ stays false after a failure, so the next customer probes again.
    if (!forms) return 0;
    std::unique_lock lock(cache_mu_);
    if (!k01_probed_) {
      k01_per_customer_ = forms->per_customer;
      k01_probed_ = true;
    }
    // Read back under the lock, so a worker that came second drops its own result and uses the
    // stored form.
    form = k01_per_customer_;
  }
  if (!form) return 0;
  auto rows = n.db->Query(KeuanganSelect(*form, n.utama) + " WHERE nasabah_id = ?", id);
  if (!rows) return 0;
  std::vector<Record> recs;
  for (const auto& r : *rows) recs.push_back(make(KeuanganValues(r)));
  int count = static_cast<int>(recs.size());
  appendMany(K01, prefix, std::move(recs));
  return count;
}

// Unlike InsertDataK01, a missing connection or failed read comes back as an error; 0 means no id
// or no owners.
Result<int> FunctionSlik::InsertDataM01(const LoanRow& row, const std::string& prefix, const utils::DateTime& end,
                                        double balance) {
  std::string id = Str(row, "nasabah_id");
  if (id.empty()) return 0;
  // Last month's list is not consulted: a zero balance gives "U", otherwise a loan realised in the
  // month of `end`, or without a readable date, gives "C" and an older one "U".
  std::string op = balance == 0 ? "U" : RealisasiCode(row, end);
  std::string cif = CustomerKey(row);
  std::vector<PreloadM01Item> owners;
  bool loaded;
  {
    std::shared_lock lock(cache_mu_);
    loaded = m01_loaded_;
    if (loaded) {
      auto it = m01_cache_.find(CleanCode(id));
      // An entry with an empty owner list counts as a miss too, so the customer key still gets its
      // turn.
      if (it == m01_cache_.end() || it->second.empty()) it = m01_cache_.find(cif);
      // Copied, so that the records can be built after the lock is released.
      if (it != m01_cache_.end()) owners = it->second;
    }
  }
  if (!loaded) {
    auto n = names();
    if (!n.db) return Fail("koneksi database utama belum aktif");
    auto rows = n.db->Query(M01Select() + database::Qualified(n.utama, "slik_pemilik") + " WHERE nasabah_id = ?", id);
    if (!rows) return Fail(rows.error());
    // The columns are resolved once for the whole result, before any row is read.
    auto reader = M01Reader::Of(rows->ColumnNames());
    if (!reader) {
      countFailure(reader.error());
      return Fail(reader.error());
    }
    for (const auto& r : *rows) owners.push_back(reader->Read(r));
  }
  if (owners.empty()) return 0;
  std::vector<Record> recs;
  for (const auto& o : owners) {
    // Rounded to a whole percentage, halves away from zero, then capped: 33.5 becomes 34 and 120
    // becomes 100.
    double share = std::round(o.Amount("pangsa_kepemilikan"));
    if (share > 100) share = 100;
    auto t = [](const std::string& x) { return std::string(utils::TrimSpace(x)); };
    Record rec = newRecord(M01);
    rec.Set("flag_detail", "D")
        .Set("cif", cif)
        .Set("no_identitas", CleanCode(o.Text("no_identitas_pemilik")))
        .Set("jenis_identitas", t(o.Text("jenis_identitas_pemilik")))
        .Set("nama_pemilik", Sanitize(o.Text("nama_pemilik")))
        .Set("jenis_kelamin", t(o.Text("jenis_kelamin_pemilik")))
        .Set("alamat", Sanitize(o.Text("alamat_pemilik")))
        .Set("kelurahan", Sanitize(o.Text("kelurahan_pemilik")))
        .Set("kecamatan", Sanitize(o.Text("kecamatan_pemilik")))
        .Set("kode_kab", t(o.Text("kota_kab_pemilik")))
        .Set("kode_jabatan", t(o.Text("kode_jabatan_pemilik")))
        .Set("pangsa_kepemilikan", static_cast<int64_t>(share))
        .Set("status_pemilik", t(o.Text("status_pemilik")))
        .Set("kode_kantor_cabang", t(o.Text("kode_kantor")))
        .Set("operasi_data", op);
    recs.push_back(std::move(rec));
  }
  // Counted before the move, which gives the records away.
  int count = static_cast<int>(recs.size());
  appendMany(M01, prefix, std::move(recs));
  return count;
}

}  // namespace tarvik::service::slik
