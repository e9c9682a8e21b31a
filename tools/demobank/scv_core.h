// The core-banking side of the SCV computations: customers, loans, savings and
// time deposits with their month-end snapshots (first generation) and daily
// history (second generation), deposit transactions and rollovers.
#pragma once

#include <cstdint>
#include <string>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::demobank {

// Creates (or extends) in `db` the tables the SCV statements read; `d6` names
// the first-generation snapshots (kredit_<d6>, debius_<d6>, tabung_<d6>,
// deposito_<d6>). Repeatable.
Status CreateScvCoreTables(database::Executor& db, const std::string& d6);

struct ScvCoreRows {
  int64_t nasabah = 200;
  int64_t tabungan = 300;
  int64_t deposito = 60;
  int64_t kredit = 80;
};

// Fills the core tables for the month ending `d10` (YYYY-MM-DD), both
// generations at once: every 9th customer is a company, every 5th savings
// account joint (three owners), every 7th blocked, every 4th deposit rolled
// over, every deposit accruing interest, every 10th loan written off. Customers
// SC0000001 …, savings ST…, deposits SD…, loans SK…. Repeatable: replaces
// only its own rows.
Status FillScvCoreBank(database::Executor& db, const std::string& d10, const ScvCoreRows& rows = {});

}  // namespace tarvik::demobank
