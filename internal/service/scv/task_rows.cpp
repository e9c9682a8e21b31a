/*
 * Turns rows read from core banking into report rows for customers and obligations, filling gaps
 * with fixed defaults instead of reporting errors. A builder cleans the cells, looks up codes,
 * settles the dates and then sets the columns on a row from NewRow. Customers have two builders
 * with different defaults and rules: one reads NasabahMaps and sets columns through handles found
 * once, the other goes through RefLookup and sets them by name. Both split customers into
 * individuals and entities, and that choice decides which identity columns are filled and which
 * are blanked. The only state kept between calls is the table of column handles.
 */
#include "internal/service/scv/task_rows.h"

#include <algorithm>
#include <charconv>

#include "internal/service/scv/query_generator.h"
#include "internal/service/scv/scv_task.h"
#include "pkg/text/text.h"
#include "pkg/utils/value.h"

namespace tarvik::service::scv {
namespace {

// An unknown key reads as empty text, which lets Or put in the column's default.
std::string At(const CodeMap& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? "" : it->second;
}

std::string At(const KeyCodes& m, std::string_view key) {
  auto code = m.Find(key);
  return code ? std::string(*code) : "";
}

std::string Trimmed(std::string s) { return std::string(text::Trim(s)); }

std::string Or(std::string v, const char* def) { return v.empty() ? def : v; }

// The number written by the digits of text; false when there are none.
bool DigitsNumber(std::string_view s, long long* out) {
  // Digits that overflow long long also give false, and from_chars then leaves *out as the caller
  // set it.
  std::string d = NonDigit(s);
  if (d.empty()) return false;
  auto [p, ec] = std::from_chars(d.data(), d.data() + d.size(), *out);
  return ec == std::errc() && p == d.data() + d.size();
}

// Accepts N and T1 to T7. Lower case fails, so the text has to be upper-cased first.
bool ValidHub(const std::string& c) { return c == "N" || (c.size() == 2 && c[0] == 'T' && c[1] >= '1' && c[1] <= '7'); }

}  // namespace

// Never returns empty text, unlike FormatDateUpdate, so callers can store or compare the result
// without a check of their own.
std::string FormatDateNasabah(std::string_view in) {
  std::string t(text::Trim(in));
  if (t.empty() || t.find("0000") != std::string::npos) return "19700101";
  std::string ymd;
  if (t.find('-') != std::string::npos && ReadIsoDate(t, &ymd)) return ymd;
  if (ReadCompactDate(t)) return t;
  return "19700101";
}

namespace {

// The customer row's columns, each found once: DN sets them on every customer.
// Each handle is bound to its column's name beside it, never by position.
struct NasabahColumns {
  // Designated initializers must follow declaration order, so a new column takes the same place
  // here and in Get.
  report::ColumnAt detail, cif, nama, jenis_id, no_identitas, nama_ibu_kandung, tgl_lahir, no_id_usaha,
      nama_pemegang_kuasa, jenis_id_pemegang_kuasa, no_id_pemegang_kuasa, alamat, kota_kab, kewarganegaraan, no_telp,
      flag_fraud, hub_dgn_bank, hub_pihak_terkait, gol_nasabah;

