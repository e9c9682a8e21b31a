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
  errno = 0;
  long long v = std::strtoll(s.c_str(), nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  return v;
}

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
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t start = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == start) return std::nullopt;
  return WholeNumber(s.substr(0, i));
}

std::string Dashed(const std::string& d) { return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2); }

Param TextOrNull(const std::string& d) {
  if (d.size() == 8) return Param(Dashed(d));
  if (d.size() == 10) return Param(d);
  return Param(nullptr);
}

}  // namespace

std::string DigitsDate(const std::string& s) {
  std::string d;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      d += c;
      if (d.size() == 8) break;
    }
  }
  if (d.size() < 8 || d == "18991230") return "";
  return d;
}

bool ValidYmd(const std::string& d) {
  if (d.size() != 8) return false;
  for (char c : d)
    if (c < '0' || c > '9') return false;
  int m = std::atoi(d.substr(4, 2).c_str()), day = std::atoi(d.substr(6, 2).c_str());
  return m >= 1 && m <= 12 && day >= 1 && day <= utils::DaysInMonth(std::atoi(d.substr(0, 4).c_str()), m);
}

std::optional<std::string> PlusOneYear(const std::string& d) {
  if (!ValidYmd(d)) return std::nullopt;
  int y = std::atoi(d.substr(0, 4).c_str()), m = std::atoi(d.substr(4, 2).c_str()),
      day = std::atoi(d.substr(6, 2).c_str());
  ++y;
  if (m == 2 && day == 29 && !utils::IsLeapYear(y)) m = 3, day = 1;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, day);
  return std::string(buf);
}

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

