// The loans' transactions read for many loans at once, and the loans of
// many customers.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pkg/database/database.h"

namespace tarvik::service::obox {

// The loans of each customer number (a customer's nasabah_id or no_cif_slik),
// realised by `realised_by` unless it is empty, each list sorted and without
// repeats. The customers of all the numbers are found in one read (by key and
// by no_cif_slik) and their loans in another, so no statement runs per number
// or ORs over a join.
std::map<std::string, std::vector<std::string>> LoansOfCustomers(database::Executor& db, std::string_view main_name,
                                                                 const std::vector<std::string>& cifs,
                                                                 const std::string& realised_by);

// A loan and its own dates, seen by a grouped read as t.cut0, t.cut1, ...
struct LoanCuts {
  std::string no_rekening;
  std::vector<std::string> cuts;
};

// The transactions of many loans in one read of kretrans per 2,000 loans, so
// the time does not hang on a per-account index: `select` reads the derived
// table t (no_rekening, tgl_trans, my_kode_trans, kode_trans, pokok,
// keterangan, cut0, ...) and `tail` follows "FROM (...) t" (a WHERE and a
// GROUP BY t.no_rekening). With `in_kredit` only the loans found in kredit
// count. Every loan carries as many cuts as the first.
void EachLoanTransaction(database::Executor& db, std::string_view main_name, const std::vector<LoanCuts>& loans,
                         const std::string& select, const std::string& tail, bool in_kredit,
                         const std::function<void(const database::Row&)>& each);

// The grouped figures of `select` (its first column t.no_rekening) per loan,
// keyed by CollationKey; a loan without rows is absent. The sums stay in SQL.
std::unordered_map<std::string, database::Row> LoanFigures(database::Executor& db, std::string_view main_name,
                                                           const std::vector<LoanCuts>& loans,
                                                           const std::string& select, const std::string& where,
                                                           bool in_kredit);

// The figures of a LoanFigures select, each under its name and read by it:
// "t.no_rekening, <expr> AS `<name>`, ...".
using NamedList = std::vector<std::pair<std::string_view, std::string>>;
std::string NamedFigures(const NamedList& figures);

// The balances before and after the change a credit form reports.
inline constexpr std::string_view kBakiSebelum = "baki_debet_sebelum";
inline constexpr std::string_view kBakiSesudah = "baki_debet_sesudah";
inline constexpr std::string_view kTambahTerakhir = "tambah_terakhir";  // last top-up day

// The transactions of a grouped read up to a loan's cut t.cut<cut>: those
// before it, or those up to and including it.
struct Upto {
  int cut = 0;
  bool including = false;
};
// A loan's outstanding principal on a day, as an expression of a grouped read
// of the loans' transactions (EachLoanTransaction's t): its disbursements
// (1xx) less its repayments (3xx), each counted up to its own cut; without a
// cut for the disbursements every one counts. Each form states which rule it
// follows at its call.
std::string OutstandingPrincipal(std::optional<Upto> disbursed, Upto repaid);

}  // namespace tarvik::service::obox
