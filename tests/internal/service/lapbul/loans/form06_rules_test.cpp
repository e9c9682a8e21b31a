// The value rules of Forms 06 and 06.1 on single rows, case by case.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>

#include "internal/service/lapbul/form06_worker.h"

namespace tarvik::service::lapbul {
namespace {

// A bound value as text: NULL, integers as digits, reals with two decimals.
std::string Show(const database::Param& p) {
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        // NULL and text need branches of their own because std::to_string accepts neither; if
        // constexpr keeps the last branch from being compiled for them.
        if constexpr (std::is_same_v<T, std::monostate>) {
          return "NULL";
        } else if constexpr (std::is_same_v<T, std::string>) {
          return x;
        } else if constexpr (std::is_same_v<T, double>) {
          // std::to_string would print six decimals. Two decimals also let the expectations tell
          // kinds apart: "0.00" is a bound real, while "0" is an integer or text.
          char buf[64];
          std::snprintf(buf, sizeof buf, "%.2f", x);
          return buf;
        } else {
          return std::to_string(x);
        }
      },
      p.v);
}

// Holds one plain loan, empty lookup maps and the settings. A test edits a copy of the loan
// through Value, or changes s, lk and ctx in place. Such in-place changes last until the end of
// the test, so within one test the order of the expectations matters; the next test gets a new
// fixture.
class Form06Rules : public ::testing::Test {
 protected:
  Form06Rules() {
    // The maps exist but are empty, so the base loan has no provision, restructuring or
    // transaction data. Tests that need an entry cast the constness away and write into the same
    // map the context reads.
    lk.accrual = std::make_shared<AccrualMap>();
    lk.restruk = std::make_shared<RestrukMap>();
    lk.pyad = std::make_shared<PyadMap>();
    lk.kretrans = std::make_shared<KretransMap>();
    lk.kelompok = std::make_shared<KelompokMap>();
    lk.ckpn = std::make_shared<CkpnDetailMap>();
    // The context keeps addresses of the fixture's own members, so a change to s or lk is seen by
    // the next Value call without setting up ctx again.
    ctx.settings = &s;
    ctx.lookups = &lk;
    // The month end 2024-01-31 follows from this period; several expected dates and maturity
    // checks rest on it.
    ctx.period = *report::Period::Month("202401");
    ctx.prefix = "202401_0";
    ctx.office = "001";
    ctx.hasKodeKelompokKredit = true;
    ctx.hasNoIdPemegangUsaha = true;
    // The figures are chosen so that rules show: the limit of 1,000,000 is above the balance of
    // 800,000, the due date is after the month end, and the account has a hyphen that the reported
    // number drops.
    base[kNoRekening] = "R-1";
    base[kNasabahId] = "C1";
    base[kTglRealisasi] = "2023-05-10";
    base[kTglJatuhTempo] = "2026-05-10";
    base[kJmlPinjaman] = "1000000";
    base[kSaldoNomin] = "800000";
    base[kKolek] = "1";
    base[kTypeKredit] = "100";
    base[kSukuBungaPerTahun] = "12";
  }

  // The value of one column for the base loan changed by `edit`.
  std::string Value(const std::string& column, const std::function<void(LoanRow&)>& edit = {}) {
    // The edit works on a copy, so one expectation cannot change the loan for the next.
    LoanRow row = base;
    if (edit) edit(row);
    // The whole row is computed even for one column, because the values depend on each other; the
    // column's place in Form06Columns is then its place in out.values.
    auto out = HitungRow06(row, ctx);
    const auto& cols = Form06Columns();
    for (size_t i = 0; i < cols.size(); ++i)
      if (cols[i] == column) return Show(out.values[i]);
    // A misspelt column fails the test here. The empty return value alone would pass wherever an
    // empty text is expected.
    ADD_FAILURE() << "no column " << column;
    return "";
  }

  Form06Settings s;
  Form06Lookups lk;
  Form06RowContext ctx;
  LoanRow base;
};

TEST_F(Form06Rules, SixtyOneValuesInColumnOrder) {
  // Names and values are separate lists matched by position, so both sizes are checked before any
  // value is looked up by name.
  auto out = HitungRow06(base, ctx);
  ASSERT_EQ(Form06Columns().size(), 61u);
  ASSERT_EQ(out.values.size(), 61u);
  EXPECT_EQ(Value("flag_detail"), "D01");
  EXPECT_EQ(Value("no_rekening_cbs"), "R-1");
  // The reported number loses its punctuation, R-1 becoming R1, while no_rekening_cbs keeps the
  // core's spelling.
  EXPECT_EQ(Value("no_rekening"), "R1");
  EXPECT_EQ(Value("status_bmpk"), "00");
  EXPECT_EQ(Value("ckpn_dalam_rangka_restruk"), "NULL");
  EXPECT_EQ(Value("ppap_dibentuk"), "0");
  // The base loan has no identity number, and twelve zeros stand in for it.
  EXPECT_EQ(Value("no_identitas"), "000000000000");
}