Form06Computed hitungRow06(const LoanRow& row, const Form06RowContext& ctx) {
  const Form06Settings& s = *ctx.settings;
  const Form06Lookups& lk = *ctx.lookups;
  const std::string& account = row[kNoRekening];
  const std::string& E = ctx.periodEnd;
  Form06Computed out;

  // 1-3: identifiers.
  std::string nomorCif = cleanTextNum(row[kNasabahId]);
  if (s.cifSlik && !row[kNoCifSlik].empty()) {
    nomorCif = cleanTextNum(row[kNoCifSlik]);
    if (nomorCif.empty()) nomorCif = cleanTextNum(row[kNasabahId]);
  }
  std::string noIdentitas = cleanTextNum(row[kNoId]);
  if (noIdentitas.empty()) noIdentitas = "000000000000";
  if (text::Trim(row[kJenisDebiturRaw]) != "0" && ctx.hasNoIdPemegangUsaha && !row[kNoIdPemegangUsaha].empty())
    noIdentitas = cleanDigitsOnly(cleanTextNum(row[kNoIdPemegangUsaha]));
  std::string noRekening = cleanTextNum(account);
  if (s.norekSlik && !row[kNoRekeningSlik].empty()) {
    noRekening = cleanTextNum(row[kNoRekeningSlik]);
    if (noRekening.empty()) noRekening = cleanTextNum(account);
  }

  // 4: kind of loan.
  std::string jenis = text::Trim(row[kBiSifat]);
  if (jenis.empty()) jenis = "03";
  if (auto n = WholeNumber(jenis)) jenis = fmt::Sprintf("%02d", *n);
  if (jenis == "06") jenis = s.sifat6Jadi03 ? "03" : "99";

  // 5: accruals.
  AccrualData acc;
  if (auto it = lk.accrual->find(account); it != lk.accrual->end()) acc = it->second;
  RestrukData res;
  if (auto it = lk.restruk->find(account); it != lk.restruk->end()) res = it->second;
  double P = acc.provisi, Tc = acc.biaya, RC = res.cadRestruk, RD = res.bungaDitangguhkan;

  // 6: restructuring and the start-date source.
  KretransSummary ks;
  bool hasKs = false;
  if (auto it = lk.kretrans->find(account); it != lk.kretrans->end()) ks = it->second, hasKs = true;
  std::string S = row[kTglRealisasi];
  std::string statusRestruk = "10";
  if (row[kReschedulling] == "1") {
    if (!ks.lastRescheduleDate.empty() && !s.restrukTglRealisasi) S = ks.lastRescheduleDate;
    if (ks.lastRestrukKodeTrans == "90") {
      statusRestruk = "10";
    } else {
      switch (ks.restrukCount) {
        case 0:
          statusRestruk = "10";
          break;
        case 1:
          statusRestruk = "20";
          break;
        case 2:
          statusRestruk = "21";
          break;
        default:
          statusRestruk = "22";
      }
    }
  }
  if (s.topUpTidakRestruk && !ks.lastTopUpDate.empty()) S = ks.lastTopUpDate;

  // 7-9: dates.
  std::string START = DigitsDate(S);
  if (START.empty()) START = E;
  std::string M = DigitsDate(row[kTglJatuhTempo]);
  std::string R = DigitsDate(row[kTglRealisasi]);
  std::string akadAkhir;
  if (ctx.tanggalAkadAkhir) {
    auto [v, ok] = ctx.tanggalAkadAkhir(account);
    if (ok && !v.empty()) akadAkhir = v;
  }
  if (akadAkhir.empty()) akadAkhir = START;

  // 10-15: quality, arrears, balance, provisions.
  int64_t K = Kualitas(text::Trim(row[kKolek]));
  double TP = std::max(0.0, std::round(parseFloat(row[kTunggakanPokok])));
  double TI = std::max(0.0, std::round(parseFloat(row[kTunggakanBunga])));
  double hariPokok = TP > 0 ? std::round(parseFloat(row[kHariPokok])) : 0;
  double hariBunga = TI > 0 ? std::round(parseFloat(row[kHariBunga])) : 0;
  double B = std::round(parseFloat(row[kSaldoNomin]));
  if (row.hasSaldoBank && !row[kSaldoBank].empty()) {
    double sb = std::round(parseFloat(row[kSaldoBank]));
    if (sb >= 0) B = sb;
  }
  double tgkPokok = std::min(TP, B), tgkBunga = TI;
  double ckpn = std::max(0.0, std::round(parseFloat(row[kNilaiCkpn])));
  double Y = 0;
  if (auto it = lk.pyad->find(account); it != lk.pyad->end()) Y = std::max(0.0, it->second);
  Param pbyad = K < 3 ? Param(Y) : Param(nullptr);
  Param pendBungaDlmP = K >= 3 ? Param(TI) : Param(nullptr);

  // 16-18: usage, relation, repayment.
  std::string U;
  std::string biJenis = text::Trim(row[kBiJenisPenggunaan]);
  if (s.penggunaanPelengkap) {
    U = biJenis;
  } else {
    std::string slik = text::Trim(row[kSlikKodeJenisPenggunaan]);
    U = slik == "1" ? "10" : slik == "2" ? "20" : "39";
  }
  if (biJenis >= "30" && biJenis <= "39") U = biJenis;
  if (U.empty()) U = "39";
  std::string keterkaitan = text::Trim(row[kKodeKeterkaitan]);
  std::string hub = keterkaitan == "1" ? "12" : keterkaitan == "3" ? "11" : "20";
  std::string sumber = text::Trim(row[kKodeSumberPelunasan]);
  if (sumber.empty()) sumber = "10";
  std::string pPokok = text::Trim(row[kPeriodePembayaran]);
  if (pPokok.size() != 1) pPokok = "3";
  std::string pBunga = text::Trim(row[kPeriodeBayarBunga]);
  if (pBunga.size() != 1) pBunga = "3";

  // 19-21: restructuring amounts, limits.
  if (statusRestruk == "10") RC = 0, RD = 0;
  double L = std::max(std::round(parseFloat(row[kJmlPinjaman])), B);
  double plafondEfektif = B, longgarTarik = 0;
  std::string type = text::Trim(row[kTypeKredit]);
  if (type == "500" || type == "510" || type == "520" || type == "560") plafondEfektif = L, longgarTarik = L - B;
  if (!M.empty() && M <= E) plafondEfektif = 0;

  // 22: start of loss.
  std::string mulaiMacet;
  if (K == 5) {
    std::string d = DigitsDate(row[kTglMulaiMacet]);
    mulaiMacet = !d.empty() && d >= START ? d : START;
  }

  // 23-24: interest rate and its method.
  double rate = parseFloat(row[kSukuBungaPerTahun]);
  if (s.bungaDariEir && parseFloat(row[kEir]) > 0) rate = 12 * parseFloat(row[kEir]);
  if (rate >= 100 && !s.bungaMasterTidak) rate = 99.99;
  char rateBuf[64];
  std::snprintf(rateBuf, sizeof rateBuf, "%.2f", rate);
  std::string C = text::Trim(row[kSukuBungaCara]);
  if (C.empty()) C = "11";
  if (text::Trim(row[kTypeKolek]) == "004" && C.size() == 2 && C[1] >= '0' && C[1] <= '9')
    C = C.substr(0, 1) + std::to_string(C[1] - '0' + 1);

  // 25-26: guarantee and debtor group.
  std::string G = text::Trim(row[kBiGolPenjamin]);
  if (G.empty()) G = "000";
  Param bagianDijamin(nullptr);
  if (G != "000") {
    double p = std::trunc(parseFloat(row[kPersenPenjamin]));
    int64_t whole = std::isfinite(p) && std::fabs(p) < 9e18 ? static_cast<int64_t>(p) : 0;
    bagianDijamin = Param(whole >= 1 && whole <= 100 ? whole : int64_t{100});
  }
  std::string GD = text::Trim(row[kBiGolDebitur]);
  if (s.golDebiturNasabah && !row[kGolDebiturNasabah].empty()) GD = text::Trim(row[kGolDebiturNasabah]);
  if (GD.empty()) GD = "875";
  if (GD == "871") GD = "870";
  std::string sandiBank = (GD == "875" || GD == "860" || GD == "874") ? "" : text::Trim(row[kSandiBankDebitur]);

  // 27-28: sector, and the correction into the regulator's ranges.
  std::string SE;
  if (s.sektorDariSlik) {
    SE = row[kSlikKodeSektorEkonomi].empty() ? "009000" : text::Trim(row[kSlikKodeSektorEkonomi]);
  } else {
    SE = row[kKodeSlik].empty() ? "009000" : text::Trim(row[kKodeSlik]);
  }
  if (s.zelvana && s.produkSektorNasabah.find(row[kKodeProduk]) != std::string::npos &&
      !row[kSlikKodeBidangUsaha].empty())
    SE = text::Trim(row[kSlikKodeBidangUsaha]);
  if (s.manipulasi) {
    auto entry = [&](std::string field, std::string awal, std::string baru, std::string ket) {
      AuditAdjustmentEntry e;
      e.Modul = "LAPBUL";
      e.Periode = ctx.periode;
      e.PrefixTable = ctx.prefix;
      e.FormCode = "0600";
      e.TableName = "lbi_2018_06";
      e.RecordID = account;
      e.FieldName = std::move(field);
      e.TipePenyesuaian = "KODE_DEFAULT";
      e.NilaiAwal = std::move(awal);
      e.NilaiBaru = std::move(baru);
      e.Keterangan = std::move(ket);
      out.audits.push_back(std::move(e));
    };
    auto sector = LeadingNumber(SE);
    if ((U == "10" || U == "20") && (!sector || *sector < 1110 || *sector > 9000)) {
      entry("jenis_penggunaan", U, "39",
            fmt::Sprintf("Penyesuaian jenis penggunaan (%s -> 39) karena sektor ekonomi %s diluar range (1110-9000)", U,
                         SE));
      U = "39";
    }
    if (U == "39" && (!sector || *sector < 3100 || *sector > 9000)) {
      if (SE != "009000")
        entry("sektor_ekonomi", SE, "009000",
              fmt::Sprintf("Penyesuaian sektor ekonomi (%s -> 009000) untuk jenis penggunaan konsumsi (39)", SE));
      SE = "009000";
    }
  }

  // 29-31: business category, location, group code.
  std::string kategori;
  if (s.kategoriDariGolKredit) {
    std::string g = text::Trim(row[kGolKredit]);
    kategori = (g == "10" || g == "40" || g == "70")   ? "1"
               : (g == "20" || g == "50" || g == "80") ? "2"
               : (g == "30" || g == "60" || g == "90") ? "3"
                                                       : "4";
  } else {
    kategori = text::Trim(row[kKodeJenisUsaha]);
    if (kategori.empty()) kategori = "1";
  }
  std::string lokasi = text::Trim(row[kKotaKab]);
  if (s.lokasiDariSlik && !row[kSlikKodeKabPenggunaan].empty()) lokasi = text::Trim(row[kSlikKodeKabPenggunaan]);
  std::string kelompok;
  if (!ctx.hasKodeKelompokKredit) {
    kelompok = "";
  } else if (s.zelvana) {
    kelompok = text::Trim(row[kKodeKelompokKredit]);
  } else if (s.kelompokDariGroup3) {
    kelompok = text::Trim(row[kKodeGroup3]);
  } else {
    std::string X = text::Trim(row[kKodeKelompokKredit]);
    if (X == "9999") {
      kelompok = s.kelompok9999 ? "9999" : "";
    } else if (!X.empty()) {
      auto it = lk.kelompok->find(X);
      kelompok = it != lk.kelompok->end() ? it->second : X;
    }
  }

  // 32-36: due date, first instalment, contract start, impairment type, net.
  std::string J = M;
  if (!M.empty() && !START.empty() && M <= START) {
    auto next = PlusOneYear(START);
    J = next ? *next : M;
  }
  std::string A1 = M;
  if (hasKs && !ks.firstAngsuranDate.empty()) {
    A1 = DigitsDate(ks.firstAngsuranDate);
    if (A1.empty()) A1 = M;
  }
  if (!A1.empty() && !J.empty() && A1 > J) A1 = J;
  if (!A1.empty() && !START.empty() && A1 < START) A1 = START;
  Param akadAwal = R.empty() ? Param(nullptr) : Param(Dashed(R));
  std::string jenisCkpn = "2";
  if (auto it = lk.ckpn->find(account); it != lk.ckpn->end() && it->second == 1) jenisCkpn = "1";
  double netto = B - P + Tc - RD - RC;

  // clang-format off
  out.values = {
      Param("D01"), Param(ctx.office), Param(nomorCif), Param(noIdentitas), Param(kelompok), Param(noRekening),
      Param(jenis), Param(statusRestruk), Param(U), Param(hub), Param(sumber), Param(pPokok), Param(pBunga),
      Param(START), Param(J), Param(A1), Param(K), Param(mulaiMacet), Param(hariPokok), Param(hariBunga),
      Param(tgkPokok), Param(tgkBunga), Param(GD), Param(sandiBank), Param(SE), Param(kategori), Param(lokasi),
      Param(std::string(rateBuf)), Param(C), Param(G), bagianDijamin, Param(int64_t{0}), Param(int64_t{0}),
      Param(longgarTarik), Param(L), Param(plafondEfektif), Param(B), Param(P), Param(Tc), Param(RD), Param(RC),
      Param(netto), Param(ckpn), Param(nullptr), Param(int64_t{0}), Param(int64_t{0}), pbyad, pendBungaDlmP,
      Param("00"), Param("9"), Param("10"), Param("99"), akadAwal, TextOrNull(akadAkhir), Param(""),
      Param(nullptr), Param(nullptr), Param(nullptr), Param(""), Param(jenisCkpn), Param(account),
  };
  // clang-format on
  return out;
}

}  // namespace tarvik::service::lapbul
