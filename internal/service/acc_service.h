// Ledger balances: the closing balance of every general-ledger account per office
// and for the whole bank on one date, loaded with one statement and answered from
// memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pkg/errors/error.h"

namespace tarvik::config {
class Manager;
}
namespace tarvik::database {
class DBPool;
}

namespace tarvik::service {

class SysParamService;

using SaldoMap = std::unordered_map<std::string, double>;

// One account of a mapping's account list: "1101; -1102" adds 1101 and
// subtracts 1102.
struct AccountTerm {
  std::string kode;
  bool minus = false;
};

// The terms of a ";"-separated account list: blanks around codes and after a
// minus sign trimmed, empty pieces skipped. Every mapping's list is read here.
std::vector<AccountTerm> AccountTerms(std::string_view list);

// The balances of one date. Immutable once loaded, so any number of threads may
// read it without a lock; a job keeps its snapshot for its whole run and never
// sees another date's figures, whatever other jobs load meanwhile.
//
// Keys: "<office>_<kode_perk>" per office, "000_<kode_perk>" for the whole bank
// and "_<kode_perk>" for the sum over all rows. Office codes are the regulator
// branch codes (sandi_cabang) for the ledger-history and snapshot-table sources
// and the internal office codes (kode_kantor) for the journal source; a row
// without an office counts under "000" once.
class SaldoSnapshot {
 public:
  SaldoSnapshot(std::string tanggal, SaldoMap saldo);

  // The date key the balances belong to (YYYY-MM-DD for eight-digit dates).
  const std::string& Tanggal() const { return tanggal_; }
  bool Empty() const { return saldo_.empty(); }
  const SaldoMap& Map() const { return saldo_; }

  // The balance of the account at the office ("000" when empty); an office
  // without a balance of that account gets the whole bank's; an account that no
  // office has gives 0. Codes match exactly.
  double GetSaldo(std::string_view kode_perk, std::string_view kode_kantor) const;

 private:
  std::string tanggal_;
  SaldoMap saldo_;
};

using SaldoSnapshotPtr = std::shared_ptr<const SaldoSnapshot>;

// Safe for concurrent use. The source of a load is chosen by two system
// parameters, read at each load: LBI_VARIAN_PQA "PQA Gen 2" (any case, trimmed)
// reads acc_history of the date; else LBI_METODE_PERHITUNGAN "RE Gabung" or
// "RE Folder" reads the daily snapshot table acc_YYMMDD in the main database or in
// the snapshot database <main>_re (bpr_db_re without a main name); else the journal
// is summed up to and including the date.
//
// A loaded date is shared by every caller that asks for it while any of them
// still holds it, and the most recently loaded date is kept. Loads of the same
// date run once; loads of different dates run side by side. An empty result is
// never kept, so the next request for that date loads again.
//
// Locks: the service's own lock guards only its bookkeeping and is never held
// while a load reads the system parameters or runs its statement, so it is never
// held together with the parameter service's lock.
class AccService {
 public:
  AccService(std::shared_ptr<config::Manager> cfg, std::shared_ptr<database::DBPool> pool,
             std::shared_ptr<SysParamService> params);

  // The balances of the date, loading them when no caller holds them. On a failed
  // load (statement error, no main database) the error is logged and returned.
  // A snapshot-table source with fewer than eight digits in the date gives an
  // empty snapshot without running anything.
  Result<SaldoSnapshotPtr> Load(std::string_view tanggal);

  // Makes the balances of the date the service's current ones; the error of Load.
  Status PreloadSaldo(std::string_view tanggal);

  // The balance of the account at the office on the date (see SaldoSnapshot),
  // loading the date when needed. Never fails: a failed load answers 0.
  double GetSaldo(std::string_view kode_perk, std::string_view tanggal, std::string_view kode_kantor);

  // A copy of the current balances (the date most recently loaded), whatever date
  // that is; loads nothing. Prefer Load, whose snapshot names its date.
  SaldoMap GetSaldoMap();

  // The sum of the whole-bank balances of the ";"-separated codes on the date.

  // The account's movement in the month of the period (YYYYMM) over transactions
  // that also touch a cash account (101…), at the office (all with "" or "*"):
  // debit side "D" gives debits minus credits, "K" credits minus debits, else 0.
  // Failures answer 0.
  double GetSaldoKas(std::string_view kode_perk, std::string_view periode, std::string_view kode_kantor);

  // The account's movement in the closing journal (CLS) of the date at the office
  // (all with "" or "*"): revenue accounts give their debits, accounts 3… debits
  // minus credits, others their credits. Failures answer 0.
  double GetSaldoCLS(std::string_view kode_perk, std::string_view tanggal, std::string_view kode_kantor);

 private:
  struct Loading;
  Result<SaldoSnapshotPtr> Read(const std::string& key, std::string_view tanggal);

  std::shared_ptr<config::Manager> cfg_;
  std::shared_ptr<database::DBPool> pool_;
  std::shared_ptr<SysParamService> params_;

  std::mutex mu_;
  SaldoSnapshotPtr current_;
  uint64_t current_gen_ = 0;  // the databases' generation current_ was read in
  std::unordered_map<std::string, std::weak_ptr<const SaldoSnapshot>> shared_;
  std::unordered_map<std::string, std::shared_ptr<Loading>> loading_;
};

// The date key: the text's digits as YYYY-MM-DD when there are exactly eight,
// else the text unchanged.
std::string SaldoDateKey(std::string_view tanggal);

}  // namespace tarvik::service
