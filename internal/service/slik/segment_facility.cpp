// The facility-side builders: F01 (credit), F06 (other facility), P01
// (guarantor) and A01 (collaterals).
#include <cmath>
#include <tuple>

#include "internal/service/slik/function_slik.h"
#include "internal/service/slik/segment_common.h"
#include "pkg/text/text.h"
#include "pkg/utils/value.h"

namespace tarvik::service::slik {

using namespace seg;

namespace {

// Upper-casing and trimming first lets " kl " match as KL. A text outside the listed digits and
// letter codes, an empty one included, comes out as "1", so the result is one of five digits.
std::string Kolek(const std::string& raw) {
  std::string k = text::ToUpper(std::string(utils::TrimSpace(raw)));
  if (k == "1" || k == "L") return "1";
  if (k == "2" || k == "DP" || k == "DPK") return "2";
  if (k == "3" || k == "KL") return "3";
  if (k == "4" || k == "D") return "4";
  if (k == "5" || k == "M") return "5";
  return "1";
}

// A plafond that reads as zero gives way to jml_pinjaman: plafond 0 with jml_pinjaman 25000000
// yields 25000000, while plafond 30000000 is returned whatever jml_pinjaman holds.
double Limit(const LoanRow& r) {
  double p = Num(r, "plafond");
  return p == 0 ? Num(r, "jml_pinjaman") : p;
}

// Date part of a collateral date text; "" for empty or zero dates.
std::string DatePart(std::string_view raw) {
  std::string s(utils::TrimSpace(raw));
  // Matching on the year alone catches "0000-00-00" with or without a time behind it.
  if (s.empty() || s.starts_with("0000")) return "";
  // Too short to hold a full date, so the text passes on unchanged; a longer one is cut to its
  // first ten characters, "2024-01-31 08:00:00" becoming "2024-01-31". Whether the result is a
  // real date is not checked here.
  if (s.size() < 10) return s;
  return s.substr(0, 10);
}

// Returns the first candidate that is not empty, so the order of the arguments is the order of
// preference. When all are empty the result is empty too, which lets callers wrap the call in Or
// to supply a default.
std::string First(std::initializer_list<std::string> xs) {
  for (const auto& x : xs)
    if (!x.empty()) return x;
  return "";
}

}  // namespace

// Builds one credit record for the loan and hands it to append. The arrears are worked out in
// order: maturity may raise the principal arrears first, and the days in arrears depend on that
// result. A balance of zero marks the record "U" in operasi_data, any other balance "C".
void FunctionSlik::InsertDataF01(const LoanRow& row, const std::string& status, const std::string& prefix, bool, double,
                                 const std::string&, const utils::DateTime& end) {
  std::string acct = AccountKey(row), cif = CustomerKey(row);
  std::string kolek = Kolek(Str(row, "kolektibilitas"));
  double baki = Num(row, "baki_debet");
  double tp = Num(row, "tunggakan_pokok"), tb = Num(row, "tunggakan_bunga");
  if (auto jt = utils::ParseFlexibleDate(Day(row, "tgl_jatuh_tempo")); jt) {
    // Year, month and day are compared in turn, and the maturity day itself counts as due. With
    // end 2024-03-31, a loan maturing 2024-03-31 has its whole balance reported as principal
    // arrears; one maturing 2024-04-01 keeps tunggakan_pokok. A maturity date that does not parse
    // also leaves it alone.
    bool due = std::tie(end.year, end.month, end.day) >= std::tie(jt->year, jt->month, jt->day);
    if (due) tp = baki;
  }
  // Must follow the maturity step. A matured loan with a balance of 5000000 and no recorded
  // arrears has tp 5000000 by now, so its lama_tunggakan is kept; computed earlier, it would be
  // reported as 0 days.
  int64_t hari = (tp == 0 && tb == 0) ? 0 : Trunc(Num(row, "lama_tunggakan"));
  double limit = Limit(row);
  std::string kondisi = Str(row, "slik_kode_kondisi");
  // A condition code on the row wins over the status. Only without one does the status decide, in
  // either letter case: "lunas" gives "02", and a status other than the two named gives "00".
  if (kondisi.empty()) {
    std::string st = text::ToUpper(status);
    kondisi = st == "HAPUSTAGIH" ? "04" : st == "LUNAS" ? "02" : "00";
  }
  // The condition date goes with a condition other than "00"; for "00" it is blanked even when the
  // row has one.
  std::string tgl_kondisi = kondisi == "00" ? "" : Norm(row, "tanggal_kondisi");
  std::string realisasi = Norm(row, "tgl_realisasi");
  std::string spk = Str(row, "no_spk");
  // The record may reuse value storage from one already written. Its columns are set by name, and
  // a column left unset shows up only when the batch is written, where it fails the whole batch
  // and not just this row.
  Record rec = newRecord(F01);
  rec.Set("flag_detail", "D")
      .Set("no_rekening", acct)
      .Set("cif", cif)
      .Set("kode_sifat_kredit", Or(Str(row, "slik_kode_sifat_kredit"), "9"))
      .Set("kode_jenis_kredit", Or(Str(row, "slik_kode_jenis_kredit"), "01"))
      .Set("kode_akad_pembiayaan", Or(Str(row, "slik_kode_akad_pembiayaan"), "01"))
      .Set("no_akad_awal", spk)
      .Set("tanggal_akad_awal", realisasi)
      .Set("no_akad_akhir", spk)
      .Set("tanggal_akad_akhir", realisasi)
      .Set("baru_perpanjangan", "0")
      .Set("tanggal_awal_kredit", realisasi)
      .Set("tanggal_mulai", realisasi)
      .Set("tanggal_jatuh_tempo", Norm(row, "tgl_jatuh_tempo"))
      .Set("kode_kategori_debitur", Or(Str(row, "slik_kode_kategori_debitur"), "10"))
      .Set("kode_jenis_penggunaan", Str(row, "slik_kode_jenis_penggunaan"))
      .Set("kode_orientasi_penggunaan", Str(row, "slik_kode_orientasi_penggunaan"))
      .Set("kode_sektor_ekonomi", Str(row, "slik_kode_sektor_ekonomi"))
      .Set("kode_kab", Str(row, "slik_kode_kab_penggunaan"))
      .Set("nilai_proyek", int64_t{0})
      .Set("kode_valuta", Or(Str(row, "slik_kode_valuta"), "IDR"))
      .Set("suku_bunga", Num(row, "suku_bunga_per_tahun"))
      .Set("jenis_suku_bunga", Or(Str(row, "slik_kode_jenis_suku_bunga"), "1"))
      .Set("kredit_program_pemerintah", Or(Str(row, "slik_kode_program_pemerintah"), "00"))
      .Set("take_over_dari", Str(row, "take_over_dari"))
      .Set("sumber_dana", "01")
      .Set("plafon_awal", limit)
      .Set("plafon", limit)
      .Set("realisasi", limit)
      .Set("denda", int64_t{0})
      .Set("baki_debet", baki)
      .Set("nilai_dalam_mata_uang_asal", baki)
      .Set("kode_kolektibilitas", kolek)
      .Set("tanggal_macet", Norm(row, "tgl_mulai_macet"))
      .Set("kode_sebab_macet", Str(row, "slik_kode_sebab_macet"))
      .Set("tunggakan_pokok", tp)
      .Set("tunggakan_bunga", tb)
      .Set("jumlah_hari_tunggakan", hari)
      .Set("frekuensi_tunggakan", int64_t{0})
      // The loan statement carries no rescheduling mark: the restructuring pass
      // and the update job count the restructurings.
      .Set("frekuensi_restrukturisasi", int64_t{0})
      .Set("tanggal_restrukturisasi_awal", "")
      .Set("tanggal_restrukturisasi_akhir", "")
      .Set("cara_restrukturisasi", Str(row, "slik_kode_cara_restrukturisasi"))
      .Set("kode_kondisi", kondisi)
      .Set("tanggal_kondisi", tgl_kondisi)
      .Set("keterangan", Sanitize(Str(row, "slik_keterangan")))
      .Set("kode_kantor_cabang", Str(row, "kode_kantor_kredit"))
      .Set("operasi_data", baki == 0 ? "U" : "C");
  // While a RowScope is open on this thread for this object, the record waits with the row's other
  // records and is buffered in row order. Otherwise it enters the buffer at once, and this call
  // may write a batch that has become full.
  append(F01, prefix, std::move(rec));
}

// Simpler than F01: arrears and days are taken from the row as they stand, with no maturity
// adjustment, and the condition is fixed at "00" with no date.
void FunctionSlik::InsertDataF06(const LoanRow& row, const std::string&, const std::string& prefix, bool, double,
                                 const std::string&, const utils::DateTime&) {
  // Kolek is not used because this segment keeps just two grades, "5" for M or 5 and "1" for the
  // rest. A loan graded KL is therefore "3" in F01 and "1" here.
  std::string k = text::ToUpper(std::string(utils::TrimSpace(Str(row, "kolektibilitas"))));
  double baki = Num(row, "baki_debet");
  Record rec = newRecord(F06);
  rec.Set("flag_detail", "D")
      .Set("no_rekening", AccountKey(row))
      .Set("cif", CustomerKey(row))
      .Set("kode_jenis_fasilitas", "P01")
      .Set("tanggal_mulai", Norm(row, "tgl_realisasi"))
      .Set("tanggal_jatuh_tempo", Norm(row, "tgl_jatuh_tempo"))
      .Set("suku_bunga", Num(row, "suku_bunga_per_tahun"))
      .Set("kode_valuta", "IDR")
      .Set("plafon", Limit(row))
      .Set("baki_debet", baki)
      .Set("nilai_dalam_mata_uang_asal", baki)
      .Set("kode_kolektibilitas", (k == "M" || k == "5") ? "5" : "1")
      .Set("tanggal_macet", Norm(row, "tgl_mulai_macet"))
      .Set("kode_sebab_macet", Str(row, "slik_kode_sebab_macet"))
      .Set("tunggakan", Num(row, "tunggakan_pokok"))
      .Set("jumlah_hari_tunggakan", Trunc(Num(row, "lama_tunggakan")))
      .Set("kode_kondisi", "00")
      .Set("tanggal_kondisi", "")
      .Set("keterangan", Sanitize(Str(row, "slik_keterangan")))
      .Set("kode_kantor_cabang", Str(row, "kode_kantor_kredit"))
      .Set("operasi_data", "C");
  append(F06, prefix, std::move(rec));
}

// Writes at most one guarantor record per call, tied to the loan's F01 facility by the same
// account and customer keys.
void FunctionSlik::InsertDataP01(const LoanRow& row, const std::string& prefix, const utils::DateTime& end,
                                 double balance) {
  // The guarantor's name decides whether there is a record; the other guarantor columns are not
  // looked at without it.
  if (Str(row, "penjamin").empty()) return;
  // A loan with no balance left marks its guarantor "D" whatever the dates say; RealisasiCode is
  // asked only while a balance remains.
  std::string op = balance == 0 ? "D" : RealisasiCode(row, end);
  double share = Num(row, "slik_persentasi_penjamin");
  // The share is held within 0 to 100 before it is turned into whole-number text, so 150 is
  // written as "100". In the default rounding mode nearbyint takes halves to the even number: 62.5
  // gives "62" and 63.5 gives "64".
  if (share < 0) share = 0;
  if (share > 100) share = 100;
  Record rec = newRecord(P01);
  rec.Set("flag_detail", "D")
      .Set("cif", CustomerKey(row))
      .Set("kode_jenis_fasilitas", "F01")
      .Set("no_rekening", AccountKey(row))
      .Set("no_identitas_penjamin", Cut(Str(row, "identitas_penjamin"), 25))
      .Set("jenis_identitas", Str(row, "slik_kode_identitas_penjamin"))
      .Set("nama_identitas", Sanitize(Str(row, "penjamin")))
      .Set("nama_lengkap", Str(row, "nama_lengkap_penjamin"))
      .Set("kode_golongan_penjamin", Str(row, "slik_kode_gol_penjamin"))
      .Set("alamat_penjamin", Str(row, "alamat_penjamin"))
      .Set("prosentase_dijamin", std::to_string(static_cast<int64_t>(std::nearbyint(share))))
      .Set("keterangan", Str(row, "slik_keterangan_penjamin"))
      .Set("kode_kantor_cabang", Str(row, "kode_kantor_kredit"))
      .Set("operasi_data", op);
  append(P01, prefix, std::move(rec));
}

// Builds the record of one collateral, filling each gap from the next best source: the slik_
// columns first, then the collateral's general ones, then the loan or a fixed default. pos is the
// collateral's place within the loan, counted from 1.
void FunctionSlik::appendA01Record(const LoanRow& row, const std::string& acct, const std::string& cif, double balance,
                                   const PreloadA01Item& g, const std::string& facility, const std::string& prefix,
                                   int pos) {
  // Trimming comes before Or and First choose, so a text of blanks counts as missing and does not
  // hide the next candidate.
  auto t = [](std::string_view s) { return std::string(utils::TrimSpace(s)); };
  std::string reg = CleanCode(g.Text("slik_agunan_id"));
  if (reg.empty()) reg = CleanCode(g.Text("agunan_id"));
  // Reached when both ids are empty after CleanCode, so an id that cleans down to nothing counts
  // as missing too. Account 12345 and its third collateral give "AG123453".
  if (reg.empty()) reg = "AG" + acct + std::to_string(pos);
  reg = Cut(reg, 30);
  // DatePart empties zero dates, so First skips them: a binding date of "0000-00-00" on a loan
  // realised 2023-05-10 gives 2023-05-10. The result is also the last resort for
  // tanggal_penilaian_ljk below.
  std::string tgl_ikat = First(
      {DatePart(g.Text("slik_tgl_pengikatan")), DatePart(Day(row, "tgl_realisasi")), DatePart(g.Text("tgl_register"))});
  double ljk = 0;
  // The order is a preference, not a search for the highest: amounts 0, 0, 75000000, 90000000 give
  // 75000000. If all five are zero, the loan's balance stands in.
  for (double x : {g.Amount("slik_nilai_agunan_pelapor"), g.Amount("nilai_agunan_bank"), g.Amount("nilai_agunan"),
                   g.Amount("nilai_taksasi_detail"), g.Amount("nilai_njop_detail")})
    if (x != 0) {
      ljk = x;
      break;
    }
  if (ljk == 0) ljk = balance;
  Record rec = newRecord(A01);
  rec.Set("flag_detail", "D")
      .Set("kode_register_agunan", reg)
      .Set("no_rekening", acct)
      .Set("cif", cif.empty() ? acct : cif)
      .Set("kode_jenis_fasilitas", facility)
      .Set("kode_status_agunan", Or(t(g.Text("slik_status_agunan")), "1"))
      .Set("kode_jenis_agunan", Or(First({t(g.Text("slik_kode_jenis_agunan")), t(g.Text("kode_jenis_agunan")),
                                          t(g.Text("ikatan_agunan_detail"))}),
                                   "99"))
      .Set("peringkat_agunan", g.Text("slik_peringkat"))
      .Set("kode_lembaga_pemeringkat", Cut(t(g.Text("slik_kode_lembaga_pemeringkat")), 2))
      .Set("kode_jenis_pengikatan", Cut(Or(t(g.Text("slik_kode_jenis_pengikatan")), "06"), 2))
      .Set("tanggal_pengikatan", tgl_ikat)
      .Set("nama_pemilik_agunan",
           Sanitize(First({t(g.Text("slik_nama_pemilik")), t(g.Text("pemilik_agunan")), Str(row, "nama_nasabah")})))
      .Set("bukti_kepemilikan",
           Sanitize(Or(First({t(g.Text("slik_bukti_kepemilikan")), t(g.Text("bukti_milik"))}), "-")))
      .Set("alamat_agunan",
           Sanitize(Or(First({t(g.Text("slik_alamat_agunan")), t(g.Text("alamat_agunan")), Str(row, "alamat")}), "-")))
      // The loan statement has no district or office of the loan's own to stand
      // in for the collateral's (kode_kab, kode_kantor): without its own, the defaults.
      .Set("kode_kab", Cut(Or(t(g.Text("slik_kode_kab_lokasi")), "0100"), 4))
      .Set("nilai_agunan", g.Amount("nilai_njop_detail"))
      .Set("nilai_agunan_menurut_ljk", ljk)
      .Set("tanggal_penilaian_ljk",
           First({DatePart(g.Text("slik_tgl_penilian_ljk")), DatePart(g.Text("tgl_penilaian")), tgl_ikat}))
      .Set("nilai_agunan_penilai_independen", g.Amount("slik_nilai_agunan_independen"))
      .Set("nama_penilai_independen", g.Text("slik_nama_penilai_independen"))
      .Set("tanggal_penilaian_independen", DatePart(g.Text("slik_tgl_penilaian_independen")))
      .Set("status_paripasu", Or(t(g.Text("slik_status_paripasu")), "T"))
      .Set("prosentase_paripasu", g.Amount("slik_persentase_paripasu"))
      .Set("status_kredit_join", Cut(Or(t(g.Text("slik_status_joint")), "T"), 1))
      .Set("diasuransikan", Cut(Or(First({t(g.Text("slik_diasuransikan")), t(g.Text("asuransi"))}), "T"), 1))
      .Set("keterangan", Sanitize(g.Text("slik_keterangan")))
      .Set("kode_kantor_cabang", Cut(Or(t(g.Text("kode_kantor")), "001"), 3))
      .Set("operasi_data", "C");
  append(A01, prefix, std::move(rec));
}

// Finds a loan's collaterals in the preloaded cache, or reads them when no preload has taken
// place. The result points into the cache through at, or owns its rows in read; with neither
// filled, the loan has no collateral.
FunctionSlik::Collateral FunctionSlik::collateralOf(const LoanRow& row, const std::string& acct) {
  std::string R = Str(row, "no_rekening"), C = CleanCode(R);
  Collateral out;
  {
    // A shared lock lets several builders look up at once. Its block ends before readCollateral,
    // so that read does not hold the cache lock.
    std::shared_lock lock(cache_mu_);
    if (agunan_loaded_) {
      // The result keeps its own hold on the cache, so at stays valid after the lock is released,
      // even if the cache is replaced meanwhile.
      out.cache = agunan_cache_;
      if (!out.cache) return out;
      std::string slik = Str(row, "no_rekening_slik");
      // The loan's number may be stored in different spellings, so each is tried in turn, the slik
      // number last. The first key with a non-empty list ends the search; lists under different
      // keys are not merged.
      for (const std::string& k : {C, acct, R, slik.empty() ? std::string() : CleanCode(slik), slik}) {
        if (k.empty()) continue;
        auto it = out.cache->by_account.find(k);
        if (it != out.cache->by_account.end() && !it->second.empty()) {
          out.at = &it->second;
          return out;
        }
      }
      // After a preload, a loan that is not found counts as having no collateral and is not read
      // again on its own.
      return out;
    }
  }
  out.read = readCollateral(R, C, acct);
  return out;
}

// Appends one record per collateral and returns how many there were, 0 when the loan has none.
int FunctionSlik::InsertDataA01(const LoanRow& row, const std::string&, const std::string& facility, bool,
                                double balance, const std::string& prefix, const utils::DateTime&) {
  std::string acct = AccountKey(row), cif = CustomerKey(row);
  int pos = 0;
  // Must outlive the loops below: it holds the cache that the item pointers lead into, or the rows
  // themselves.
  const Collateral c = collateralOf(row, acct);
  if (c.at) {
    for (const PreloadA01Item* g : *c.at) appendA01Record(row, acct, cif, balance, *g, facility, prefix, ++pos);
  } else {
    for (const auto& g : c.read) appendA01Record(row, acct, cif, balance, g, facility, prefix, ++pos);
  }
  return pos;
}

}  // namespace tarvik::service::slik
