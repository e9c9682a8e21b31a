// The SLIK side of the demo bank: segment templates with their unique keys and
// send flag, the customers' financial statements and owners, loans with charged-
// off and written-off accounts, their month-end balances for December 2023 and
// January 2024, and the two routine SLIK reports of those months.
#pragma once

#include <string>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::demobank {

inline constexpr const char* kSlikPrefixDes = "202312_0";
inline constexpr const char* kSlikPrefixJan = "202401_0";

// Adds to the nine segment templates slik_* (run after CreateTemplates) the send
// flag `status_kirim` (default 1) and the unique key of each segment's row
// identity (slik_f01: no_rekening; slik_f02: no_rekening, sequence_joint_account;
// …); creates slik_keuangan (unique nasabah_id, the K01 figures) and
// slik_pemilik (id, nasabah_id, the M01 fields) with a few rows. Repeatable.
Status CreateSlikTemplates(database::Executor& main);

// Loans SLK001 … SLK006 in `kredit` (nasabah_id, kode_kantor, baki_debet,
// jml_pinjaman, tgl_realisasi, debius), their customers in `nasabah` (SLK006's
// customer is missing), write-off transactions in `kretrans`, offices 001 and
// 002 (branch codes 001 and 002), and balances at 2023-12-31 and 2024-01-31 in
// kredit_history and in the snapshots kredit_231231 / kredit_240131 (in main
// and, unless empty, snapshot_db). Known answers:
//   debius list: SLK002, SLK004 (SLK006 has no customer row)
//   hapus-tagih list: SLK003 (my_kode_trans 93), SLK004 (930 / "930"); not SLK005 (931 / "931")
//   month-end outstanding: 2023-12-31 4,250,000 (office 002: 1,250,000); 2024-01-31 3,400,000
// Repeatable.
Status CreateSlikCore(database::Executor& main, const std::string& snapshot_db);

// The routine SLIK reports 202312_0 and 202401_0 in `<main_name>_pelaporan`,
// registered under "SLIK" (status_pelaporan must exist), their nine tables
// copied from the templates and filled: F01 one row per loan SLK001 … SLK004
// (December all "00", 4,250,000; January SLK001 and SLK004 "00" 1,600,000,
// SLK002 "03" 1,800,000, SLK003 "02" 0), D01 one row per customer with cif and
// nik. Repeatable: tables made again, registry rows kept.
Status CreateSlikReports(database::Executor& main, const std::string& main_name);

}  // namespace tarvik::demobank