// Digits count by value after trimming, so "03" gives 3 and " 2 " gives 2. The letter codes are
// case-sensitive, so "DPK" gives 2 but "dpk" gives 5. Whatever is not recognised, including empty
// text, 0, 6 and -1, falls to the worst class, 5.
TEST_F(Form06Rules, CollectibilityCodes) {
  const std::pair<const char*, const char*> cases[] = {
      {"1", "1"},  {"L", "1"}, {"DP", "2"}, {"DPK", "2"}, {"dpk", "5"}, {"KL", "3"},  {"D", "4"}, {"M", "5"},
      {"03", "3"}, {"0", "5"}, {"", "5"},   {"6", "5"},   {"-1", "5"},  {" 2 ", "2"}, {"x", "5"},
  };
  for (const auto& [kolek, want] : cases)
    EXPECT_EQ(Value("kualitas", [&](LoanRow& r) { r[kKolek] = kolek; }), want) << "kolek '" << kolek << "'";
}

TEST_F(Form06Rules, LimitsOfRevolvingLoans) {
  // Returns an edit for Value. The inner lambda captures by value because the parameters are gone
  // by the time it runs.
  auto revolving = [](const char* type, const char* due) {
    return [=](LoanRow& r) {
      r[kTypeKredit] = type;
      r[kJmlPinjaman] = "100000000";
      r[kSaldoNomin] = "60000000";
      r[kTglJatuhTempo] = due;
    };
  };
  // Undrawn part of a type 510 loan: 100,000,000 less 60,000,000 gives 40,000,000.
  EXPECT_EQ(Value("longgar_tarik", revolving("510", "2025-01-01")), "40000000.00");
  EXPECT_EQ(Value("plafond_efektif", revolving("510", "2025-01-01")), "100000000.00");
  // A due date equal to the month end already counts as matured, so the effective limit drops to
  // zero; with a due date in 2025 it is the full limit.
  EXPECT_EQ(Value("plafond_efektif", revolving("510", "2024-01-31")), "0.00");  // matured at the month end
  EXPECT_EQ(Value("longgar_tarik", revolving("100", "2025-01-01")), "0.00");
  // For type 100 the effective limit is the balance and nothing is left to draw, whatever the
  // agreed limit.
  EXPECT_EQ(Value("plafond_efektif", revolving("100", "2025-01-01")), "60000000.00");
  // A limit below the balance is raised to it.
  EXPECT_EQ(Value("plafond_awal", [](LoanRow& r) { r[kJmlPinjaman] = "500000"; }), "800000.00");
}

TEST_F(Form06Rules, InterestRate) {
  // An EIR on the row has no effect until bungaDariEir is set; the yearly rate of 12 is reported.
  EXPECT_EQ(Value("suku_bunga", [](LoanRow& r) { r[kEir] = "1.5"; }), "12.00");
  s.bungaDariEir = true;
  // The EIR is taken times twelve: 1.5 x 12 = 18. An EIR of 0 counts as absent, and the yearly
  // rate is used again.
  EXPECT_EQ(Value("suku_bunga", [](LoanRow& r) { r[kEir] = "1.5"; }), "18.00");
  EXPECT_EQ(Value("suku_bunga", [](LoanRow& r) { r[kEir] = "0"; }), "12.00");
  // Rates are capped at 99.99, so 120 becomes 99.99; bungaMasterTidak, set on the next line, lifts
  // the cap.
  EXPECT_EQ(Value("suku_bunga", [](LoanRow& r) { r[kSukuBungaPerTahun] = "120"; }), "99.99");
  s.bungaMasterTidak = true;
  EXPECT_EQ(Value("suku_bunga", [](LoanRow& r) { r[kSukuBungaPerTahun] = "120"; }), "120.00");
  // A decimal comma is read like a point.
  EXPECT_EQ(Value("suku_bunga", [](LoanRow& r) { r[kSukuBungaPerTahun] = "12,5"; }), "12.50");
  // Method: type_kolek 004 moves the second digit up.
  EXPECT_EQ(Value("suku_bunga_cara"), "11");
  EXPECT_EQ(Value("suku_bunga_cara", [](LoanRow& r) { r[kTypeKolek] = "004"; }), "12");
  // The second digit is raised as a number of its own, without a carry into the first: 19 becomes
  // 1 followed by 10, hence "110".
  EXPECT_EQ(Value("suku_bunga_cara", [](LoanRow& r) { r[kTypeKolek] = "004", r[kSukuBungaCara] = "19"; }), "110");
}

