// The per-run lookups of the loan forms (Form 06 and Form 06.1): per office the
// accrual, restructuring, interest-receivable, transaction and collateral
// summaries of the core-banking journals, and for the whole bank the debtor
// groups, the individual-impairment flags and the binding percentages. Each is
// an aggregate over a whole journal, so it is read once per run for every
// office at once (a read per office scanned the whole journal each time) and
// shared by every office-and-product task of the run.
#pragma once

#include "internal/service/lapbul/detail_form_helper.h"
#include "internal/service/lapbul/packed_rows.h"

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
// One dictionary per office, by CollationKey of its sandi_cabang.
template <class M>
using ByOffice = std::unordered_map<std::string, Shared<M>>;

// Safe for concurrent use by the tasks of a run. A hit takes only the read lock;
// a miss loads under the write lock, so every entry is loaded once per run even
// when several tasks miss at once (and one load runs at a time). A per-office
// getter loads every office's dictionaries at its first call; an office the
// journal does not name gets an empty one. Returned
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
  template <class M, class Load>
  Shared<M> RunWide(Shared<M>& slot, Load load);
  // Maps is a ByOffice<M>: the office's Shared<M>, every office loaded at once.
  template <class Maps, class Load>
  typename Maps::mapped_type ForOffice(Shared<Maps>& slot, const std::string& office, Load load);

  std::shared_mutex mu_;
  Shared<KelompokMap> kelompokMap_;
  Shared<CkpnDetailMap> ckpnDetailMap_;
  Shared<PersenAgunanMap> persenAgunan_;
  Shared<ByOffice<AccrualMap>> accrualMap_;
  Shared<ByOffice<RestrukMap>> restrukMap_;
  Shared<ByOffice<PyadMap>> pyadMap_;
  Shared<ByOffice<KretransMap>> kretransMap_;
  Shared<ByOffice<AgunanMap>> agunanMap_;
  DetailRunCache setup_;
};

// The loaders; each returns the finished dictionaries, empty when its statement
// fails. `main` is the core-banking database; tanggal is YYYY-MM-DD. The
// per-office ones read every office in one statement, each office's accounts
// summed as a read of that office alone sums them.
ByOffice<AccrualMap> LoadAccrualMaps06(database::Executor& db, const std::string& main, const std::string& tanggal);
ByOffice<RestrukMap> LoadRestrukMaps06(database::Executor& db, const std::string& main, const std::string& varian,
                                       const std::string& tanggal);
ByOffice<PyadMap> LoadPyadMaps06(database::Executor& db, const std::string& main, const std::string& varian,
                                 const std::string& tanggal);
ByOffice<KretransMap> LoadKretransSummaryMaps06(database::Executor& db, const std::string& main,
                                                const std::string& tanggal);
// The dictionary of one office; an empty one when the office has none.
template <class M>
Shared<M> OfficeMap(const ByOffice<M>& maps, std::string_view office) {
  static const Shared<M> none = std::make_shared<const M>();
  auto it = maps.find(CollationKey(office));
  return it != maps.end() ? it->second : none;
}
// kre_kode_kelompok_debitur (code -> description), else kre_kode_kelompok
// (code -> sandi_ojk) when the first is empty or unreadable.
KelompokMap LoadKelompokDebiturMap06(database::Executor& db, const std::string& main);
// ckpn_detail of `<main>_ckpn`, else `pqa_ckpn` (both at the date), else of the
// core database over every period.
CkpnDetailMap LoadCkpnDetailMap06(database::Executor& db, const std::string& main, const std::string& tanggal);
// Code "k" always 0 percent.
PersenAgunanMap LoadPersenAgunanMap(database::Executor& db, const std::string& main);
// Each office's pledges, per loan in key order.
ByOffice<AgunanMap> LoadAgunanMaps061(database::Executor& db, const std::string& main);

}  // namespace tarvik::service::lapbul
