#include "internal/service/scv/task_rows.h"

#include <algorithm>
#include <charconv>

#include "internal/service/scv/query_generator.h"
#include "internal/service/scv/scv_task.h"
#include "pkg/text/text.h"
#include "pkg/utils/value.h"

namespace tarvik::service::scv {
namespace {

std::string At(const CodeMap& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? "" : it->second;
}

std::string Trimmed(std::string s) { return std::string(text::Trim(s)); }

std::string Or(std::string v, const char* def) { return v.empty() ? def : v; }

// The number written by the digits of text; false when there are none.
bool DigitsNumber(std::string_view s, long long* out) {
  std::string d = NonDigit(s);
  if (d.empty()) return false;
  auto [p, ec] = std::from_chars(d.data(), d.data() + d.size(), *out);
  return ec == std::errc() && p == d.data() + d.size();
}

bool ValidHub(const std::string& c) { return c == "N" || (c.size() == 2 && c[0] == 'T' && c[1] >= '1' && c[1] <= '7'); }

}  // namespace

std::string FormatDateNasabah(std::string_view in) {
  std::string t(text::Trim(in));
  if (t.empty() || t.find("0000") != std::string::npos) return "19700101";
  std::string ymd;
  if (t.find('-') != std::string::npos && ReadIsoDate(t, &ymd)) return ymd;
  if (ReadCompactDate(t)) return t;
  return "19700101";
}

std::vector<database::Param> ProcessNasabahRow(const database::Row& row, const NasabahMaps& maps) {
  std::string cif = Trimmed(CleanText(Cell(row, "nasabah_id")));
  std::string kota = Or(At(maps.kotakab, text::ToLower(Cell(row, "kota_kab"))), "0000");
  std::string hub = At(maps.hub_dgn_bank, cif);
  hub = hub.empty() ? "N" : text::ToUpper(hub);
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
  if (j0) {
    if (gol_debitur == "874")
      g = "9001";
    else if (gol_debitur == "875")
      g = "9002";
  }
  long long n = 0;
  bool has_n = DigitsNumber(g, &n);
  bool individual = j1 ? false : (!has_n ? j0 : !(n >= 9100 && n <= 9699));

  std::vector<database::Param> out;
  out.reserve(19);
  out.emplace_back("D");
  out.emplace_back(cif);
  out.emplace_back(name.empty() ? "NAMA" : name);
  if (individual) {
    std::string lahir = FormatDateNasabah(Cell(row, "tgllahir"));
    if (lahir.empty() || lahir == "19000101") lahir = "19700101";
    std::string ibu = CleanText(Cell(row, "nama_ibu_kandung"));
    if (g.empty() || (has_n ? n : 0) >= 9100) g = "9002";
    out.emplace_back(jenis_id);
    out.emplace_back(no_id.empty() || no_id == "0" ? "000000000000" : no_id);
    out.emplace_back(ibu.empty() ? "IBU KANDUNG" : ibu);
    out.emplace_back(lahir);
    out.emplace_back("");
    out.emplace_back("");
    out.emplace_back("");
    out.emplace_back("");
  } else {
    std::string kuasa = CleanText(Cell(row, "nama_lengkap_pemegang_kuasa"));
    if (g.empty() || g == "9002") g = "8900";
    out.emplace_back("");
    out.emplace_back("");
    out.emplace_back("");
    out.emplace_back(nullptr);
    out.emplace_back(Or(Cell(row, "no_id_badan_hukum_usaha"), "000000000000"));
    out.emplace_back(kuasa.empty() ? "PENGURUS" : kuasa);
    out.emplace_back("KTP");
    out.emplace_back(Or(Cell(row, "no_id_pemegang_kuasa"), "000000000000"));
  }
  out.emplace_back(alamat.empty() ? "Alamat Kosong" : alamat);
  out.emplace_back(kota);
  out.emplace_back(individual ? "WNI" : "");
  out.emplace_back((phone.empty() ? std::string("9999999") : phone).substr(0, 15));
  out.emplace_back("1");
  out.emplace_back(hub);
  out.emplace_back(terkait);
  out.emplace_back(g);
  return out;
}

RefLookup RefLookup::Of(const RefMaps& m) {
  return RefLookup{[&m](std::string_view t, std::string_view v) { return m.ByValue(t, v); },
                   [&m](std::string_view t, std::string_view k) { return m.ByKey(t, k); }};
}

std::string SafeDate(std::string_view in, std::string_view fallback) {
  std::string t(text::Trim(in));
  if (t.empty() || text::ToLower(t) == "null") return std::string(fallback);
  std::string ymd;
  if (ReadIsoDate(t, &ymd)) return ymd;
  if (ReadCompactDate(t)) return t;
  return std::string(fallback);
}

std::vector<database::Param> ProcessKewajibanRow(const database::Row& row, const RefLookup& ref) {
  std::string cif = CleanText(Cell(row, "nasabah_id"));
  std::string rek = CleanText(Cell(row, "no_rekening"));
  int64_t p = RoundInt(Number(row, "jml_pinjaman"));
  int64_t b = RoundInt(Number(row, "baki_debet"));
  int64_t t = RoundInt(Number(row, "tunggakan_pokok"));
  int64_t i = RoundInt(Number(row, "tunggakan_bunga"));
  std::string mulai = SafeDate(Cell(row, "tgl_realisasi"), "19000101");
  std::string jt = SafeDate(Cell(row, "tgl_jatuh_tempo"), mulai);
  if (jt < mulai) jt = mulai;
  std::string kategori = Or(ref.by_ref("scv_ref_kategori_usaha", rek), "4");
  std::string agunan = Or(ref.by_val("scv_ref_jenis_agunan", Cell(row, "jenis_agunan")), "300");
  std::string kolek = Or(text::ToUpper(ref.by_val("scv_ref_kolektibilitas", Cell(row, "kolektibilitas"))), "1");
  std::string jenis = Or(ref.by_ref("scv_ref_jenis_kewajiban", rek), "03");
  return {database::Param("D"), cif, rek,    jenis, kolek, std::max(p, b), b,
          std::min(t, b),       i,   agunan, mulai, jt,    kategori};
}

std::string FormatDateUpdate(std::string_view in) {
  std::string t(text::Trim(in));
  std::string ymd;
  if (t.empty() || !ReadIsoDate(t, &ymd) || ymd == "18991230") return "";
  return ymd;
}

std::vector<database::Param> ProcessMissingNasabahRow(const database::Row& row, const RefLookup& ref) {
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
  if (!g.empty()) {
    long long n = 0;
    auto [p, ec] = std::from_chars(g.data(), g.data() + g.size(), n);
    if (ec == std::errc() && p == g.data() + g.size() && n > 9099) kind = "1";
  }
  // The report's column widths count characters, as the database does.
  auto cut = [](const std::string& s, size_t n) { return std::string(text::CutToChars(s, n)); };
  std::vector<database::Param> out;
  out.reserve(19);
  out.emplace_back("D");
  out.emplace_back(cif);
  out.emplace_back(cut(name.empty() ? "NAMA" : name, 150));
  if (kind == "0") {
    std::string ibu = CleanText(Cell(row, "nama_ibu_kandung"));
    std::string lahir = FormatDateUpdate(Cell(row, "tgllahir"));
    out.emplace_back(Or(ref.by_ref("scv_ref_jenis_identitas", cif), "KTP"));
    out.emplace_back(Or(no_id, "000000000000"));
    out.emplace_back(cut(ibu.empty() ? "IBU KANDUNG" : ibu, 150));
    out.emplace_back(lahir.empty() ? "19000101" : lahir);
    out.emplace_back(nullptr);
    out.emplace_back(nullptr);
    out.emplace_back("");
    if (g.empty()) g = "9002";
  } else {
    std::string kuasa = Cell(row, "nama_lengkap_pemegang_kuasa");
    out.emplace_back("");
    out.emplace_back("");
    out.emplace_back("");
    out.emplace_back(nullptr);
    out.emplace_back(Or(Cell(row, "no_id_badan_hukum_usaha"), "000000000000"));
    out.emplace_back(cut(kuasa.empty() ? "PEMEGANG KUASA KOSONG" : kuasa, 150));
    out.emplace_back(Or(ref.by_val("scv_ref_jenis_identitas", Cell(row, "jenis_id_pemegang_kuasa")), "KTP"));
    if (g.empty() || g == "9002" || g == "9700") g = "9519";
  }
  out.emplace_back("");
  out.emplace_back(alamat.empty() ? "Alamat Kosong" : alamat);
  out.emplace_back(Or(kota, "0000"));
  out.emplace_back("WNI");
  out.emplace_back(cut(phone.empty() ? "9999999" : phone, 15));
  out.emplace_back("1");
  out.emplace_back(Or(hub, "N"));
  out.emplace_back(Or(terkait, "20"));
  out.emplace_back(g);
  return out;
}

}  // namespace tarvik::service::scv