TEST_F(Form06Rules, GuaranteeAndDebtorGroup) {
  // A share of 0 or above 100 is reported as 100, and fractions are cut off, not rounded: 75.9
  // gives 75.
  const std::pair<const char*, const char*> persen[] = {{"0", "100"}, {"150", "100"}, {"75.9", "75"}, {"1", "1"}};
  for (const auto& [p, want] : persen)
    EXPECT_EQ(Value("bagian_dijamin", [&](LoanRow& r) { r[kBiGolPenjamin] = "100", r[kPersenPenjamin] = p; }), want)
        << p;
  // Without a guarantor group the share is NULL even when a percentage is present.
  EXPECT_EQ(Value("bagian_dijamin", [](LoanRow& r) { r[kPersenPenjamin] = "50"; }), "NULL");
  EXPECT_EQ(Value("gol_penjamin"), "000");
  EXPECT_EQ(Value("gol_debitur"), "875");
  // The bank code is given only where the debtor group calls for it. The default group 875 leaves
  // it empty, while 871 reports the trimmed code and itself turns into 870.
  EXPECT_EQ(Value("sandi_bank", [](LoanRow& r) { r[kSandiBankDebitur] = "008"; }), "");
  EXPECT_EQ(Value("gol_debitur", [](LoanRow& r) { r[kBiGolDebitur] = "871"; }), "870");
  EXPECT_EQ(Value("sandi_bank", [](LoanRow& r) { r[kBiGolDebitur] = "871", r[kSandiBankDebitur] = " 008 "; }), "008");
}

TEST_F(Form06Rules, RestructuringStatusAndItsAmounts) {
  (*std::const_pointer_cast<RestrukMap>(lk.restruk))["R-1"] = RestrukData{500, 200};
  // A reference into the lookup map: the later changes to ks reach the next Value call directly.
  auto& ks = (*std::const_pointer_cast<KretransMap>(lk.kretrans))["R-1"];
  ks = KretransSummary{"2023-09-01", 3, "62", "", ""};
  auto resched = [](LoanRow& r) { r[kReschedulling] = "1"; };
  // With reschedulling "1" the number of restructurings picks the status: 1 gives 20, 2 gives 21
  // and 3 gives 22.
  EXPECT_EQ(Value("status_restrukturisasi", resched), "22");
  EXPECT_EQ(Value("tanggal_mulai", resched), "20230901");
  EXPECT_EQ(Value("cad_kerugian_restruk", resched), "500.00");
  // Both restructuring amounts come off the balance: 800,000 - 500 - 200 = 799,300.
  EXPECT_EQ(Value("baki_debet_netto", resched), "799300.00");
  // Without reschedulling "1" the transactions do not count.
  EXPECT_EQ(Value("status_restrukturisasi"), "10");
  // The amounts follow the status: at status 10 they are reported as zero although the lookup
  // still holds them.
  EXPECT_EQ(Value("cad_kerugian_restruk"), "0.00");
  ks.restrukCount = 1;
  EXPECT_EQ(Value("status_restrukturisasi", resched), "20");
  ks.restrukCount = 2;
  EXPECT_EQ(Value("status_restrukturisasi", resched), "21");
  // A last transaction with code 90 cancels the restructuring: the status returns to 10 despite
  // the flag and a count of 2, and the amounts go with it.
  ks.lastRestrukKodeTrans = "90";
  EXPECT_EQ(Value("status_restrukturisasi", resched), "10");
  EXPECT_EQ(Value("pend_bunga_ditguhkan", resched), "0.00");
  s.restrukTglRealisasi = true;
  EXPECT_EQ(Value("tanggal_mulai", resched), "20230510");
}

