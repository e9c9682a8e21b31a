/*
 * Turns a customer's financial statement, stored in one of several column layouts, into the values
 * of a K01 record. Each layout is a KeuanganForm whose source list follows K01Columns() entry by
 * entry; ProbeKeuangan compares the table's real columns with the forms and picks one for the bulk
 * load and one for reads per customer. KeuanganSelect then builds the statement from the chosen
 * form, and KeuanganValues converts each of its rows purely by position. The order of K01Columns()
 * is thus the contract between the three steps: a row from any other statement would put values
 * under the wrong columns.
 */
#include "internal/service/slik/keuangan_source.h"

#include <algorithm>
#include <map>
#include <set>

#include "internal/service/report/period.h"
#include "internal/service/slik/function_slik.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"
#include "pkg/utils/date.h"
#include "pkg/utils/value.h"
#include "pkg/database/table_names.h"

namespace tarvik::service::slik {
namespace {

// A form from its K01-column -> source-column pairs; `extra` are columns its
// statement reads besides those (and nasabah_id).
KeuanganForm Make(std::string name, const std::map<std::string, std::string>& to_source,
                  const std::vector<std::string>& extra = {}) {
  // Walks K01Columns() rather than the map, so `source` has exactly one entry per K01 column, in
  // that order, with an empty string where the map has none. A map key that K01Columns() does not
  // list is dropped silently: it is neither selected nor required.
  KeuanganForm f;
  f.name = std::move(name);
  f.required = {"nasabah_id"};
  f.required.insert(f.required.end(), extra.begin(), extra.end());
  for (const auto& k : K01Columns()) {
    auto it = to_source.find(k);
    f.source.push_back(it == to_source.end() ? std::string() : it->second);
    if (it != to_source.end()) f.required.push_back(it->second);
  }
  return f;
}

// False for an empty text. Only ASCII 0-9 count, so a sign, a point or a space inside makes it
// false.
bool AllDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// The statement's date: a date value as is; YYYYMM as the month's last day;
// YYYYMMDD and other readable texts as that day; anything else left for the
// writer, which nulls a text its date column cannot hold.
std::string StatementDate(const database::Value& v) {
  using T = database::Value::Type;
  if (v.IsNull()) return "";
  // Ten characters are the date part: "2024-03-31 00:00:00" gives "2024-03-31".
  if (v.type() == T::Date || v.type() == T::DateTime) return v.Text().substr(0, 10);
  std::string t = text::Trim(v.Text());
  // A zero date held as text, such as "0000-00-00", counts as no date, like null and blank text.
  if (t.empty() || t.starts_with("0000")) return "";
  // Tested before the general parser so that six digits are read as year and month: "202402"
  // becomes 2024-02-29. Six digits that Period::Month rejects are returned unchanged and never
  // reach that parser.
  if (t.size() == 6 && AllDigits(t)) {
    if (auto e = report::Period::Month(t)) return e->iso;
    return t;
  }
  if (auto d = utils::ParseFlexibleDate(t)) return d->DateText();
  return t;
}

}  // namespace

// Built once, on the first call, and kept for the life of the process, so callers may hold its
// address. The map has no entry for piutang_bukan_usaha, which KeuanganCustomerForm takes from
// piutang_pembiayaan.
const KeuanganForm& KeuanganLoadForm() {
  static const KeuanganForm f = Make("aset/kas/tgl_laporan", {{"posisi_laporan_keuangan", "tgl_laporan"},
                                                              {"aset", "aset"},
                                                              {"aset_lancar", "aset_lancar"},
                                                              {"kas_dan_setara_kas", "kas"},
                                                              {"piutang_usaha", "piutang_lancar"},
                                                              {"investasi_keuangan_lancar", "investasi_lancar"},
                                                              {"aset_tidak_lancar", "aset_tidak_lancar"},
                                                              {"liabilitas", "liabilitas"},
                                                              {"liabilitas_jangka_pendek", "liabilitas_jnk_pendek"},
                                                              {"pinjaman_jangka_pendek", "pinjaman_jnk_pendek"},
                                                              {"utang_usaha", "utang_jnk_pendek"},
                                                              {"liabilitas_jangka_panjang", "liabilitas_jnk_panjang"},
                                                              {"pinjaman_jangka_panjang", "pinjaman_jnk_panjang"},
                                                              {"ekuitas", "ekuitas"},
                                                              {"pendapatan_usaha", "pendapatan_operasional"},
                                                              {"beban_pokok_pendapatan", "beban_operasional"},
                                                              {"laba_rugi_sebelum_pajak", "laba_rugi_sebelum_pajak"},
                                                              {"laba_rugi_tahun_berjalan", "laba_rugi_tahun_berjalan"},
                                                              {"kode_kantor_cabang", "kode_kantor"}});
  return f;
}

// `cif` is passed as an extra: it is required of the table, yet KeuanganSelect does not select it,
// because it fills no K01 column.
const KeuanganForm& KeuanganCustomerForm() {
  static const KeuanganForm f = Make("cif/kas_dan_setara_kas/periode_laporan",
                                     {{"posisi_laporan_keuangan", "periode_laporan"},
                                      {"aset", "aset"},
                                      {"aset_lancar", "aset_lancar"},
                                      {"kas_dan_setara_kas", "kas_dan_setara_kas"},
                                      {"piutang_usaha", "piutang_usaha"},
                                      {"investasi_keuangan_lancar", "investasi_jangka_pendek"},
                                      {"aset_tidak_lancar", "aset_tidak_lancar"},
                                      {"piutang_bukan_usaha", "piutang_pembiayaan"},
                                      {"liabilitas", "liabilitas"},
                                      {"liabilitas_jangka_pendek", "liabilitas_jangka_pendek"},
                                      {"pinjaman_jangka_pendek", "pinjaman_jangka_pendek"},
                                      {"utang_usaha", "utang_usaha"},
                                      {"liabilitas_jangka_panjang", "liabilitas_jangka_panjang"},
                                      {"pinjaman_jangka_panjang", "pinjaman_jangka_panjang"},
                                      {"ekuitas", "ekuitas"},
                                      {"pendapatan_usaha", "pendapatan_operasional"},
                                      {"beban_pokok_pendapatan", "beban_operasional"},
                                      {"laba_rugi_sebelum_pajak", "laba_rugi_sebelum_pajak"},
                                      {"laba_rugi_tahun_berjalan", "laba_rugi_bersih"},
                                      {"kode_kantor_cabang", "kode_kantor"}},
                                     {"cif"});
  return f;
}

// Maps each K01 column to itself, so this form fits only a table that has every one of them
// besides nasabah_id.
const KeuanganForm& KeuanganTemplateForm() {
  static const KeuanganForm f = [] {
    std::map<std::string, std::string> same;
    for (const auto& k : K01Columns()) same[k] = k;
    return Make("template K01", same);
  }();
  return f;
}

// A missing table is a success with `table` false; a table that fits no form is a success with
// `table` true and both pointers null, which the caller must tell apart.
Result<KeuanganForms> ProbeKeuangan(database::Executor& db, const std::string& utama) {
  auto rows =
      db.Query("SELECT COLUMN_NAME AS c FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
               utama, database::TableName(utama, "slik_keuangan"));
  if (!rows) return Fail(rows.error());
  std::set<std::string> have;
  // Lowercased because the forms spell their columns in lower case and the set lookup is exact.
  for (const auto& r : *rows) have.insert(text::ToLower(r["c"].Text()));
  KeuanganForms out;
  out.table = !have.empty();
  if (!out.table) {
    // A view the server cannot open shows no columns: it exists and cannot be read.
    auto t = db.QueryRow("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
                         utama, database::TableName(utama, "slik_keuangan"));
    if (!t) return Fail(t.error());
    if (*t && (**t)[0].AsInt() > 0)
      return Fail(fmt::Sprintf("tabel %s.slik_keuangan ada tetapi kolomnya tidak terbaca", utama));
  }
  // Extra columns in the table do not matter; one missing required column rules the form out.
  auto holds = [&](const KeuanganForm& f) {
    return std::all_of(f.required.begin(), f.required.end(), [&](const std::string& c) { return have.count(c) > 0; });
  };
  // The first form that fits wins, so the order of each list is the preference. Both forms tried
  // here are tried again for reads per customer, so whenever `load` is set `per_customer` is set
  // too. The reverse does not hold: a table that fits only the customer form leaves `load` null.
  for (const KeuanganForm* f : {&KeuanganLoadForm(), &KeuanganTemplateForm()})
    if (!out.load && holds(*f)) out.load = f;
  for (const KeuanganForm* f : {&KeuanganCustomerForm(), &KeuanganTemplateForm(), &KeuanganLoadForm()})
    if (!out.per_customer && holds(*f)) out.per_customer = f;
  return out;
}

std::string KeuanganSelect(const KeuanganForm& form, const std::string& utama) {
  std::string cols;
  // An absent column is selected as NULL instead of being skipped, which keeps every later column
  // at its place. The statement ends at the table name, so a condition can be appended.
  for (const auto& s : form.source) cols += ", " + (s.empty() ? std::string("NULL") : database::Quote(s));
  return "SELECT COALESCE(nasabah_id, '') AS nasabah_id" + cols + " FROM " +
         database::Qualified(utama, "slik_keuangan");
}

std::vector<database::Param> KeuanganValues(const database::Row& row) {
  std::vector<database::Param> out;
  const auto& cols = K01Columns();
  out.reserve(cols.size());
  for (size_t i = 0; i < cols.size(); ++i) {
    // Position 0 is nasabah_id, so K01 column i is at i + 1: the first K01 column is read from
    // row[1]. The row needs one more column than K01Columns() has.
    const auto& v = row[i + 1];
    // The conversion is chosen by the K01 name, not the source name, so one test covers
    // tgl_laporan, periode_laporan and the template's own column. A new K01 column that is not an
    // amount needs a branch here, or it is turned into a number.
    if (cols[i] == "posisi_laporan_keuangan") {
      out.emplace_back(StatementDate(v));
    } else if (cols[i] == "kode_kantor_cabang") {
      out.emplace_back(utils::ToString(v));
    } else {
      out.emplace_back(utils::ToFloat64(v));  // a column the form lacks reads NULL: 0
    }
  }
  return out;
}

// The column lists in this text are written by hand, not taken from the forms; a change to a
// form's map has to be repeated here.
std::string KeuanganUnknownMessage(const std::string& utama) {
  return fmt::Sprintf(
      "tabel %s.slik_keuangan tidak memuat kolom laporan keuangan yang dikenali untuk K01 (salah satu bentuk: "
      "nasabah_id, aset, kas, piutang_lancar, …, tgl_laporan, kode_kantor; atau nasabah_id, cif, aset, "
      "kas_dan_setara_kas, piutang_usaha, …, laba_rugi_bersih, periode_laporan, kode_kantor; atau nasabah_id dengan "
      "kolom template slik_k01)",
      utama);
}

}  // namespace tarvik::service::slik
