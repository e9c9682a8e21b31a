// The regulator's line codes (sandi_pos) of the ledger forms that the module's
// rules read or write by name: Form 01 (balance sheet), 01_1 (off-balance
// items) and 02 (profit and loss). Lines that only appear as members of a
// roll-up's list live in that rule's own table (update_laba_rugi.cpp).
#pragma once

namespace tarvik::service::lapbul {

// Form 01: head totals of the three groups.
inline constexpr const char* kPosAset = "1000000000";
inline constexpr const char* kPosLiabilitas = "2000000000";
inline constexpr const char* kPosEkuitas = "3000000000";

// Form 01: assets.
inline constexpr const char* kPosPenempatanBankLain = "1103010000";
inline constexpr const char* kPosCkpnPenempatan = "1103020000";
inline constexpr const char* kPosKreditBakiDebet = "1104010100";
inline constexpr const char* kPosKreditProvisi = "1104010200";
inline constexpr const char* kPosKreditBiayaTransaksi = "1104010300";
inline constexpr const char* kPosKreditBungaDitangguhkan = "1104010400";
inline constexpr const char* kPosKreditCadanganRestrukturisasi = "1104010500";
inline constexpr const char* kPosCkpnKredit = "1104020000";
inline constexpr const char* kPosAyda = "1201000000";
inline constexpr const char* kPosAsetTetap = "1202010000";
inline constexpr const char* kPosAkumPenyusutanAsetTetap = "1202020000";
inline constexpr const char* kPosInventaris = "1203010000";
inline constexpr const char* kPosAkumPenyusutanInventaris = "1203020000";
inline constexpr const char* kPosAntarKantorAset = "1204000000";
inline constexpr const char* kPosProperti = "1205000000";  // the property items of Form 17
inline constexpr const char* kPosAsetLainLain = "1299000000";
inline constexpr const char* kPosPyadPenempatan = "1299010100";
inline constexpr const char* kPosPyadKredit = "1299010200";
inline constexpr const char* kPosAsetLainnyaLainLain = "1299990000";

// Form 01: liabilities.
inline constexpr const char* kPosLiabilitasSegera = "2101000000";
inline constexpr const char* kPosLiabilitasSegeraLainnya = "2101030000";
inline constexpr const char* kPosTabungan = "2102010100";
inline constexpr const char* kPosTabunganBiayaTransaksi = "2102010200";
inline constexpr const char* kPosDeposito = "2102020100";
inline constexpr const char* kPosDepositoBiayaTransaksi = "2102020200";
inline constexpr const char* kPosSimpananBankLain = "2103010000";
inline constexpr const char* kPosSimpananBankLainBiayaTransaksi = "2103020000";
inline constexpr const char* kPosPinjamanDiterima = "2201010000";
inline constexpr const char* kPosPinjamanDiterimaBiayaTransaksi = "2201020000";
inline constexpr const char* kPosPinjamanDiterimaDiskonto = "2201030000";
inline constexpr const char* kPosAntarKantorLiabilitas = "2203000000";
inline constexpr const char* kPosLiabilitasLainLain = "2299000000";
inline constexpr const char* kPosLiabilitasLainnyaLainLain = "2299990000";

// Form 01: equity.
inline constexpr const char* kPosModalDasar = "3101010000";
inline constexpr const char* kPosModalBelumDisetor = "3101020000";
inline constexpr const char* kPosSaldoLabaTahunLalu = "3105010000";
inline constexpr const char* kPosLabaTahunBerjalan = "3105020000";
// The lines the capital of Form 00.06 is booked on, by its jenis_modal.
inline constexpr const char* kPosModalJenis02 = "3102020000";
inline constexpr const char* kPosModalJenis03 = "3102030000";

// Form 01_1: off-balance items that the loan, placement and written-off loan
// forms break down.
inline constexpr const char* kPosFasilitasKreditBelumDitarik = "6102010000";
inline constexpr const char* kPosBungaDalamPenyelesaianKredit = "6201010100";
inline constexpr const char* kPosBungaDalamPenyelesaianPenempatan = "6201010200";
inline constexpr const char* kPosKreditHapusBuku = "6201020100";
inline constexpr const char* kPosBungaKreditHapusBuku = "6201020300";

// Form 02: totals.
inline constexpr const char* kPosPendapatanOperasional = "4100000000";
inline constexpr const char* kPosPendapatanNonOperasional = "4200000000";
inline constexpr const char* kPosBebanOperasional = "5100000000";
inline constexpr const char* kPosBebanNonOperasional = "5200000000";

// Form 02: the profit lines, which Form 02 keeps under equity codes.
inline constexpr const char* kPosLabaOperasional = "3104040100";
inline constexpr const char* kPosLabaNonOperasional = "3104040200";
inline constexpr const char* kPosLabaSebelumPajak = "3104040300";
inline constexpr const char* kPosLabaBersih = "3104040400";
inline constexpr const char* kPosTotalLabaKomprehensif = "3104040600";

// Form 02: lines read or booked by name.
inline constexpr const char* kPosPendapatanOperasionalLainnya = "4102990000";
inline constexpr const char* kPosPendapatanAntarKantor = "4204000000";
inline constexpr const char* kPosBebanAntarKantor = "5203000000";
inline constexpr const char* kPosTaksiranPajak = "5300000000";
inline constexpr const char* kPosPendapatanPajakTangguhan = "4400000000";
inline constexpr const char* kPosBebanPajakTangguhan = "5400000000";

}  // namespace tarvik::service::lapbul