TEST_F(Form06Rules, Dates) {
  // 1899-12-30 is treated as no date. The start then falls back to the month end, but the contract
  // date stays NULL, since no date is made up for it.
  auto noDate = [](LoanRow& r) { r[kTglRealisasi] = "1899-12-30"; };
  EXPECT_EQ(Value("tanggal_mulai", noDate), "20240131");
  EXPECT_EQ(Value("tanggal_akad_awal", noDate), "NULL");
  // The contract dates are bound with dashes, the start and due dates as eight digits, though all
  // may come from the same loan date.
  EXPECT_EQ(Value("tanggal_akad_awal"), "2023-05-10");
  EXPECT_EQ(Value("tanggal_akad_akhir"), "2023-05-10");
  // A due date on or before the start: one year after the start.
  EXPECT_EQ(Value("tanggal_jatuh_tempo", [](LoanRow& r) { r[kTglJatuhTempo] = "2023-05-10"; }), "20240510");
  // One year after 29 February 2020 is a day that does not exist; it rolls over to 1 March 2021
  // and is not cut back to 28 February.
  EXPECT_EQ(Value("tanggal_jatuh_tempo",
                  [](LoanRow& r) { r[kTglRealisasi] = "2020-02-29", r[kTglJatuhTempo] = "2020-01-01"; }),
            "20210301");
  // First instalment: after the due date it is the due date; before the start, the start.
  (*std::const_pointer_cast<KretransMap>(lk.kretrans))["R-1"].firstAngsuranDate = "2027-01-01";
  EXPECT_EQ(Value("angsuran_pokok_pertama"), "20260510");
  (*std::const_pointer_cast<KretransMap>(lk.kretrans))["R-1"].firstAngsuranDate = "2023-06-10 00:00:00";
  // The time part is dropped, and a date between start and due date is taken as it is.
  EXPECT_EQ(Value("angsuran_pokok_pertama"), "20230610");
  (*std::const_pointer_cast<KretransMap>(lk.kretrans))["R-1"].firstAngsuranDate = "2020-01-01";
  EXPECT_EQ(Value("angsuran_pokok_pertama"), "20230510");
  // Start of loss only for collectibility 5, never before the start.
  EXPECT_EQ(Value("tanggal_mulai_macet", [](LoanRow& r) { r[kTglMulaiMacet] = "2023-08-01"; }), "");
  // 2023-08-01 lies after the start of 2023-05-10 and is kept; 2022-08-01 in the next check lies
  // before it and is raised to the start.
  EXPECT_EQ(Value("tanggal_mulai_macet", [](LoanRow& r) { r[kKolek] = "5", r[kTglMulaiMacet] = "2023-08-01"; }),
            "20230801");
  EXPECT_EQ(Value("tanggal_mulai_macet", [](LoanRow& r) { r[kKolek] = "5", r[kTglMulaiMacet] = "2022-08-01"; }),
            "20230510");
}

TEST_F(Form06Rules, ContractEndDateKeptUnderTheCoreAccount) {
  // Stands in for the lookup of a contract end date kept from an earlier result. The bool tells
  // whether one was found.
  ctx.tanggalAkadAkhir = [](const std::string& account) {
    if (account == "R-1") return std::make_pair(std::string("2030-01-31"), true);
    if (account == "R-8") return std::make_pair(std::string("20300131"), true);
    if (account == "R-9") return std::make_pair(std::string("2030-1-31"), true);
    return std::make_pair(std::string(), false);
  };
  s.norekSlik = true;
  // The reported account becomes the SLIK number here, yet the date is found, because the lookup
  // is made with the core account R-1.
  EXPECT_EQ(Value("tanggal_akad_akhir", [](LoanRow& r) { r[kNoRekeningSlik] = "SLIK-77"; }), "2030-01-31");
  EXPECT_EQ(Value("no_rekening", [](LoanRow& r) { r[kNoRekeningSlik] = "SLIK-77"; }), "SLIK77");
  EXPECT_EQ(Value("tanggal_akad_akhir", [](LoanRow& r) { r[kNoRekening] = "R-8"; }), "2030-01-31");
  // A kept date that cannot be read, here with a one-digit month, gives NULL and not the loan
  // date.
  EXPECT_EQ(Value("tanggal_akad_akhir", [](LoanRow& r) { r[kNoRekening] = "R-9"; }), "NULL");
}

TEST_F(Form06Rules, ProvisionsByCollectibility) {
  (*std::const_pointer_cast<PyadMap>(lk.pyad))["R-1"] = 1234;
  auto kolek = [](const char* k) {
    return [=](LoanRow& r) { r[kKolek] = k, r[kTunggakanBunga] = "5000.5", r[kHariBunga] = "31"; };
  };
  // Accrued interest moves between two columns by collectibility. Class 2 reports 1,234 from the
  // PYAD lookup in pbyad; class 3 leaves that NULL and reports the interest arrears in
  // pend_bunga_dlm_p, rounded from 5000.5 to 5001.
  EXPECT_EQ(Value("pbyad", kolek("2")), "1234.00");
  EXPECT_EQ(Value("pend_bunga_dlm_p", kolek("2")), "NULL");
  EXPECT_EQ(Value("pbyad", kolek("3")), "NULL");
  EXPECT_EQ(Value("pend_bunga_dlm_p", kolek("3")), "5001.00");
  EXPECT_EQ(Value("jml_hari_tgk_bunga", kolek("3")), "31.00");
  EXPECT_EQ(Value("jml_hari_tgk_pokok", [](LoanRow& r) { r[kHariPokok] = "31"; }), "0.00");
  // Principal arrears cannot exceed the balance: 900,000 is cut to 800,000.
  EXPECT_EQ(Value("tgk_pokok", [](LoanRow& r) { r[kTunggakanPokok] = "900000"; }), "800000.00");
  // The snapshot's saldo_bank takes the place of the balance.
  EXPECT_EQ(Value("baki_debet", [](LoanRow& r) { r.hasSaldoBank = true, r[kSaldoBank] = "700000"; }), "700000.00");
  // A negative saldo_bank is not used, and the ordinary balance stays.
  EXPECT_EQ(Value("baki_debet", [](LoanRow& r) { r.hasSaldoBank = true, r[kSaldoBank] = "-5"; }), "800000.00");
}

