#include "internal/service/obox/worker_loans.h"

#include <algorithm>
#include <string>

#include "internal/service/obox/worker_values.h"

namespace tarvik::service::obox {

void EachLoanTransaction(database::Executor& db, std::string_view main_name, const std::vector<LoanCuts>& loans,
                         const std::string& select, const std::string& tail, bool in_kredit,
                         const std::function<void(const database::Row&)>& each) {
  if (loans.empty()) return;
  const size_t cuts = loans.front().cuts.size();
  constexpr size_t kChunk = 2000;
  for (size_t at = 0; at < loans.size(); at += kChunk) {
    const size_t n = std::min(kChunk, loans.size() - at);
    std::vector<database::Param> args;
    std::string sql = "SELECT " + select +
                      " FROM (SELECT kretrans.no_rekening, kretrans.tgl_trans, kretrans.my_kode_trans, "
                      "kretrans.kode_trans, kretrans.pokok, kretrans.keterangan";
    // Each loan's own dates ride on its rows; compared as the column's dates, as a bound text is.
    for (size_t c = 0; c < cuts; ++c) {
      bool shared = true;
      for (size_t i = 1; i < n && shared; ++i) shared = loans[at + i].cuts.at(c) == loans[at].cuts.at(c);
      if (shared) {
        sql += ", ? AS cut" + std::to_string(c);
        args.emplace_back(loans[at].cuts.at(c));
        continue;
      }
      sql += ", CASE kretrans.no_rekening";
      for (size_t i = 0; i < n; ++i) {
        sql += " WHEN ? THEN ?";
        args.emplace_back(loans[at + i].no_rekening);
        args.emplace_back(loans[at + i].cuts.at(c));
      }
      sql += " END AS cut" + std::to_string(c);
    }
    sql += " FROM " + database::Qualified(main_name, "kretrans") + " kretrans";
    if (in_kredit)
      sql +=
          " JOIN " + database::Qualified(main_name, "kredit") + " kredit ON kretrans.no_rekening = kredit.no_rekening";
    sql += " WHERE kretrans.no_rekening IN (";
    sql += database::Placeholders(n);
    for (size_t i = 0; i < n; ++i) args.emplace_back(loans[at + i].no_rekening);
    sql += ")) t " + tail;
    // A failed read is counted by the job's connection: the job ends "error" and its
    // work copy is dropped, so nothing computed from a short read is kept.
    (void)db.QueryEachV(sql, args, [&](const database::Row& r) {
      each(r);
      return true;
    });
  }
}

std::unordered_map<std::string, database::Row> LoanFigures(database::Executor& db, std::string_view main_name,
                                                           const std::vector<LoanCuts>& loans,
                                                           const std::string& select, const std::string& where,
                                                           bool in_kredit) {
  std::unordered_map<std::string, database::Row> out;
  EachLoanTransaction(db, main_name, loans, select,
                      (where.empty() ? "" : "WHERE " + where + " ") + "GROUP BY t.no_rekening", in_kredit,
                      [&](const database::Row& r) { out.emplace(CollationKey(StrVal(r[0])), r); });
  return out;
}

std::string NamedFigures(const NamedList& figures) {
  std::string s = "t.no_rekening";
  for (const auto& [name, expr] : figures) s += ", " + expr + " AS " + database::Quote(name);
  return s;
}

std::string OutstandingPrincipal(std::optional<Upto> disbursed, Upto repaid) {
  auto counted = [](int kind, std::optional<Upto> upto) {
    std::string when = "FLOOR(t.my_kode_trans/100) = " + std::to_string(kind);
    if (upto) when += std::string(" AND t.tgl_trans ") + (upto->including ? "<=" : "<") + " t.cut" + std::to_string(upto->cut);
    return "SUM(CASE WHEN " + when + " THEN t.pokok ELSE 0 END)";
  };
  return counted(1, disbursed) + " - " + counted(3, repaid);
}

std::map<std::string, std::vector<std::string>> LoansOfCustomers(database::Executor& db, std::string_view main_name,
                                                                 const std::vector<std::string>& cifs,
                                                                 const std::string& realised_by) {
  std::map<std::string, std::vector<std::string>> out;
  const std::string nasabah = database::Qualified(main_name, "nasabah");
  std::unordered_map<std::string, std::vector<std::string>> cifs_of_customer;
  std::vector<std::string> customers;
  std::vector<std::string> asked;
  std::unordered_map<std::string, std::vector<std::string>> by_key;  // how the core sees a number -> the numbers
  for (const auto& cif : cifs) {
    if (out.count(cif)) continue;
    out[cif];
    asked.push_back(cif);
    by_key[CollationKey(cif)].push_back(cif);
  }
  // The customers of all the numbers in a few reads: one by the key (indexed)
  // and one by no_cif_slik (indexed or one pass), never a pass per number.
  auto found = [&](const std::string& id, const std::string& matched) {
    auto it = by_key.find(CollationKey(matched));
    if (it == by_key.end()) return;
    auto& list = cifs_of_customer[CollationKey(id)];
    if (list.empty()) customers.push_back(id);
    for (const auto& cif : it->second)
      if (std::find(list.begin(), list.end(), cif) == list.end()) list.push_back(cif);
  };
  constexpr size_t kAsked = 500;
  for (size_t at = 0; at < asked.size(); at += kAsked) {
    const size_t n = std::min(kAsked, asked.size() - at);
    std::string marks;
    std::vector<database::Param> args;
    marks += database::Placeholders(n);
    for (int twice = 0; twice < 2; ++twice)
      for (size_t i = 0; i < n; ++i) args.emplace_back(asked[at + i]);
    // A failed read is counted by the job's connection: the job ends "error" and its
    // work copy is dropped, so nothing computed from a short read is kept.
    (void)db.QueryEachV("SELECT nasabah_id, nasabah_id FROM " + nasabah + " WHERE nasabah_id IN (" + marks +
                            ") UNION ALL SELECT nasabah_id, no_cif_slik FROM " + nasabah + " WHERE no_cif_slik IN (" +
                            marks + ")",
                        args, [&](const database::Row& r) {
                          found(StrVal(r[0]), StrVal(r[1]));
                          return true;
                        });
  }
  constexpr size_t kChunk = 500;
  for (size_t at = 0; at < customers.size(); at += kChunk) {
    const size_t n = std::min(kChunk, customers.size() - at);
    std::string sql =
        "SELECT nasabah_id, no_rekening FROM " + database::Qualified(main_name, "kredit") + " WHERE nasabah_id IN (";
    std::vector<database::Param> args;
    sql += database::Placeholders(n);
    for (size_t i = 0; i < n; ++i) args.emplace_back(customers[at + i]);
    sql += ")";
    if (!realised_by.empty()) {
      sql += " AND tgl_realisasi <= ?";
      args.emplace_back(realised_by);
    }
    // A failed read is counted by the job's connection: the job ends "error" and its
    // work copy is dropped, so nothing computed from a short read is kept.
    (void)db.QueryEachV(sql, args, [&](const database::Row& r) {
      auto it = cifs_of_customer.find(CollationKey(StrVal(r[0])));
      if (it != cifs_of_customer.end())
        for (const auto& cif : it->second) out[cif].push_back(StrVal(r[1]));
      return true;
    });
  }
  for (auto& [cif, loans] : out) {
    std::sort(loans.begin(), loans.end());
    loans.erase(std::unique(loans.begin(), loans.end()), loans.end());
  }
  return out;
}

}  // namespace tarvik::service::obox
