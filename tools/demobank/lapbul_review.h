// What the monthly report's summaries, checks and comparison read in the demo
// bank: loans, savings and deposits of the core banking at two month ends, and
// two registered reports whose forms are filled directly with known figures.
#pragma once

#include <string>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::demobank {

// The two month ends and the reports that belong to them.
inline constexpr const char* kReviewTanggalLalu = "2024-01-31";
inline constexpr const char* kReviewTanggalIni = "2024-02-29";
inline constexpr const char* kReviewPrefixLalu = "202401_0";
inline constexpr const char* kReviewPrefixIni = "202402_0";

// Masters kredit, tabung and deposito (offices "001" and "002" of
// app_kode_kantor, branch codes "001" and "002" unless the offices exist
// already) with their history at both month ends: kredit_history (saldo_bank,
// nilai_ckpn, saldo_pyad, kolektibilitas), tabung_history and deposito_history
// (saldo_akhir); the same figures also as month-end snapshot tables
// (kredit_240229 …) in main and, unless empty, in snapshot_db. The figures are
// the ones the reports below hold. Repeatable: a second call leaves the same rows.
Status CreateReviewCore(database::Executor& main, const std::string& snapshot_db);

// The reports 202401_0 and 202402_0 in `<main>_pelaporan`, registered under
// LAPBUL (status_pelaporan must exist; run after CreateTemplates). Their Forms
// 01, 02, 05, 06, 07, 08, 09, 10, 11, 12 and 14 are filled for offices "001"
// and "002", Forms 01 and 02 also for the consolidated office "000" (the sum of
// both), so that every cross-form rule holds for each office. Known answers:
//   total assets ("000")    1,000,000 → 1,250,000 (001: 750,000 → 890,000)
//   loans (baki_debet)        665,000 →   800,000
//   net profit (3104040400)    50,000 →   100,000
//   account KRD002 (office 001) falls from collectibility 2 to 3; KRD004
//   (office 002) from 3 to 4.
//   Form 14 holds, at the head office only, 30,000 under positions and 7,777 on
//   a row without a position.
// Repeatable: the report tables are made again and the registry rows kept.
Status CreateReviewReports(database::Executor& main);

// The columns the account mapping edits where the templates lack them (Form
// 00.15 jenis_transaksi, kode_trans_tab, kode_trans_dep; Form 00.18 sandi_kantor,
// deskripsi, kode_perk) and a few rows: Form 00.15 sandi "1" and "2" with their
// savings and deposit transaction codes, Form 00.18 two head-office positions.
// Run after CreateTemplates; a second call adds nothing.
Status CreateMappingData(database::Executor& main);

}  // namespace tarvik::demobank