TEST_F(Form06Rules, UsageAndSectorCorrection) {
  // audits is the number of values the correction really changed. With it on, sector 0001 lies
  // outside 1110 to 9000, so usage 10 becomes 39 and the sector 009000: two entries. Sector 4711
  // is in range and stays. Usage 3 with sector 009000 already has the corrected values, so nothing
  // is logged.
  struct Case {
    const char* slik_usage;
    const char* sector;
    bool correction;
    const char* usage;
    const char* want_sector;
    size_t audits;
  };
  // clang-format off
  const Case cases[] = {
      {"1", "0001", false, "10", "0001", 0},
      {"1", "0001", true, "39", "009000", 2},
      {"2", "4711", true, "20", "4711", 0},
      {"3", "009000", true, "39", "009000", 0},
      {"3", "5000", true, "39", "5000", 0},
      {"1", "ABC", true, "39", "009000", 2},
      {"3", "", true, "39", "009000", 0},  // empty sector is 009000 already
  };
  // clang-format on
  for (const auto& c : cases) {
    s.manipulasi = c.correction;
    LoanRow row = base;
    row[kSlikKodeJenisPenggunaan] = c.slik_usage;
    row[kKodeSlik] = c.sector;
    auto out = HitungRow06(row, ctx);
    // Usage and sector are read by fixed position, 8 and 24 counted from zero. A column inserted
    // before them breaks these lines, while lookups through Value would still work.
    EXPECT_EQ(Show(out.values[8]), c.usage) << c.slik_usage << "/" << c.sector;
    EXPECT_EQ(Show(out.values[24]), c.want_sector) << c.slik_usage << "/" << c.sector;
    EXPECT_EQ(out.audits.size(), c.audits) << c.slik_usage << "/" << c.sector;
  }
  s.manipulasi = true;
  LoanRow row = base;
  row[kSlikKodeJenisPenggunaan] = "1";
  row[kKodeSlik] = "0001";
  auto out = HitungRow06(row, ctx);
  // Fatal on purpose, since the next lines index the list. The usage entry comes first, the sector
  // entry second.
  ASSERT_EQ(out.audits.size(), 2u);
  EXPECT_EQ(out.audits[0].FieldName, "jenis_penggunaan");
  EXPECT_EQ(out.audits[0].FormCode, "0600");
  // The log names the loan by its core account, R-1, not by the reported R1.
  EXPECT_EQ(out.audits[0].RecordID, "R-1");
  EXPECT_EQ(out.audits[1].Keterangan,
            "Penyesuaian sektor ekonomi (0001 -> 009000) untuk jenis penggunaan konsumsi (39)");
  // A usage 30 to 39 of the supplementary data always wins.
  EXPECT_EQ(Value("jenis_penggunaan", [](LoanRow& r) { r[kBiJenisPenggunaan] = "35"; }), "35");
}

