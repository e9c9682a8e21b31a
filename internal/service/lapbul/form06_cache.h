// The per-run lookups of the loan forms (Form 06 and Form 06.1): per office the
// accrual, restructuring, interest-receivable, transaction and collateral
// summaries of the core-banking journals, and for the whole bank the debtor
// groups, the individual-impairment flags and the binding percentages. Each is
// an aggregate over a whole journal, so it is read once per office (or run) and
// shared by every office-and-product task of the run.
#pragma once

#include "internal/service/lapbul/detail_form_helper.h"

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/service/report/db_context.h"
#include "pkg/database/database.h"

namespace tarvik::service::lapbul {

struct AccrualData {
  double provisi = 0;  // unamortised provision (provisi + adm_lainnya + adm_lainnya1), whole units
  double biaya = 0;    // unamortised transaction cost, whole units
};

struct RestrukData {
  double cadRestruk = 0;         // restructuring loss reserve, whole units
  double bungaDitangguhkan = 0;  // deferred (Gen 2) or capitalised interest, whole units
};

struct KretransSummary {
  std::string lastRescheduleDate;    // latest transaction of group 6
  int64_t restrukCount = 0;          // group-6 transactions other than "069"
  std::string lastRestrukKodeTrans;  // highest code of groups 6 and 9 other than "069"
  std::string lastTopUpDate;         // latest transaction of groups 6 and 8
  std::string firstAngsuranDate;     // earliest principal instalment after the realisation
};

// One collateral pledge of a loan: column label to text (NULL as empty text).
// The rows of one load share their labels, so an office's pledges cost little
// more than their texts.
class AgunanRow {
 public:
  AgunanRow() = default;
  AgunanRow(std::shared_ptr<const std::vector<std::string>> labels, std::vector<std::string> values)
      : labels_(std::move(labels)), values_(std::move(values)) {}
  AgunanRow(std::initializer_list<std::pair<std::string, std::string>> entries);

  // The text of a label; empty when the row has none.
  const std::string& Get(std::string_view label) const;
  // The text of a label, added empty when missing.
  std::string& operator[](std::string_view label);

 private:
  std::shared_ptr<const std::vector<std::string>> labels_;
  std::vector<std::string> values_;
};

// Dictionaries keyed by the core-banking account (no_rekening as stored).
using AccrualMap = std::unordered_map<std::string, AccrualData>;
using RestrukMap = std::unordered_map<std::string, RestrukData>;
using PyadMap = std::unordered_map<std::string, double>;
using KretransMap = std::unordered_map<std::string, KretransSummary>;
using KelompokMap = std::unordered_map<std::string, std::string>;  // group code -> reported code
using CkpnDetailMap = std::unordered_map<std::string, int64_t>;    // account -> is_individu
using PersenAgunanMap = std::unordered_map<std::string, double>;   // lower-case binding -> percent
using AgunanMap = std::unordered_map<std::string, std::vector<AgunanRow>>;

template <class M>
using Shared = std::shared_ptr<const M>;

// Safe for concurrent use by the tasks of a run. A hit takes only the read lock;
// a miss loads under the write lock, so every entry is loaded once per run even
// when several tasks miss at once (and one load runs at a time). Returned
// dictionaries are never changed afterwards and stay valid after a Reset.
// Getters never fail: a failed load stores (and returns) an empty dictionary.
// The date and variant text are fixed by the first call of a run; every task of
// one run passes the same ones.
class Form06Cache {
 public:
  Form06Cache();

  // Forgets everything; the next lookups load again.
  void Reset();

  Shared<KelompokMap> getKelompokMap(const report::DbContext& ctx);
  Shared<CkpnDetailMap> getCkpnDetailMap(const report::DbContext& ctx, const std::string& tanggal);
  Shared<PersenAgunanMap> getPersenAgunanMap(const report::DbContext& ctx);
  Shared<AccrualMap> getAccrualMap(const report::DbContext& ctx, const std::string& tanggal, const std::string& office);
  Shared<RestrukMap> getRestrukMap(const report::DbContext& ctx, const std::string& varian, const std::string& tanggal,
                                   const std::string& office);
  Shared<PyadMap> getPyadMap(const report::DbContext& ctx, const std::string& varian, const std::string& tanggal,
                             const std::string& office);
  Shared<KretransMap> getKretransMap(const report::DbContext& ctx, const std::string& tanggal,
                                     const std::string& office);
  Shared<AgunanMap> getAgunanMap(const report::DbContext& ctx, const std::string& office);
  // What every task of the run reads alike (its parameters, the bank's
  // columns), under `key`, loaded once per run.
  template <class T>
  Shared<T> RunSetup(const std::string& key, const std::function<T()>& load) {
    return setup_.Get<T>(key, load);
  }

 private:
  template <class M>
  using PerOffice = std::shared_ptr<std::map<std::string, Shared<M>>>;

  template <class M, class Load>
  Shared<M> RunWide(Shared<M>& slot, Load load);
  template <class M, class Load>
  Shared<M> ForOffice(PerOffice<M>& outer, const std::string& office, Load load);

  std::shared_mutex mu_;
  Shared<KelompokMap> kelompokMap_;
  Shared<CkpnDetailMap> ckpnDetailMap_;
  Shared<PersenAgunanMap> persenAgunan_;
  PerOffice<AccrualMap> accrualMap_;
  PerOffice<RestrukMap> restrukMap_;
  PerOffice<PyadMap> pyadMap_;
  PerOffice<KretransMap> kretransMap_;
  PerOffice<AgunanMap> agunanMap_;
  DetailRunCache setup_;
};

// The loaders; each returns the finished dictionary, empty when its statement
// fails. `main` is the core-banking database; tanggal is YYYY-MM-DD.
AccrualMap LoadAccrualMap06(database::Executor& db, const std::string& main, const std::string& tanggal,
                            const std::string& office);
RestrukMap LoadRestrukMap06(database::Executor& db, const std::string& main, const std::string& varian,
                            const std::string& tanggal, const std::string& office);
PyadMap LoadPyadMap06(database::Executor& db, const std::string& main, const std::string& varian,
                      const std::string& tanggal, const std::string& office);
KretransMap LoadKretransSummaryMap06(database::Executor& db, const std::string& main, const std::string& tanggal,
                                     const std::string& office);
// kre_kode_kelompok_debitur (code -> description), else kre_kode_kelompok
// (code -> sandi_ojk) when the first is empty or unreadable.
KelompokMap LoadKelompokDebiturMap06(database::Executor& db, const std::string& main);
// ckpn_detail of `<main>_ckpn`, else `pqa_ckpn` (both at the date), else of the
// core database over every period.
CkpnDetailMap LoadCkpnDetailMap06(database::Executor& db, const std::string& main, const std::string& tanggal);
// Code "k" always 0 percent.
PersenAgunanMap LoadPersenAgunanMap(database::Executor& db, const std::string& main);
AgunanMap LoadAgunanMap061(database::Executor& db, const std::string& main, const std::string& office);

}  // namespace tarvik::service::lapbul
