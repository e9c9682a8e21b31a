// The value rules of one Form 06 row, in the order the regulator's fields depend
// on each other (later rules read results of earlier ones).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "internal/service/lapbul/form06_worker.h"
#include "internal/service/lapbul/worker_helper.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"
#include "pkg/utils/calendar.h"

namespace tarvik::service::lapbul {
namespace {

using database::Param;

// A whole number written with an optional sign and digits only.
std::optional<long long> WholeNumber(const std::string& s) {
  if (s.empty()) return std::nullopt;
  size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  if (i >= s.size()) return std::nullopt;
  for (size_t j = i; j < s.size(); ++j)
    if (s[j] < '0' || s[j] > '9') return std::nullopt;
  // strtoll reports overflow only through errno and leaves it alone on success, so it is cleared
  // first. A value beyond long long, such as twenty nines in a row, then gives no number instead
  // of the clamped limit.
  errno = 0;
  long long v = std::strtoll(s.c_str(), nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  return v;
}

// Reads the quality as a letter code first, then as a number from 1 to 5, so "DPK", "2" and "02"
// give 2. Whatever fits neither, an empty text or "7" included, falls to 5, the class for which
// HitungRow06 also fills the start-of-loss date. Letters must match in upper case, and the caller
// trims the text beforehand.
int64_t Kualitas(const std::string& kolek) {
  if (kolek == "L") return 1;
  if (kolek == "DP" || kolek == "DPK") return 2;
  if (kolek == "KL") return 3;
  if (kolek == "D") return 4;
  if (kolek == "M") return 5;
  if (auto n = WholeNumber(kolek); n && *n >= 1 && *n <= 5) return *n;
  return 5;
}

// The decimal number at the start of a sector code (sign and digits).
std::optional<long long> LeadingNumber(const std::string& s) {
  // Measures the leading digits and hands just that part to WholeNumber, which also refuses an
  // overflowing run. "009000" gives 9000 and "1110A" gives 1110, while "A1110" or a lone sign
  // gives no number.
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t start = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == start) return std::nullopt;
  return WholeNumber(s.substr(0, i));
}

// "20240131" becomes "2024-01-31". The text is not checked here, and substr throws when it has
// fewer than six characters, so the length must be known before the call.
std::string Dashed(const std::string& d) { return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2); }

// Tells the two date forms apart by length alone: eight characters get their dashes, ten are taken
// as already dashed, and other lengths, empty included, are stored as NULL.
Param TextOrNull(const std::string& d) {
  if (d.size() == 8) return Param(Dashed(d));
  if (d.size() == 10) return Param(d);
  return Param(nullptr);
}

}  // namespace

// Checks length and digits before atoi, so the parts are plain numbers when the month and day are
// tested. The month must be in range before DaysInMonth is asked about it; "20230229" fails
// because February 2023 has 28 days.
bool ValidYmd(const std::string& d) {
  if (d.size() != 8) return false;
  for (char c : d)
    if (c < '0' || c > '9') return false;
  int m = std::atoi(d.substr(4, 2).c_str()), day = std::atoi(d.substr(6, 2).c_str());
  return m >= 1 && m <= 12 && day >= 1 && day <= utils::DaysInMonth(std::atoi(d.substr(0, 4).c_str()), m);
}

// Keeps month and day and raises the year, so "20240131" gives "20250131". An invalid date gives
// nothing, and the caller picks its own fallback.
std::optional<std::string> PlusOneYear(const std::string& d) {
  if (!ValidYmd(d)) return std::nullopt;
  int y = std::atoi(d.substr(0, 4).c_str()), m = std::atoi(d.substr(4, 2).c_str()),
      day = std::atoi(d.substr(6, 2).c_str());
  ++y;
  // February 29 is the one day that can vanish in the next year; it moves on to March 1, so
  // "20240229" gives "20250301".
  if (m == 2 && day == 29 && !utils::IsLeapYear(y)) m = 3, day = 1;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, day);
  return std::string(buf);
}