TEST_F(Form06Rules, CodesAndIdentifiers) {
  // Sifat 6 is reported as 99 unless the setting turns it into 03. The code is read as a number,
  // so "06" equals "6", and 2 is padded to 02.
  EXPECT_EQ(Value("jenis", [](LoanRow& r) { r[kBiSifat] = "6"; }), "99");
  s.sifat6Jadi03 = true;
  EXPECT_EQ(Value("jenis", [](LoanRow& r) { r[kBiSifat] = "06"; }), "03");
  EXPECT_EQ(Value("jenis", [](LoanRow& r) { r[kBiSifat] = "2"; }), "02");
  EXPECT_EQ(Value("hub_dengan_bank", [](LoanRow& r) { r[kKodeKeterkaitan] = "3"; }), "11");
  EXPECT_EQ(Value("periode_pemb_pokok", [](LoanRow& r) { r[kPeriodePembayaran] = "12"; }), "3");
  // Business identity number for companies.
  EXPECT_EQ(Value("no_identitas",
                  [](LoanRow& r) { r[kJenisDebiturRaw] = "1", r[kNoIdPemegangUsaha] = "NIB-12.34", r[kNoId] = "9"; }),
            "1234");
  // The business number counts only for debtor kind 1, where "NIB-12.34" is reduced to 1234; kind
  // 0 keeps the personal number 9 although both are present.
  EXPECT_EQ(Value("no_identitas",
                  [](LoanRow& r) { r[kJenisDebiturRaw] = "0", r[kNoIdPemegangUsaha] = "NIB-12.34", r[kNoId] = "9"; }),
            "9");
  // Group codes.
  (*std::const_pointer_cast<KelompokMap>(lk.kelompok))["K1"] = "KEL1";
  // A group code found in the lookup is replaced, K1 giving KEL1; an unknown one such as K2 passes
  // unchanged. 9999 is blanked unless kelompok9999 is set.
  EXPECT_EQ(Value("kode_kelompok_kredit", [](LoanRow& r) { r[kKodeKelompokKredit] = "K1"; }), "KEL1");
  EXPECT_EQ(Value("kode_kelompok_kredit", [](LoanRow& r) { r[kKodeKelompokKredit] = "K2"; }), "K2");
  EXPECT_EQ(Value("kode_kelompok_kredit", [](LoanRow& r) { r[kKodeKelompokKredit] = "9999"; }), "");
  s.kelompok9999 = true;
  EXPECT_EQ(Value("kode_kelompok_kredit", [](LoanRow& r) { r[kKodeKelompokKredit] = "9999"; }), "9999");
  // When the bank's table lacks the column, the result is empty even for K1, which the lookup
  // knows.
  ctx.hasKodeKelompokKredit = false;
  EXPECT_EQ(Value("kode_kelompok_kredit", [](LoanRow& r) { r[kKodeKelompokKredit] = "K1"; }), "");
  (*std::const_pointer_cast<CkpnDetailMap>(lk.ckpn))["R-1"] = 1;
  EXPECT_EQ(Value("jenis_ckpn"), "1");
}

// ---- Form 06.1 ----

class Form061Rules : public ::testing::Test {
 protected:
  Form061Rules() {
    // Percentage of the base value that counts, by binding: "h" counts half and "k" nothing.
    persen = {{"a", 100}, {"c", 100}, {"g", 100}, {"h", 50}, {"k", 0}, {"j", 100}};
    ctx.settings = &s;
    ctx.persen = &persen;
    ctx.period = *report::Period::Month("202406");
    ctx.prefix = "202406_0";
    ctx.office = "001";
    loan = KreItem{"R-1", "R1", 5000, "1", ""};
    // With binding "c" the base value is the nilai_apht_detail of 1000; the taksasi value of 700
    // is not what gets reported.
    ag = {{"agunan_id", "AG1"},          {"jenis_agunan_detail", "6"},    {"ikatan_agunan_detail", "c"},
          {"nilai_apht_detail", "1000"}, {"nilai_taksasi_detail", "700"}, {"sandi_ojk", "201"}};
  }

  // column -> value of the row; empty map when the pledge is left out.
  std::map<std::string, std::string> Row(const std::function<void(AgunanRow&, KreItem&)>& edit = {}) {
    // Pledge and loan are both copied, so an edit lasts for one call only.
    AgunanRow a = ag;
    KreItem l = loan;
    if (edit) edit(a, l);
    // Kept in the fixture so that a test can look at the audit entries after the call. Each call
    // to Row replaces them.
    last = HitungRow061(l, a, ctx);
    std::map<std::string, std::string> out;
    for (size_t i = 0; i < last.values.size(); ++i) out[Form061Columns()[i]] = Show(last.values[i]);
    return out;
  }

  Form061Settings s;
  PersenAgunanMap persen;
  Form061RowContext ctx;
  KreItem loan;
  AgunanRow ag;
  Form06Computed last;
};

