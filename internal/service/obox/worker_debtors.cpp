/*
 * Gathers what a credit form needs of its debtors from the core bank and shapes it into form
 * values. The lookups are read in bulk: OfficeCodes and LoadKelompokDebitur hold whole tables in
 * memory, and AgunanSource::Read fetches the collateral rows that ClassifyAgunan turns into a code
 * and a value. For a candidate row, ReadDebtorTexts settles the customer and account texts, and
 * DebtorRow sets them on a new form row with the branch code. AddCifCounts updates the target
 * table itself, so it reaches only rows already written there.
 */
#include "internal/service/obox/worker_debtors.h"

#include <algorithm>
#include <functional>
#include <string>

#include "internal/service/obox/worker_values.h"
#include "pkg/database/column_probe.h"
#include "pkg/text/text.h"

namespace tarvik::service::obox {

OfficeCodes::OfficeCodes(database::Executor& db, std::string_view main_name) {
  // A failed read is counted by the job's connection: the job ends "error" and its
  // work copy is dropped, so nothing computed from a short read is kept.
  (void)db.QueryEach("SELECT kode_kantor, sandi_cabang FROM " + database::Qualified(main_name, "app_kode_kantor"),
                     [&](const database::Row& r) {
                       if (r[0].IsNull()) return true;
                       // try_emplace leaves an existing entry alone, which makes the first row of
                       // a repeated office win. A NULL branch code is stored as empty, and Of
                       // treats that as missing.
                       sandi_.try_emplace(CollationKey(r[0].Text()), r[1].IsNull() ? "" : text::Trim(r[1].Text()));
                       return true;
                     });
}

std::string OfficeCodes::Of(std::string_view kode_kantor) const {
  if (text::Trim(kode_kantor).empty()) return "000";
  if (auto it = sandi_.find(CollationKey(kode_kantor)); it != sandi_.end() && !it->second.empty()) return it->second;
  return std::string(kode_kantor);
}

// Both statements list account, kind, binding, code and value in that order, because
// ClassifyAgunan reads the row by position.
AgunanSource::AgunanSource(database::Executor& db, std::string_view s, std::string_view varian,
                           std::string_view versi_agunan) {
  std::string nilai = database::ColumnExists(db, s, "kre_agunan", "slik_nilai_agunan_wajar")
                          ? "b.slik_nilai_agunan_wajar"
                      : database::ColumnExists(db, s, "kre_agunan", "nilai_njop_detail")
                          ? "b.nilai_njop_detail AS slik_nilai_agunan_wajar"
                          : "0 AS slik_nilai_agunan_wajar";
  std::string kode = database::ColumnExists(db, s, "kre_kode_ikatan_hukum_agunan", "sandi_ojk")
                         ? "c.sandi_ojk"
                         : "c.kode_ikatan_hukum AS sandi_ojk";
  std::string cols = "b.jenis_agunan_detail, b.ikatan_agunan_detail, " + kode + ", " + nilai;
  relasi_ = text::EqualFold(varian, "PQA Gen 2") || text::EqualFold(versi_agunan, "Dengan Transaksi");
  // The relation path needs a match in the binding table: collateral with an unlisted binding
  // yields no row. The other path's LEFT JOIN keeps it with a NULL code, which ClassifyAgunan
  // reads as empty. Both texts stop inside an open IN list that Read fills and closes.
  if (relasi_)
    head_ = "SELECT a.no_rekening, " + cols + " FROM " + database::Qualified(s, "kre_agunan_relasi") +
            " a INNER JOIN " + database::Qualified(s, "kre_agunan") + " b ON a.agunan_id = b.agunan_id INNER JOIN " +
            database::Qualified(s, "kre_kode_ikatan_hukum_agunan") +
            " c ON b.ikatan_agunan_detail = c.kode_ikatan_hukum WHERE a.primer = 1 AND a.no_rekening IN (";
  else
    head_ = "SELECT k.no_rekening, " + cols + " FROM " + database::Qualified(s, "kredit") + " k JOIN " +
            database::Qualified(s, "kre_agunan") + " b ON b.agunan_id = k.agunan_id1 LEFT JOIN " +
            database::Qualified(s, "kre_kode_ikatan_hukum_agunan") +
            " c ON b.ikatan_agunan_detail = c.kode_ikatan_hukum WHERE k.no_rekening IN (";
}

std::unordered_map<std::string, database::Row> AgunanSource::Read(database::Executor& db,
                                                                  const std::vector<std::string>& accounts) const {
  std::unordered_map<std::string, database::Row> out;
  constexpr size_t kChunk = 2000;
  // 4,500 accounts make reads of 2,000, 2,000 and 500. With no accounts the loop does not run, so
  // an empty IN () is never sent.
  for (size_t at = 0; at < accounts.size(); at += kChunk) {
    const size_t n = std::min(kChunk, accounts.size() - at);
    std::string sql = head_;
    std::vector<database::Param> args;
    sql += database::Placeholders(n);
    for (size_t i = 0; i < n; ++i) args.emplace_back(accounts[at + i]);
    sql += ")";
    // A failed read is counted by the job's connection: the job ends "error" and its
    // work copy is dropped, so nothing computed from a short read is kept.
    (void)db.QueryEachV(sql, args, [&](const database::Row& r) {
      if (!r[0].IsNull()) out.try_emplace(CollationKey(r[0].Text()), r);
      return true;
    });
  }
  return out;
}

Agunan ClassifyAgunan(const database::Row* row, double jaminan, bool nilai_dari_slik, bool jenis5_tanpa_ikatan_213) {
  Agunan out;
  if (!row) {
    out.nilai = RoundHalfAway(jaminan);
    return out;
  }
  // The account first, then kind, binding, code and value.
  auto r = [&](size_t i) -> const database::Value& { return (*row)[i + 1]; };
  std::string kind(text::Trim(StrVal(r(0))));
  std::string binding = text::ToLower(text::Trim(StrVal(r(1))));
  std::string kode = r(2).IsNull() ? "" : StrVal(r(2));
  // Only the one-character kinds 5, 6, 8 and 9 are reclassified; any other kind keeps the code the
  // row brought.
  if (kind.size() == 1) {
    char k = kind[0];
    bool hkz = binding == "h" || binding == "k" || binding == "z" || binding.empty();
    if (k == '5') {
      if (binding == "h")
        kode = "212";
      else if (binding == "k")
        kode = "213";
      else if (binding == "z" || binding.empty())
        kode = "299";
      // Runs after the chain to override its 299 for "z" alone: with the flag set, kind 5 and
      // binding "Z" give 213, while a blank binding stays 299.
      if (binding == "z" && jenis5_tanpa_ikatan_213) kode = "213";
    } else if (k == '6') {
      // Kind 6 never keeps the row's code: bindings not listed here end at 205, as h, k, z and
      // blank do.
      if (hkz)
        kode = "205";
      else if (binding == "c")
        kode = "202";
      else if (binding == "e")
        kode = "203";
      else if (binding == "f")
        kode = "204";
      else if (binding == "g")
        kode = "210";
      else
        kode = "205";
    } else if (k == '8') {
      kode = "299";
    } else if (k == '9') {
      if (binding == "h")
        kode = "212";
      else if (binding == "k" || binding == "z" || binding.empty())
        kode = "213";
    }
  }
  out.kode = kode;
  // A NULL SLIK value falls back to jaminan even when nilai_dari_slik is set.
  out.nilai = (nilai_dari_slik && !r(3).IsNull()) ? RoundHalfAway(FloatVal(r(3))) : RoundHalfAway(jaminan);
  return out;
}

std::string KelompokText(const std::string& kode, const std::map<std::string, std::string>& names) {
  // Tested ahead of the names, so a description stored for "9999" is never shown.
  if (kode.empty() || kode == "9999") return "";
  auto it = names.find(kode);
  if (it != names.end() && !it->second.empty()) return it->second;
  return kode;
}

std::map<std::string, std::string> LoadKelompokDebitur(database::Executor& db, std::string_view main_name) {
  std::map<std::string, std::string> out;
  Result<database::Rows> rows;
  {
    // An older core bank may lack the group names: the codes are written as they are.
    database::ExpectFailures names_may_be_missing;
    // The block ends the guard right after this query, so no later statement runs under it.
    rows = db.Query("SELECT kode_kelompok_debitur, deskripsi_kelompok_debitur FROM " +
                    database::Qualified(main_name, "kre_kode_kelompok_debitur"));
  }
  if (!rows) return out;
  for (const auto& r : *rows) {
    std::string k = StrVal(r[0]);
    // A repeated code takes the description read last, the reverse of OfficeCodes.
    if (!k.empty()) out[k] = StrVal(r[1]);
  }
  return out;
}

std::string SukuBungaCara(const std::string& cara, const std::string& type_kolek) {
  if (type_kolek == "004") {
    if (cara == "11") return "12";
    if (cara == "21") return "22";
  }
  return cara;
}

DebtorTexts ReadDebtorTexts(const database::Row& r, const std::map<std::string, std::string>& kelompok) {
  DebtorTexts t;
  std::string cif = StrVal(r["no_cif_slik"]);
  t.no_cif = CleanIDNumber(cif.empty() ? StrVal(r["nasabah_id"]) : cif);
  // Type "1" takes slik_npwp even when it is blank, with no fallback to no_id. The customer and
  // account numbers do fall back to the core's own when the SLIK one is empty.
  t.no_id = CleanIDNumber(StrVal(r["jenis_debitur"]) == "1" ? StrVal(r["slik_npwp"]) : StrVal(r["no_id"]));
  t.kelompok = KelompokText(StrVal(r["kode_kelompok_kredit"]), kelompok);
  std::string rek = StrVal(r["no_rekening_slik"]);
  t.no_rekening = CleanIDNumber(rek.empty() ? StrVal(r["no_rekening"]) : rek);
  return t;
}

FormRow DebtorRow(const FormInsert& insert, const OfficeCodes& offices, const database::Row& r, const DebtorTexts& t) {
  FormRow row = insert.Row();
  // The form's jenis_debitur is filled from bi_gol_debitur; the source's jenis_debitur serves
  // ReadDebtorTexts to pick the ID number. t must come from the same r, or the row mixes two
  // debtors.
  row.Set("flag_detail", "D")
      .Set("sandi_kantor", offices.Of(StrVal(r["kode_kantor"])))
      .Set("nama_debitur", StrVal(r["nama_nasabah"]))
      .Set("no_cif", t.no_cif)
      .Set("no_id", t.no_id)
      .Set("kode_kelompok_kredit", t.kelompok)
      .Set("no_rekening", t.no_rekening)
      .Set("jenis_debitur", StrVal(r["bi_gol_debitur"]));
  return row;
}

void AddCifCounts(database::Executor& db, report::JobWrites& writes, const std::string& target,
                  const std::string& column, const std::vector<std::pair<std::string, int64_t>>& counts) {
  std::vector<const std::pair<std::string, int64_t>*> counted;
  for (const auto& c : counts)
    if (c.second > 0) counted.push_back(&c);
  const std::string col = database::Quote(column);
  constexpr size_t kChunk = 1000;
  for (size_t at = 0; at < counted.size(); at += kChunk) {
    const size_t n = std::min(kChunk, counted.size() - at);
    // Every number's own comparison, summed: numbers the column's collation
    // holds equal each add their count, as their updates one after the other would.
    // The terms added as a balanced tree: a chain of a thousand overruns the
    // server's thread stack.
    std::vector<database::Param> args;
    // Halves the range down to single terms: five split into 2 and 3, and 1,000 nest about ten
    // levels deep. An empty range would recurse without end; the outer loop always passes at least
    // one term.
    std::function<std::string(size_t, size_t)> sum = [&](size_t from, size_t to) -> std::string {
      if (to - from == 1) {
        args.emplace_back(counted[from]->first);
        args.emplace_back(counted[from]->second);
        return "CASE WHEN no_cif = ? THEN ? ELSE 0 END";
      }
      const size_t mid = from + (to - from) / 2;
      // A statement of its own, so the left half's parameters are pushed before the right half's.
      // Within one expression C++ leaves the order of the two calls open, and values could miss
      // their placeholders.
      std::string left = sum(from, mid);
      return "(" + left + " + " + sum(mid, to) + ")";
    };
    // Must run before the IN list is bound, as its placeholders come first in the statement.
    // Numbers x and y with counts 2 and 3 bind as x, 2, y, 3, x, y.
    const std::string terms = sum(at, at + n);
    std::string in;
    in += database::Placeholders(n);
    for (size_t i = 0; i < n; ++i) args.emplace_back(counted[at + i]->first);
    // Without the WHERE, IFNULL would turn the NULL of unmatched rows into 0. A number repeated in
    // a later chunk still adds up, because each statement builds on the column's current value.
    writes.Check("jumlah rekening", db.ExecV("UPDATE " + target + " SET " + col + " = IFNULL(" + col + ", 0) + " +
                                                 terms + " WHERE no_cif IN (" + in + ")",
                                             args));
  }
}

}  // namespace tarvik::service::obox