// The position of a label is the field's index in LoanRow and PackedLoan, so the order must stay
// that of the field constants. GetKreditRows06 matches the labels with the query's column names; a
// label the query does not select, such as saldo_bank in the second generation, leaves its field
// empty.
const std::array<const char*, kLoanFieldCount>& LoanFieldLabels() {
  // clang-format off
  static const std::array<const char*, kLoanFieldCount> labels = {
      "no_cif_slik", "nasabah_id", "no_rekening", "no_rekening_slik", "no_id", "jenis_debitur_raw",
      "no_id_pemegang_usaha", "kode_kelompok_kredit", "kode_group3", "jml_pinjaman", "tgl_jatuh_tempo",
      "type_kredit", "kode_produk", "tgl_realisasi", "suku_bunga_per_tahun", "eir", "type_kolek",
      "suku_bunga_cara", "reschedulling", "kolek", "bi_sifat", "bi_jenis_penggunaan",
      "slik_kode_jenis_penggunaan", "kode_keterkaitan", "kode_sumber_pelunasan", "periode_pembayaran",
      "periode_bayar_bunga", "gol_kredit", "kode_jenis_usaha", "slik_kode_kab_penggunaan", "kota_kab",
      "slik_kode_sektor_ekonomi", "kode_slik", "slik_kode_bidang_usaha", "bi_gol_penjamin", "persen_penjamin",
      "bi_gol_debitur", "sandi_bank_debitur", "gol_debitur_nasabah", "saldo_nomin", "nilai_ckpn",
      "tunggakan_pokok", "tunggakan_bunga", "tgl_mulai_macet", "hari_pokok", "hari_bunga", "saldo_bank",
  };
  // clang-format on
  return labels;
}

// The order is shared by three places: the value list at the end of HitungRow06, the column list
// of the insert, and the text widths used by FitTexts. A column added or moved here needs the same
// change in the value list, or values land under the wrong column.
const std::vector<std::string>& Form06Columns() {
  // clang-format off
  static const std::vector<std::string> cols = {
      "flag_detail", "sandi_kantor", "nomor_cif", "no_identitas", "kode_kelompok_kredit", "no_rekening", "jenis",
      "status_restrukturisasi", "jenis_penggunaan", "hub_dengan_bank", "sumber_dana_pelunasan", "periode_pemb_pokok",
      "periode_pemb_bunga", "tanggal_mulai", "tanggal_jatuh_tempo", "angsuran_pokok_pertama", "kualitas",
      "tanggal_mulai_macet", "jml_hari_tgk_pokok", "jml_hari_tgk_bunga", "tgk_pokok", "tgk_bunga", "gol_debitur",
      "sandi_bank", "sektor_ekonomi", "kategori_usaha", "lokasi_penggunaan", "suku_bunga", "suku_bunga_cara",
      "gol_penjamin", "bagian_dijamin", "nilai_agun_liquid", "nilai_agun_non_liquid", "longgar_tarik", "plafond_awal",
      "plafond_efektif", "baki_debet", "provisi_belum_diamor", "biaya_trans_blm_diamor", "pend_bunga_ditguhkan",
      "cad_kerugian_restruk", "baki_debet_netto", "cad_kerugian_penurunan", "ckpn_dalam_rangka_restruk",
      "ppap_dibentuk", "kelebihan_ppap", "pbyad", "pend_bunga_dlm_p", "status_bmpk", "sifat_kredit",
      "kredit_program_pemerintah", "sektor_kredit_usaha_rakyat", "tanggal_akad_awal", "tanggal_akad_akhir",
      "sandi_fintech_p2pl", "ckpn_aset_baik", "ckpn_aset_kurang_baik", "ckpn_aset_tidak_baik",
      "klasifikasi_aset_keuangan", "jenis_ckpn", "no_rekening_cbs",
  };
  // clang-format on
  return cols;
}