TEST_F(Form061Rules, RegulatorCodeByKindAndBinding) {
  struct Case {
    const char* kind;
    const char* binding;
    const char* sandi;
    const char* want;
  };
  // Binding and kind can override the stored code: kind 6 with "g" gives 210, with no binding 205,
  // and "k" gives 212 or 213 by kind. An unknown binding such as "x" or "cc" keeps the stored 201,
  // and 213 is used if there is none. "Z " is trimmed and gives 299.
  const Case cases[] = {
      {"6", "g", "201", "210"},  {"6", "x", "201", "201"}, {"6", "x", "", "213"},
      {"6", "", "201", "205"},   {"9", "k", "201", "212"}, {"5", "k", "201", "213"},
      {"5", "Z ", "201", "299"}, {"1", "c", "102", "102"}, {"6", "cc", "201", "201"},
  };
  for (const auto& c : cases) {
    auto r = Row([&](AgunanRow& a, KreItem&) {
      a["jenis_agunan_detail"] = c.kind;
      a["ikatan_agunan_detail"] = c.binding;
      a["sandi_ojk"] = c.sandi;
    });
    EXPECT_EQ(r["jenis_agunan"], c.want) << c.kind << "/" << c.binding;
  }
  // With this setting a z binding yields no values, so Row returns an empty map.
  s.ikatanZTidak = true;
  EXPECT_TRUE(Row([](AgunanRow& a, KreItem&) { a["ikatan_agunan_detail"] = "Z "; }).empty());
}

TEST_F(Form061Rules, ValuesByBinding) {
  // Liquid code: the counted value goes to column 11.
  auto r = Row([](AgunanRow& a, KreItem&) {
    a["sandi_ojk"] = "102";
    a["jenis_agunan_detail"] = "1";
  });
  EXPECT_EQ(r["nilai_yg_diperhtngkan_liq"], "1000.00");
  EXPECT_EQ(r["nilai_yg_dperhtngkan_non_liq"], "0.00");
  r = Row([](AgunanRow& a, KreItem&) { a["ikatan_agunan_detail"] = "j"; });
  // For binding "j" the value comes from the loan and not from the pledge: the balance of 5000.
  EXPECT_EQ(r["nilai_diagunkan"], "5000.00");
  EXPECT_EQ(r["nilai_yg_dperhtngkan_non_liq"], "5000.00");
  r = Row([](AgunanRow& a, KreItem&) {
    a["ikatan_agunan_detail"] = "h";
    a["nilai_pasar_detail"] = "800";
  });
  // Half of the market value counts for "h": 800 x 50% = 400.
  EXPECT_EQ(r["nilai_yg_dperhtngkan_non_liq"], "400.00");
  // Base value 0: pledged and nominal 1.
  r = Row([](AgunanRow& a, KreItem&) { a["nilai_apht_detail"] = "0"; });
  EXPECT_EQ(r["nilai_diagunkan"], "1.00");
  EXPECT_EQ(r["nilai_agunan_nominal"], "1.00");
  // The appraiser code is 2 without an independent value and 1 with one, as the next case shows.
  EXPECT_EQ(r["nilai_agunan_penilai"], "2");
  // Independent value with the raise to the pledged value.
  s.manipulasiNilai = true;
  r = Row([](AgunanRow& a, KreItem&) {
    a["nilai_apht_detail"] = "150";
    a["slik_nilai_agunan_independen"] = "100";
  });
  // The independent value of 100 is below the pledged 150, so the nominal value is raised to 150
  // and the change is logged.
  EXPECT_EQ(r["nilai_agunan_nominal"], "150.00");
  EXPECT_EQ(r["nilai_agunan_penilai"], "1");
  ASSERT_EQ(last.audits.size(), 1u);
  EXPECT_EQ(last.audits[0].TipePenyesuaian, "MANIPULASI_NILAI");
  EXPECT_EQ(last.audits[0].NilaiAwal, "100");
  EXPECT_EQ(last.audits[0].NilaiBaru, "150");
  // Unlike Form 06, the entry names the loan by its reported account, R1, together with the pledge
  // id.
  EXPECT_EQ(last.audits[0].RecordID, "rek:R1, ag:AG1");
  // Appraisal dates.
  r = Row([](AgunanRow& a, KreItem&) {
    a["slik_tgl_penilaian_independen"] = "1899-12-30";
    a["tgl_register"] = "2024-05-17 00:00:00";
  });
  // The appraisal date 1899-12-30 counts as missing, so the register date is used, without its
  // time.
  EXPECT_EQ(r["nilai_agunan_tgl_penilaian"], "20240517");
}