  // The handles are resolved on the first call and shared afterwards; the language makes that
  // first initialization thread-safe. They come from the shape of scv_nasabah, so use them only on
  // rows made by NewRow("scv_nasabah").
  static const NasabahColumns& Get() {
    static const NasabahColumns columns = [] {
      const report::RowShape& s = RowShape("scv_nasabah");
      return NasabahColumns{
          .detail = s.At("detail"),
          .cif = s.At("cif"),
          .nama = s.At("nama"),
          .jenis_id = s.At("jenis_id"),
          .no_identitas = s.At("no_identitas"),
          .nama_ibu_kandung = s.At("nama_ibu_kandung"),
          .tgl_lahir = s.At("tgl_lahir"),
          .no_id_usaha = s.At("no_id_usaha"),
          .nama_pemegang_kuasa = s.At("nama_pemegang_kuasa"),
          .jenis_id_pemegang_kuasa = s.At("jenis_id_pemegang_kuasa"),
          .no_id_pemegang_kuasa = s.At("no_id_pemegang_kuasa"),
          .alamat = s.At("alamat"),
          .kota_kab = s.At("kota_kab"),
          .kewarganegaraan = s.At("kewarganegaraan"),
          .no_telp = s.At("no_telp"),
          .flag_fraud = s.At("flag_fraud"),
          .hub_dgn_bank = s.At("hub_dgn_bank"),
          .hub_pihak_terkait = s.At("hub_pihak_terkait"),
          .gol_nasabah = s.At("gol_nasabah"),
      };
    }();
    return columns;
  }
};

}  // namespace

// The class code g is settled first because it helps decide whether the customer is an individual.
// Each branch may then still replace g, so gol_nasabah is set at the very end.
ScvRow ProcessNasabahRow(const database::Row& row, const NasabahMaps& maps) {
  std::string cif = Trimmed(CleanText(Cell(row, "nasabah_id")));
  std::string kota = Or(At(maps.kotakab, text::ToLower(Cell(row, "kota_kab"))), "0000");
  std::string hub = At(maps.hub_dgn_bank, cif);
  hub = hub.empty() ? "N" : text::ToUpper(hub);
  // A code outside the accepted set falls back like a missing one: "t3" becomes "T3" and stays,
  // "T9" becomes "N".
  if (!ValidHub(hub)) hub = "N";
  std::string terkait = Or(At(maps.hub_terkait, cif), "20");
  std::string g = Or(At(maps.gol_nasabah, cif), "9002");
  std::string gol_debitur = text::ToLower(Cell(row, "gol_debitur"));
  std::string jenis_id = Or(At(maps.jenis_id, cif), "KTP");
  std::string j = Or(Cell(row, "jenis_debitur"), "0");
  const bool j0 = j == "0", j1 = j == "1";
  if (g == "0901" && j0) g = "9002";
  std::string phone = NonDigit(Cell(row, "telepon"));
  std::string name = CleanText(Cell(row, "nama_nasabah"));
  std::string no_id = NonAlnum(Cell(row, "no_id"));
  std::string alamat = CleanText(Cell(row, "alamat"));
  // For debtor type 0 the row's own gol_debitur wins over the mapped code: a mapped 9002 with
  // gol_debitur 874 ends as 9001.
  if (j0) {
    if (gol_debitur == "874")
      g = "9001";
    else if (gol_debitur == "875")
      g = "9002";
  }
  long long n = 0;
  bool has_n = DigitsNumber(g, &n);
  // Type 1 is never an individual. Otherwise a numeric code decides, whatever the type: 9519 with
  // type 0 is an entity, 9002 with type 2 an individual. A code without digits leaves the decision
  // to type 0.
  bool individual = j1 ? false : (!has_n ? j0 : !(n >= 9100 && n <= 9699));

  const NasabahColumns& c = NasabahColumns::Get();
  ScvRow out = NewRow("scv_nasabah");
  out.Set(c.detail, "D").Set(c.cif, cif).Set(c.nama, name.empty() ? "NAMA" : name);
  if (individual) {
    std::string lahir = FormatDateNasabah(Cell(row, "tgllahir"));
    // 1900-01-01 counts as missing and gets the same date as unreadable text.
    if (lahir.empty() || lahir == "19000101") lahir = "19700101";
    std::string ibu = CleanText(Cell(row, "nama_ibu_kandung"));
    // n still matches g here, as g has not changed since it was parsed. Codes above 9699 passed
    // the range test as individuals, so 9700 is turned into 9002 at this point.
    if (g.empty() || (has_n ? n : 0) >= 9100) g = "9002";
    // Both branches set the same eight columns, so the details of the other kind of customer are
    // blanked explicitly.
    out.Set(c.jenis_id, jenis_id)
        .Set(c.no_identitas, no_id.empty() || no_id == "0" ? "000000000000" : no_id)
        .Set(c.nama_ibu_kandung, ibu.empty() ? "IBU KANDUNG" : ibu)
        .Set(c.tgl_lahir, lahir)
        .Set(c.no_id_usaha, "")
        .Set(c.nama_pemegang_kuasa, "")
        .Set(c.jenis_id_pemegang_kuasa, "")
        .Set(c.no_id_pemegang_kuasa, "");
  } else {
    std::string kuasa = CleanText(Cell(row, "nama_lengkap_pemegang_kuasa"));
    // 9002 is also the default for an unmapped customer, so a type 1 debtor without a code ends as
    // 8900.
    if (g.empty() || g == "9002") g = "8900";
    out.Set(c.jenis_id, "")
        .Set(c.no_identitas, "")
        .Set(c.nama_ibu_kandung, "")
        .Set(c.tgl_lahir, nullptr)
        .Set(c.no_id_usaha, Or(Cell(row, "no_id_badan_hukum_usaha"), "000000000000"))
        .Set(c.nama_pemegang_kuasa, kuasa.empty() ? "PENGURUS" : kuasa)
        .Set(c.jenis_id_pemegang_kuasa, "KTP")
        .Set(c.no_id_pemegang_kuasa, Or(Cell(row, "no_id_pemegang_kuasa"), "000000000000"));
  }
  out.Set(c.alamat, alamat.empty() ? "Alamat Kosong" : alamat)
      .Set(c.kota_kab, kota)
      .Set(c.kewarganegaraan, individual ? "WNI" : "")
      .Set(c.no_telp, (phone.empty() ? std::string("9999999") : phone).substr(0, 15))
      .Set(c.flag_fraud, "1")
      .Set(c.hub_dgn_bank, hub)
      .Set(c.hub_pihak_terkait, terkait)
      .Set(c.gol_nasabah, g);
  return out;
}

// Both lambdas hold m by reference: the maps must outlive the lookup, and a temporary must not be
// passed.
RefLookup RefLookup::Of(const RefMaps& m) {
  return RefLookup{[&m](std::string_view t, std::string_view v) { return m.ByValue(t, v); },
                   [&m](std::string_view t, std::string_view k) { return m.ByKey(t, k); }};
}

// The word "null" in any letter case counts as missing. The fallback is returned as given, without
// being checked as a date.
std::string SafeDate(std::string_view in, std::string_view fallback) {
  std::string t(text::Trim(in));
  if (t.empty() || text::ToLower(t) == "null") return std::string(fallback);
  std::string ymd;
  if (ReadIsoDate(t, &ymd)) return ymd;
  if (ReadCompactDate(t)) return t;
  return std::string(fallback);
}

// Category and obligation type are looked up by account number, collateral and collectibility by
// the text in the row.
ScvRow ProcessKewajibanRow(const database::Row& row, const RefLookup& ref) {
  std::string cif = CleanText(Cell(row, "nasabah_id"));
  std::string rek = CleanText(Cell(row, "no_rekening"));
  int64_t p = RoundInt(Number(row, "jml_pinjaman"));
  int64_t b = RoundInt(Number(row, "baki_debet"));
  int64_t t = RoundInt(Number(row, "tunggakan_pokok"));
  int64_t i = RoundInt(Number(row, "tunggakan_bunga"));
  std::string mulai = SafeDate(Cell(row, "tgl_realisasi"), "19000101");
  // The start date is the fallback, so a missing due date equals the start.
  std::string jt = SafeDate(Cell(row, "tgl_jatuh_tempo"), mulai);
  // Both are YYYYMMDD, so comparing text compares dates: a start of 20240115 with a due date of
  // 20231231 gives 20240115 for both.
  if (jt < mulai) jt = mulai;
  std::string kategori = Or(ref.by_ref("scv_ref_kategori_usaha", rek), "4");
  std::string agunan = Or(ref.by_val("scv_ref_jenis_agunan", Cell(row, "jenis_agunan")), "300");
  std::string kolek = Or(text::ToUpper(ref.by_val("scv_ref_kolektibilitas", Cell(row, "kolektibilitas"))), "1");
  std::string jenis = Or(ref.by_ref("scv_ref_jenis_kewajiban", rek), "03");
  ScvRow out = NewRow("scv_kewajiban");
  // The ceiling is never below the outstanding balance, and principal arrears never above it: p
  // 1000, b 1200 and t 1500 give 1200 in all three columns. Interest arrears are not capped.
  out.Set("detail", "D")
      .Set("cif", cif)
      .Set("no_rekening", rek)
      .Set("jenis_kewajiban", jenis)
      .Set("kolek", kolek)
      .Set("plafon", std::max(p, b))
      .Set("baki_debet", b)
      .Set("tunggakan_pokok", std::min(t, b))
      .Set("tunggakan_bunga", i)
      .Set("jenis_agunan", agunan)
      .Set("tgl_mulai", mulai)
      .Set("tgl_jt", jt)
      .Set("kategori_usaha", kategori);
  return out;
}

// Leaves the default to the caller, which needs to tell a missing date from a real one.
std::string FormatDateUpdate(std::string_view in) {
  std::string t(text::Trim(in));
  std::string ymd;
  if (t.empty() || !ReadIsoDate(t, &ymd) || ymd == "18991230") return "";
  return ymd;
}

ScvRow ProcessMissingNasabahRow(const database::Row& row, const RefLookup& ref) {
  std::string cif = CleanText(Cell(row, "nasabah_id"));
  std::string name = CleanText(Cell(row, "nama_nasabah"));
  std::string no_id = Cell(row, "no_id");
  std::string alamat = CleanText(Cell(row, "alamat"));
  std::string phone = Cell(row, "telepon");
  std::string kota = ref.by_val("scv_ref_kotakab", Cell(row, "kota_kab"));
  std::string hub = ref.by_ref("scv_ref_hub_dgn_bank", cif);
  std::string terkait = ref.by_ref("scv_ref_hub_pihak_terkait", cif);
  std::string g = ref.by_ref("scv_ref_gol_nasabah", cif);
  std::string kind = Or(Cell(row, "jenis_debitur"), "0");
  // A code above 9099 makes the customer an entity even when the row says type 0, as with 9519.
  // The whole code must be a number, and a lower code does not turn an entity back into an
  // individual.
  if (!g.empty()) {
    long long n = 0;
    auto [p, ec] = std::from_chars(g.data(), g.data() + g.size(), n);
    if (ec == std::errc() && p == g.data() + g.size() && n > 9099) kind = "1";
  }
  // The report's column widths count characters, as the database does.
  auto cut = [](const std::string& s, size_t n) { return std::string(text::CutToChars(s, n)); };
  ScvRow out = NewRow("scv_nasabah");
  out.Set("detail", "D").Set("cif", cif).Set("nama", cut(name.empty() ? "NAMA" : name, 150));
  if (kind == "0") {
    std::string ibu = CleanText(Cell(row, "nama_ibu_kandung"));
    std::string lahir = FormatDateUpdate(Cell(row, "tgllahir"));
    out.Set("jenis_id", Or(ref.by_ref("scv_ref_jenis_identitas", cif), "KTP"))
        .Set("no_identitas", Or(no_id, "000000000000"))
        .Set("nama_ibu_kandung", cut(ibu.empty() ? "IBU KANDUNG" : ibu, 150))
        .Set("tgl_lahir", lahir.empty() ? "19000101" : lahir)
        .Set("no_id_usaha", nullptr)
        .Set("nama_pemegang_kuasa", nullptr)
        .Set("jenis_id_pemegang_kuasa", "");
    // A numeric g that reaches this branch is at most 9099, since a higher one has already changed
    // kind.
    if (g.empty()) g = "9002";
  } else {
    std::string kuasa = Cell(row, "nama_lengkap_pemegang_kuasa");
    out.Set("jenis_id", "")
        .Set("no_identitas", "")
        .Set("nama_ibu_kandung", "")
        .Set("tgl_lahir", nullptr)
        .Set("no_id_usaha", Or(Cell(row, "no_id_badan_hukum_usaha"), "000000000000"))
        .Set("nama_pemegang_kuasa", cut(kuasa.empty() ? "PEMEGANG KUASA KOSONG" : kuasa, 150))
        .Set("jenis_id_pemegang_kuasa",
             Or(ref.by_val("scv_ref_jenis_identitas", Cell(row, "jenis_id_pemegang_kuasa")), "KTP"));
    // 9002 and 9700 are replaced just like a missing code, so they never reach the report for an
    // entity.
    if (g.empty() || g == "9002" || g == "9700") g = "9519";
  }
  // These columns are set alike for both kinds. The lookups above kept missing codes empty, so
  // their defaults are put in here.
  out.Set("no_id_pemegang_kuasa", "")
      .Set("alamat", alamat.empty() ? "Alamat Kosong" : alamat)
      .Set("kota_kab", Or(kota, "0000"))
      .Set("kewarganegaraan", "WNI")
      .Set("no_telp", cut(phone.empty() ? "9999999" : phone, 15))
      .Set("flag_fraud", "1")
      .Set("hub_dgn_bank", Or(hub, "N"))
      .Set("hub_pihak_terkait", Or(terkait, "20"))
      .Set("gol_nasabah", g);
  return out;
}

}  // namespace tarvik::service::scv