namespace {

struct Identitas06 {
  std::string nomorCif, noIdentitas, noRekening;
};

// 1-3: the CIF, identity and account numbers, from the SLIK fields where the bank says so.
Identitas06 IdentitasRow06(const LoanRow& row, const Form06RowContext& ctx) {
  const Form06Settings& s = *ctx.settings;
  const std::string& account = row[kNoRekening];
  Identitas06 id;
  // The customer id is the starting value; the SLIK number replaces it only when the setting is on
  // and the field is filled.
  id.nomorCif = CleanTextNum(row[kNasabahId]);
  if (s.cifSlik && !row[kNoCifSlik].empty()) {
    id.nomorCif = CleanTextNum(row[kNoCifSlik]);
    // A SLIK number can be non-empty and still have nothing left after cleaning, so the customer
    // id is put back in that case.
    if (id.nomorCif.empty()) id.nomorCif = CleanTextNum(row[kNasabahId]);
  }
  id.noIdentitas = CleanTextNum(row[kNoId]);
  if (id.noIdentitas.empty()) id.noIdentitas = "000000000000";
  // Runs after the zero filler, so a filled business holder's id takes precedence over both the
  // own identity number and the filler. The flag tells whether the column exists in this database.
  if (text::Trim(row[kJenisDebiturRaw]) != "0" && ctx.hasNoIdPemegangUsaha && !row[kNoIdPemegangUsaha].empty())
    id.noIdentitas = CleanDigitsOnly(CleanTextNum(row[kNoIdPemegangUsaha]));
  id.noRekening = CleanTextNum(account);
  // Same rule as for the CIF: the SLIK account number wins when it is switched on and survives
  // cleaning, otherwise the loan's own number stays.
  if (s.norekSlik && !row[kNoRekeningSlik].empty()) {
    id.noRekening = CleanTextNum(row[kNoRekeningSlik]);
    if (id.noRekening.empty()) id.noRekening = CleanTextNum(account);
  }
  return id;
}

// 4: kind of loan.
std::string JenisRow06(const LoanRow& row, const Form06Settings& s) {
  std::string jenis = text::Trim(row[kBiSifat]);
  if (jenis.empty()) jenis = "03";
  // Numbers are padded to two digits before the comparison below, so "6" and "06" are both caught
  // there. A code that is not a number passes through unchanged.
  if (auto n = WholeNumber(jenis)) jenis = fmt::Sprintf("%02d", *n);
  if (jenis == "06") jenis = s.sifat6Jadi03 ? "03" : "99";
  return jenis;
}

// hasKs tells an account without any summary apart from one whose summary has empty dates. Status
// "10" stands until a counted restructuring changes it, and HitungRow06 drops the restructuring
// amounts while it is "10".
struct Restruk06 {
  KretransSummary ks;
  bool hasKs = false;
  std::string mulaiSumber;  // the start-date source before it is read as a date
  std::string status = "10";
};

// 6: restructuring and the start-date source.
Restruk06 RestrukRow06(const LoanRow& row, const Form06Settings& s, const Form06Lookups& lk) {
  Restruk06 r;
  if (auto it = lk.kretrans->find(row[kNoRekening]); it != lk.kretrans->end()) r.ks = it->second, r.hasKs = true;
  r.mulaiSumber = row[kTglRealisasi];
  // Only a loan flagged "1" gets a restructuring status or the reschedule date. The two are
  // decided separately: the setting can keep the realisation date as the source while the status
  // still changes.
  if (row[kReschedulling] == "1") {
    if (!r.ks.lastRescheduleDate.empty() && !s.restrukTglRealisasi) r.mulaiSumber = r.ks.lastRescheduleDate;
    // A last transaction code of "90" keeps status "10" whatever the count. Otherwise one
    // restructuring gives "20", two give "21" and three or more give "22".
    if (r.ks.lastRestrukKodeTrans != "90") {
      switch (r.ks.restrukCount) {
        case 0:
          r.status = "10";
          break;
        case 1:
          r.status = "20";
          break;
        case 2:
          r.status = "21";
          break;
        default:
          r.status = "22";
      }
    }
  }
  // Comes last so that a top-up date overrides both the realisation and the reschedule date. It
  // does not depend on the reschedule flag and leaves the status as it is.
  if (s.topUpTidakRestruk && !r.ks.lastTopUpDate.empty()) r.mulaiSumber = r.ks.lastTopUpDate;
  return r;
}

// START and akadAkhir have fallbacks, while M and R may stay empty, so later rules test those two
// before comparing or formatting them.
struct Tanggal06 {
  std::string START, M, R, akadAkhir;
};

// 7-9: start, due and realisation dates, and the contract end kept from before.
Tanggal06 TanggalRow06(const LoanRow& row, const Form06RowContext& ctx, const Restruk06& restruk) {
  Tanggal06 t;
  t.START = DigitsDate(restruk.mulaiSumber);
  // A start date that cannot be read becomes the period's own date, which gives the later
  // comparisons something to work with.
  if (t.START.empty()) t.START = ctx.period.ymd;
  t.M = DigitsDate(row[kTglJatuhTempo]);
  t.R = DigitsDate(row[kTglRealisasi]);
  // The lookup is an optional callback and calling an empty one would throw, hence the test. A
  // stored contract end wins; without one the start date is used, so START must be settled first.
  if (ctx.tanggalAkadAkhir) {
    auto [v, ok] = ctx.tanggalAkadAkhir(row[kNoRekening]);
    if (ok && !v.empty()) t.akadAkhir = v;
  }
  if (t.akadAkhir.empty()) t.akadAkhir = t.START;
  return t;
}

struct Plafon06 {
  double L = 0, efektif = 0, longgarTarik = 0;
};

// 20-21: the limit, and what of it may still be drawn; nothing once the loan is due.
Plafon06 PlafonRow06(const LoanRow& row, double B, const std::string& M, const std::string& E) {
  Plafon06 p;
  // The limit is never reported below the balance: a limit of 100 with a balance of 120 gives L =
  // 120, which also keeps L - B from going negative.
  p.L = std::max(std::round(ParseAmountText(row[kJmlPinjaman])), B);
  p.efektif = B;
  std::string type = text::Trim(row[kTypeKredit]);
  // For these four types the whole limit stays in effect: with a limit of 100 and a balance of 60,
  // efektif is 100 and longgarTarik 40. Other types get the balance as efektif and no room to
  // draw.
  if (type == "500" || type == "510" || type == "520" || type == "560") p.efektif = p.L, p.longgarTarik = p.L - B;
  // Both dates are year, month and day digits, so comparing them as text gives calendar order. A
  // due date equal to the period's date already counts as due, and an empty one never does.
  if (!M.empty() && M <= E) p.efektif = 0;
  return p;
}

// Of the last two members exactly one is filled for a loan, depending on K; the other goes out as
// NULL.
struct Saldo06 {
  int64_t K = 0;
  double TI = 0, hariPokok = 0, hariBunga = 0, B = 0, tgkPokok = 0, tgkBunga = 0, ckpn = 0;
  Param pbyad{nullptr}, pendBungaDlmP{nullptr};
};

// 10-15: quality, arrears, balance, provisions.
Saldo06 SaldoRow06(const LoanRow& row, const Form06Lookups& lk) {
  Saldo06 v;
  v.K = Kualitas(text::Trim(row[kKolek]));
  double TP = std::max(0.0, std::round(ParseAmountText(row[kTunggakanPokok])));
  v.TI = std::max(0.0, std::round(ParseAmountText(row[kTunggakanBunga])));
  // Days count only when the matching arrears are above zero after rounding: arrears of 0.4 round
  // to 0, and the days become 0 with them.
  v.hariPokok = TP > 0 ? std::round(ParseAmountText(row[kHariPokok])) : 0;
  v.hariBunga = v.TI > 0 ? std::round(ParseAmountText(row[kHariBunga])) : 0;
  v.B = std::round(ParseAmountText(row[kSaldoNomin]));
  // The bank balance replaces the nominal one when the query delivered it and it is not negative.
  // A zero counts as a real balance, whereas an empty field keeps the nominal value.
  if (row.hasSaldoBank && !row[kSaldoBank].empty()) {
    double sb = std::round(ParseAmountText(row[kSaldoBank]));
    if (sb >= 0) v.B = sb;
  }
  // Principal arrears cannot exceed the balance, so this must follow the choice of B: arrears of
  // 500 on a balance of 300 are reported as 300. Interest arrears have no such cap.
  v.tgkPokok = std::min(TP, v.B), v.tgkBunga = v.TI;
  v.ckpn = std::max(0.0, std::round(ParseAmountText(row[kNilaiCkpn])));
  double Y = 0;
  if (auto it = lk.pyad->find(row[kNoRekening]); it != lk.pyad->end()) Y = std::max(0.0, it->second);
  // Quality 1 and 2 report the accrued interest, which is 0 when the account has no entry. From 3
  // upwards the interest arrears are reported in the other column instead.
  v.pbyad = v.K < 3 ? Param(Y) : Param(nullptr);
  v.pendBungaDlmP = v.K >= 3 ? Param(v.TI) : Param(nullptr);
  return v;
}

// 16: usage.
std::string PenggunaanRow06(const LoanRow& row, const Form06Settings& s) {
  std::string U;
  std::string biJenis = text::Trim(row[kBiJenisPenggunaan]);
  if (s.penggunaanPelengkap) {
    U = biJenis;
  } else {
    std::string slik = text::Trim(row[kSlikKodeJenisPenggunaan]);
    U = slik == "1" ? "10" : slik == "2" ? "20" : "39";
  }
  // A supplementary code from "30" to "39" wins over the SLIK code: SLIK "1" would give "10", but
  // with a supplementary "35" the result is "35". The comparison is by text, so a single "3" sorts
  // before "30" and does not qualify.
  if (biJenis >= "30" && biJenis <= "39") U = biJenis;
  if (U.empty()) U = "39";
  return U;
}

// A one-character payment period, else "3".
std::string PeriodeRow06(const std::string& raw) {
  std::string p = text::Trim(raw);
  if (p.size() != 1) p = "3";
  return p;
}

struct Bunga06 {
  std::string rate, cara;
};

// 23-24: interest rate and its method.
Bunga06 BungaRow06(const LoanRow& row, const Form06Settings& s) {
  double rate = ParseAmountText(row[kSukuBungaPerTahun]);
  // The EIR is multiplied by twelve, so 1.5 becomes 18.00. Zero or a negative EIR leaves the
  // yearly rate in place.
  if (s.bungaDariEir && ParseAmountText(row[kEir]) > 0) rate = 12 * ParseAmountText(row[kEir]);
  // Follows the EIR choice so that the cap applies to either source: 120 is reported as 99.99
  // unless bungaMasterTidak is set.
  if (rate >= 100 && !s.bungaMasterTidak) rate = 99.99;
  char rateBuf[64];
  std::snprintf(rateBuf, sizeof rateBuf, "%.2f", rate);
  std::string C = text::Trim(row[kSukuBungaCara]);
  if (C.empty()) C = "11";
  // Collection type "004" raises the second digit of the method by one, "11" to "12" for example.
  // The default is filled in before this, so an empty method with that type also ends as "12".
  if (text::Trim(row[kTypeKolek]) == "004" && C.size() == 2 && C[1] >= '0' && C[1] <= '9')
    C = C.substr(0, 1) + std::to_string(C[1] - '0' + 1);
  return {std::string(rateBuf), C};
}

struct Penjamin06 {
  std::string G;
  Param bagianDijamin{nullptr};
  std::string GD, sandiBank;
};

// 25-26: guarantee and debtor group.
Penjamin06 PenjaminRow06(const LoanRow& row, const Form06Settings& s) {
  Penjamin06 p;
  p.G = text::Trim(row[kBiGolPenjamin]);
  if (p.G.empty()) p.G = "000";
  // Group "000" stands for no guarantor here, and the guaranteed share then stays NULL rather than
  // 0.
  if (p.G != "000") {
    double persen = std::trunc(ParseAmountText(row[kPersenPenjamin]));
    // Converting a double that does not fit int64_t is undefined behaviour, so infinities, NaN and
    // huge values are turned into 0 before the cast. They then take the fallback below.
    int64_t whole = std::isfinite(persen) && std::fabs(persen) < 9e18 ? static_cast<int64_t>(persen) : 0;
    // The share is a whole percentage from 1 to 100, and anything else becomes 100: 75.9 gives 75,
    // while 0.5 and 150 both give 100.
    p.bagianDijamin = Param(whole >= 1 && whole <= 100 ? whole : int64_t{100});
  }
  p.GD = text::Trim(row[kBiGolDebitur]);
  if (s.golDebiturNasabah && !row[kGolDebiturNasabah].empty()) p.GD = text::Trim(row[kGolDebiturNasabah]);
  if (p.GD.empty()) p.GD = "875";
  // The replacements run in order: the customer's own group if switched on, then the default, then
  // this merge of 871 into 870. The bank code test below must see the final group.
  if (p.GD == "871") p.GD = "870";
  p.sandiBank = (p.GD == "875" || p.GD == "860" || p.GD == "874") ? "" : text::Trim(row[kSandiBankDebitur]);
  return p;
}

// 27: sector.
std::string SektorRow06(const LoanRow& row, const Form06Settings& s) {
  std::string SE;
  // The setting picks the source field, and an empty one gives the default sector "009000".
  if (s.sektorDariSlik) {
    SE = row[kSlikKodeSektorEkonomi].empty() ? "009000" : text::Trim(row[kSlikKodeSektorEkonomi]);
  } else {
    SE = row[kKodeSlik].empty() ? "009000" : text::Trim(row[kKodeSlik]);
  }
  // Overrides either source when the product code occurs in the setting's text and the customer
  // has a line of business. The search covers the raw text of the setting, without splitting it.
  if (s.zelvana && s.produkSektorNasabah.find(row[kKodeProduk]) != std::string::npos &&
      !row[kSlikKodeBidangUsaha].empty())
    SE = text::Trim(row[kSlikKodeBidangUsaha]);
  return SE;
}

// 28: usage and sector moved into the regulator's ranges, each change audited.
void KoreksiPenggunaanSektor06(std::string& U, std::string& SE, const std::string& account, const Form06RowContext& ctx,
                               std::vector<AuditAdjustmentEntry>& audits) {
  // The arguments are taken by value, so an entry keeps the old code even though U or SE is
  // overwritten right after it is made.
  auto entry = [&](std::string field, std::string awal, std::string baru, std::string ket) {
    AuditAdjustmentEntry e;
    e.Modul = "LAPBUL";
    e.Periode = ctx.period.text;
    e.PrefixTable = ctx.prefix;
    e.FormCode = "0600";
    e.TableName = "lbi_2018_06";
    e.RecordID = account;
    e.FieldName = std::move(field);
    e.TipePenyesuaian = "KODE_DEFAULT";
    e.NilaiAwal = std::move(awal);
    e.NilaiBaru = std::move(baru);
    e.Keterangan = std::move(ket);
    audits.push_back(std::move(e));
  };
  auto sector = LeadingNumber(SE);
  // Usage 10 and 20 need a sector from 1110 to 9000, both ends included; a sector without a
  // leading number counts as outside. "001000" reads as 1000, so usage "10" turns into "39".
  if ((U == "10" || U == "20") && (!sector || *sector < 1110 || *sector > 9000)) {
    entry("jenis_penggunaan", U, "39",
          fmt::Sprintf("Penyesuaian jenis penggunaan (%s -> 39) karena sektor ekonomi %s diluar range (1110-9000)", U,
                       SE));
    U = "39";
  }
  // Runs second on purpose, since a usage just changed to 39 must also meet the narrower range
  // from 3100. In the example above 1000 fails again and the sector becomes "009000", which leaves
  // two audit entries for one loan.
  if (U == "39" && (!sector || *sector < 3100 || *sector > 9000)) {
    if (SE != "009000")
      entry("sektor_ekonomi", SE, "009000",
            fmt::Sprintf("Penyesuaian sektor ekonomi (%s -> 009000) untuk jenis penggunaan konsumsi (39)", SE));
    SE = "009000";
  }
}

// 29: business category.
std::string KategoriRow06(const LoanRow& row, const Form06Settings& s) {
  // The loan group is read in steps of thirty: 10, 40 and 70 give "1", the next tens give "2" and
  // "3", and an unlisted or empty group gives "4". Without the setting, the type of business is
  // used as it stands, with "1" when empty.
  if (s.kategoriDariGolKredit) {
    std::string g = text::Trim(row[kGolKredit]);
    return (g == "10" || g == "40" || g == "70")   ? "1"
           : (g == "20" || g == "50" || g == "80") ? "2"
           : (g == "30" || g == "60" || g == "90") ? "3"
                                                   : "4";
  }
  std::string kategori = text::Trim(row[kKodeJenisUsaha]);
  if (kategori.empty()) kategori = "1";
  return kategori;
}

// 31: group code.
std::string KelompokRow06(const LoanRow& row, const Form06RowContext& ctx) {
  const Form06Settings& s = *ctx.settings;
  // The order of these tests decides which source wins. Without the column no group is reported,
  // even when the setting points to kode_group3.
  if (!ctx.hasKodeKelompokKredit) return "";
  if (s.zelvana) return text::Trim(row[kKodeKelompokKredit]);
  if (s.kelompokDariGroup3) return text::Trim(row[kKodeGroup3]);
  std::string X = text::Trim(row[kKodeKelompokKredit]);
  // "9999" is settled before the lookup, so the map cannot translate it. Other codes are
  // translated when the map knows them and kept unchanged when it does not.
  if (X == "9999") return s.kelompok9999 ? "9999" : "";
  if (X.empty()) return "";
  auto it = ctx.lookups->kelompok->find(X);
  return it != ctx.lookups->kelompok->end() ? it->second : X;
}

struct Jadwal06 {
  std::string J, A1;
};

// 32-33: due date (a year after the start when it is not after it) and first instalment.
Jadwal06 JadwalRow06(const std::string& M, const std::string& START, const Restruk06& r) {
  Jadwal06 j;
  j.J = M;
  // A due date of "20240115" with the same start gives "20250115". If a year cannot be added to
  // the start, the original due date stays.
  if (!M.empty() && !START.empty() && M <= START) {
    auto next = PlusOneYear(START);
    j.J = next ? *next : M;
  }
  j.A1 = M;
  if (r.hasKs && !r.ks.firstAngsuranDate.empty()) {
    j.A1 = DigitsDate(r.ks.firstAngsuranDate);
    if (j.A1.empty()) j.A1 = M;
  }
  // The first instalment is held between start and due date, and the start is applied last so that
  // it wins. With M = "20240115" and START = "20240201", J is "20250201" and the instalment moves
  // from M up to "20240201".
  if (!j.A1.empty() && !j.J.empty() && j.A1 > j.J) j.A1 = j.J;
  if (!j.A1.empty() && !START.empty() && j.A1 < START) j.A1 = START;
  return j;
}

}  // namespace