TEST_F(Form061Rules, LossClassReduction) {
  // Months in loss are the difference in calendar months, plus one if the month end's day is not
  // before the loss day. From 2022-01-15 to 2024-06-30 that is 29 + 1 = 30. For "c" the value is
  // halved at 30 months unless a recent appraisal exists, and is zero at 50 even with one. For "h"
  // it is halved at 13 months and zero at 25.
  struct Case {
    const char* binding;
    const char* macet;
    const char* appraised;
    const char* want;  // counted value
    bool audit;
  };
  // Month end 2024-06-30.
  // clang-format off
  const Case cases[] = {
      {"c", "2022-01-15", "2024-01-01", "1000.00", false},  // 30 months, recent appraisal
      {"c", "2022-01-15", "", "500.00", true},              // 30 months, none
      {"c", "2020-05-15", "2024-01-01", "0.00", true},      // 50 months
      {"h", "2023-06-15", "", "250.00", true},              // 13 months, fiducia half
      {"h", "2022-06-15", "", "0.00", true},                // 25 months
      {"c", "2022-01-1", "", "1000.00", false},             // unreadable loss date
  };
  // clang-format on
  for (const auto& c : cases) {
    auto r = Row([&](AgunanRow& a, KreItem& l) {
      a["ikatan_agunan_detail"] = c.binding;
      // Gives "h" the same base of 1000 that "c" has from nilai_apht_detail. The binding's 50%
      // comes first and the loss reduction second, so 1000 becomes 500 and then 250.
      a["nilai_fidusia_detail"] = "1000";
      a["slik_tgl_penilaian_independen"] = c.appraised;
      l.kolek = "M";
      l.tglMulaiMacet = c.macet;
    });
    EXPECT_EQ(r["nilai_yg_dperhtngkan_non_liq"], c.want) << c.binding << " " << c.macet;
    // An entry is written only when the value was reduced. An unreadable loss date reduces nothing
    // and so logs nothing.
    EXPECT_EQ(last.audits.size(), c.audit ? 1u : 0u) << c.binding << " " << c.macet;
  }
  // Loss date on the 31st, month end on the 30th: the day adds no month (23, not 24).
  auto r = Row([](AgunanRow& a, KreItem& l) {
    a["ikatan_agunan_detail"] = "h";
    a["nilai_fidusia_detail"] = "1000";
    l.kolek = "5";
    l.tglMulaiMacet = "2022-07-31";
  });
  EXPECT_EQ(r["nilai_yg_dperhtngkan_non_liq"], "250.00");
  ASSERT_EQ(last.audits.size(), 1u);
  EXPECT_EQ(last.audits[0].Keterangan, "Penyesuaian jaminan diperhitungkan Kolek M (macet 23 bulan, ikatan h)");
  // The old value in the log is the amount after the binding's share, 500, and not the base of
  // 1000.
  EXPECT_EQ(last.audits[0].NilaiAwal, "500");
  EXPECT_EQ(last.audits[0].NilaiBaru, "250");
  // 25 months on the same day of the month: half.
  r = Row([](AgunanRow&, KreItem& l) {
    l.kolek = "5";
    // From June 2022 to June 2024 is 24 months, and the equal day adds one, giving 25. Binding "c"
    // is halved here, where "h" would already be at zero.
    l.tglMulaiMacet = "2022-06-30";
  });
  EXPECT_EQ(r["nilai_yg_dperhtngkan_non_liq"], "500.00");
  ASSERT_EQ(last.audits.size(), 1u);
  EXPECT_EQ(last.audits[0].Keterangan, "Penyesuaian jaminan diperhitungkan Kolek M (macet 25 bulan, ikatan c)");
  EXPECT_EQ(last.audits[0].FormCode, "0601");
}

// ---- text helpers ----

TEST(Form06Text, CleaningAndCutting) {
  EXPECT_EQ(CleanTextNum("12.345-67/A b"), "1234567Ab");
  // The literal is split because a hex escape takes in every hex digit that follows: "\x841" would
  // be read as one escape. Both bytes of the non-ASCII letter are removed.
  EXPECT_EQ(CleanTextNum("\xC3\x84"
                         "1"),
            "1");
  EXPECT_EQ(CleanDigitsOnly("AB-12 3"), "123");
  EXPECT_EQ(CleanTextNum(""), "");
  EXPECT_EQ(CleanDigitsOnly(""), "");
  // The limit counts characters, not bytes. The result has five characters but six bytes, and a
  // cut by bytes would split the last letter.
  EXPECT_EQ(CutToChars("Jl. Ä Ö Ü", 5), "Jl. Ä");
  EXPECT_EQ(CutToChars("ab", 5), "ab");
  EXPECT_EQ(CutToChars("日本語", 2), "日本");
  // The limits belong to the values by position: the first text is cut to 7 characters, the real
  // is left alone despite its limit of 3, and a limit of 0 means no cut.
  std::vector<database::Param> row = {std::string("Jalan Ä panjang"), 5.0, std::string("ok")};
  FitTexts(row, 0, {7, 3, 0});
  EXPECT_EQ(std::get<std::string>(row[0].v), "Jalan Ä");
  EXPECT_EQ(std::get<double>(row[1].v), 5.0);
  EXPECT_EQ(std::get<std::string>(row[2].v), "ok");
}

}  // namespace
}  // namespace tarvik::service::lapbul