// Computes one row without touching the database itself: helpers read the loan and the preloaded
// maps, and later ones take earlier results. Restructuring precedes the dates, the dates and
// balance precede the limit, and usage and sector precede their correction. Exactly one row comes
// back per loan, which the caller relies on when it reserves ids.
Form06Computed HitungRow06(const LoanRow& row, const Form06RowContext& ctx) {
  const Form06Settings& s = *ctx.settings;
  const Form06Lookups& lk = *ctx.lookups;
  const std::string& account = row[kNoRekening];
  const std::string& E = ctx.period.ymd;
  Form06Computed out;

  Identitas06 id = IdentitasRow06(row, ctx);
  std::string jenis = JenisRow06(row, s);

  // 5: accruals.
  AccrualData acc;
  if (auto it = lk.accrual->find(account); it != lk.accrual->end()) acc = it->second;
  RestrukData res;
  if (auto it = lk.restruk->find(account); it != lk.restruk->end()) res = it->second;
  // RC and RD are set to zero further down while the status is "10", so they stay variable until
  // then and the net amount must be taken after it.
  double P = acc.provisi, Tc = acc.biaya, RC = res.cadRestruk, RD = res.bungaDitangguhkan;

  Restruk06 restruk = RestrukRow06(row, s, lk);

  const Tanggal06 tgl = TanggalRow06(row, ctx, restruk);
  const std::string &START = tgl.START, &M = tgl.M, &R = tgl.R;

  Saldo06 saldo = SaldoRow06(row, lk);
  const double B = saldo.B;

  // 16-18: usage, relation, repayment.
  std::string U = PenggunaanRow06(row, s);
  std::string keterkaitan = text::Trim(row[kKodeKeterkaitan]);
  std::string hub = keterkaitan == "1" ? "12" : keterkaitan == "3" ? "11" : "20";
  std::string sumber = text::Trim(row[kKodeSumberPelunasan]);
  if (sumber.empty()) sumber = "10";
  std::string pPokok = PeriodeRow06(row[kPeriodePembayaran]);
  std::string pBunga = PeriodeRow06(row[kPeriodeBayarBunga]);

  // 19-21: restructuring amounts, limits.
  if (restruk.status == "10") RC = 0, RD = 0;
  const Plafon06 plafon = PlafonRow06(row, B, M, E);

  // 22: start of loss.
  std::string mulaiMacet;
  if (saldo.K == 5) {
    std::string d = DigitsDate(row[kTglMulaiMacet]);
    // The start of loss cannot lie before the loan's start; an earlier or unreadable date gives
    // START. For qualities other than 5 the text stays empty.
    mulaiMacet = !d.empty() && d >= START ? d : START;
  }

  Bunga06 bunga = BungaRow06(row, s);
  Penjamin06 pj = PenjaminRow06(row, s);
  std::string SE = SektorRow06(row, s);
  // Works on U and SE in place, so both must be final by now, and the values below are to be taken
  // from them afterwards.
  if (s.manipulasi) KoreksiPenggunaanSektor06(U, SE, account, ctx, out.audits);

  // 29-31: business category, location, group code.
  std::string kategori = KategoriRow06(row, s);
  std::string lokasi = text::Trim(row[kKotaKab]);
  if (s.lokasiDariSlik && !row[kSlikKodeKabPenggunaan].empty()) lokasi = text::Trim(row[kSlikKodeKabPenggunaan]);
  std::string kelompok = KelompokRow06(row, ctx);

  // 32-36: due date, first instalment, contract start, impairment type, net.
  Jadwal06 jadwal = JadwalRow06(M, START, restruk);
  Param akadAwal = R.empty() ? Param(nullptr) : Param(Dashed(R));
  std::string jenisCkpn = "2";
  if (auto it = lk.ckpn->find(account); it != lk.ckpn->end() && it->second == 1) jenisCkpn = "1";
  // With a balance of 1000, provision 20, cost 5 and a restructuring loss of 10, the net is 1000 -
  // 20 + 5 - 0 - 10 = 975.
  double netto = B - P + Tc - RD - RC;

  // Room for the row's id too, which goes first when its batch is written:
  // the row is then never moved to a larger block.
  out.values.reserve(Form06Columns().size() + 1);
  // clang-format off
  out.values = {
      Param("D01"), Param(ctx.office), Param(id.nomorCif), Param(id.noIdentitas), Param(kelompok),
      Param(id.noRekening), Param(jenis), Param(restruk.status), Param(U), Param(hub), Param(sumber), Param(pPokok),
      Param(pBunga), Param(START), Param(jadwal.J), Param(jadwal.A1), Param(saldo.K), Param(mulaiMacet),
      Param(saldo.hariPokok), Param(saldo.hariBunga), Param(saldo.tgkPokok), Param(saldo.tgkBunga), Param(pj.GD),
      Param(pj.sandiBank), Param(SE), Param(kategori), Param(lokasi), Param(bunga.rate), Param(bunga.cara),
      Param(pj.G), pj.bagianDijamin, Param(int64_t{0}), Param(int64_t{0}), Param(plafon.longgarTarik),
      Param(plafon.L), Param(plafon.efektif), Param(B), Param(P), Param(Tc), Param(RD), Param(RC), Param(netto),
      Param(saldo.ckpn), Param(nullptr), Param(int64_t{0}), Param(int64_t{0}), saldo.pbyad, saldo.pendBungaDlmP,
      Param("00"), Param("9"), Param("10"), Param("99"), akadAwal, TextOrNull(tgl.akadAkhir), Param(""),
      Param(nullptr), Param(nullptr), Param(nullptr), Param(""), Param(jenisCkpn), Param(account),
  };
  // clang-format on
  return out;
}

}  // namespace tarvik::service::lapbul
