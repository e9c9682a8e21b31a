#include "internal/service/obox/worker_helpers.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "internal/service/sys_param_service.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"
#include "pkg/utils/pqa.h"
#include "pkg/database/column_probe.h"
#include "pkg/database/generation.h"
#include "pkg/database/table_names.h"

namespace tarvik::service::obox {
namespace {

PeriodeDate MakeDate(int y, int m, int d) {
  PeriodeDate p;
  p.year = y;
  p.month = m;
  p.day = d;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
  p.ymd = buf;
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  p.iso = buf;
  return p;
}

}  // namespace

PeriodeDate AddDays(const PeriodeDate& d, int days) {
  using namespace std::chrono;
  sys_days sd = year_month_day{year{d.year}, month{static_cast<unsigned>(d.month)}, day{static_cast<unsigned>(d.day)}};
  year_month_day r{sd + std::chrono::days{days}};
  return MakeDate(static_cast<int>(r.year()), static_cast<int>(static_cast<unsigned>(r.month())),
                  static_cast<int>(static_cast<unsigned>(r.day())));
}

std::string Yymmdd(const PeriodeDate& d) { return d.ymd.substr(2); }

OfficeCodes::OfficeCodes(database::Executor& db, std::string_view main_name) {
  // Not thrown away: the job's connection counts a failed read, and the job then ends "error".
  (void)db.QueryEach("SELECT kode_kantor, sandi_cabang FROM " + database::Qualified(main_name, "app_kode_kantor"),
                     [&](const database::Row& r) {
                       if (r[0].IsNull()) return true;
                       sandi_.try_emplace(CollationKey(r[0].Text()), r[1].IsNull() ? "" : text::Trim(r[1].Text()));
                       return true;
                     });
}

std::string OfficeCodes::Of(std::string_view kode_kantor) const {
  if (text::Trim(kode_kantor).empty()) return "000";
  if (auto it = sandi_.find(CollationKey(kode_kantor)); it != sandi_.end() && !it->second.empty()) return it->second;
  return std::string(kode_kantor);
}

std::string CleanIDNumber(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ',' && c != '.' && c != '-' && c != '/') out.push_back(c);
  out = text::Trim(out);
  if (out.size() > 25) out.resize(25);
  return out;
}

std::string ShortestGeneral(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  // The fewest significant digits that read back the same value.
  char sci[64];
  int prec = 0;
  for (; prec < 17; ++prec) {
    std::snprintf(sci, sizeof sci, "%.*e", prec, d);
    if (std::strtod(sci, nullptr) == d) break;
  }
  const char* e = std::strchr(sci, 'e');
  const int exp = std::atoi(e + 1);
  if (exp < -4 || exp >= 6) return sci;
  char fixed[400];
  std::snprintf(fixed, sizeof fixed, "%.*f", std::max(prec - exp, 0), d);
  return fixed;
}

std::string StrVal(const database::Value& v) {
  using T = database::Value::Type;
  switch (v.type()) {
    case T::Null:
      return "";
    case T::Int:
      return std::to_string(v.AsInt());
    case T::Uint:
      return v.Text().empty() ? std::to_string(v.AsInt()) : v.Text();
    case T::Double:
      return ShortestGeneral(v.AsDouble());
    case T::Date:
    case T::DateTime:
      return v.Text().substr(0, 10);
    default:
      return v.Text();
  }
}

double FloatVal(const database::Value& v) {
  using T = database::Value::Type;
  switch (v.type()) {
    case T::Null:
      return 0;
    case T::Int:
    case T::Uint:
    case T::Double:
      return v.AsDouble();
    case T::Decimal:
    case T::Text:
    case T::Bytes: {
      std::string s(v.Text());
      const char* p = s.c_str();
      while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
      char* end = nullptr;
      double d = std::strtod(p, &end);
      if (end == p) return 0;
      // strtod also reads hex, inf and nan: only plain decimal numbers count.
      for (const char* q = p; q < end; ++q)
        if (!((*q >= '0' && *q <= '9') || *q == '.' || *q == '-' || *q == '+' || *q == 'e' || *q == 'E')) return 0;
      return d;
    }
    default:
      return 0;
  }
}

std::vector<std::string> GetCrFallbackColumns(database::Executor& db, std::string_view s) {
  auto has = [&](const char* t, const char* c) { return database::ColumnExists(db, s, t, c); };
  std::vector<std::string> out;
  out.push_back(has("nasabah", "no_cif_slik") ? "c.no_cif_slik" : "c.nasabah_id AS no_cif_slik");
  out.push_back(has("kredit", "no_rekening_slik") ? "b.no_rekening_slik" : "b.no_rekening AS no_rekening_slik");
  out.push_back(has("kredit", "slik_kode_sektor_ekonomi") ? "b.slik_kode_sektor_ekonomi"
                                                          : "b.sektor_ekonomi AS slik_kode_sektor_ekonomi");
  out.push_back(has("kredit", "slik_kode_jenis_penggunaan") ? "b.slik_kode_jenis_penggunaan"
                                                            : "b.bi_sifat AS slik_kode_jenis_penggunaan");
  out.push_back(has("nasabah", "slik_npwp") ? "c.slik_npwp"
                : has("nasabah", "npwp")    ? "c.npwp AS slik_npwp"
                                            : "'' AS slik_npwp");
  out.push_back(has("nasabah", "jenis_debitur") ? "c.jenis_debitur" : "'0' AS jenis_debitur");
  out.push_back(has("nasabah", "kode_kelompok_debitur")  ? "c.kode_kelompok_debitur AS kode_kelompok_kredit"
                : has("kredit", "kode_kelompok_debitur") ? "b.kode_kelompok_debitur AS kode_kelompok_kredit"
                                                         : "'' AS kode_kelompok_kredit");
  return out;
}

std::vector<std::string> GetLqFallbackColumns(database::Executor& db, std::string_view s) {
  auto has = [&](const char* c) { return database::ColumnExists(db, s, "nasabah", c); };
  return {has("no_cif_slik") ? "nasabah.no_cif_slik" : "nasabah.nasabah_id AS no_cif_slik",
          has("slik_npwp") ? "nasabah.slik_npwp"
          : has("npwp")    ? "nasabah.npwp AS slik_npwp"
                           : "'' AS slik_npwp",
          has("jenis_debitur") ? "nasabah.jenis_debitur" : "'0' AS jenis_debitur"};
}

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
  for (size_t at = 0; at < accounts.size(); at += kChunk) {
    const size_t n = std::min(kChunk, accounts.size() - at);
    std::string sql = head_;
    std::vector<database::Param> args;
    sql += database::Placeholders(n);
    for (size_t i = 0; i < n; ++i) args.emplace_back(accounts[at + i]);
    sql += ")";
    // Not thrown away: the job's connection counts a failed read, and the job then ends "error".
    (void)db.QueryEachV(sql, args, [&](const database::Row& r) {
      if (!r[0].IsNull()) out.try_emplace(CollationKey(r[0].Text()), r);
      return true;
    });
  }
  return out;
}

std::string MapKolekToNum(std::string_view kolek) {
  std::string k(text::Trim(kolek));
  if (k == "L") return "1";
  if (k == "DP" || k == "DPK") return "2";
  if (k == "KL") return "3";
  if (k == "D") return "4";
  if (k == "M") return "5";
  return "0";
}

std::optional<PeriodeDate> ParseDateAny(const database::Value& v) {
  using T = database::Value::Type;
  if (v.type() != T::Date && v.type() != T::DateTime && v.type() != T::Text && v.type() != T::Bytes)
    return std::nullopt;
  const std::string& s = v.Text();
  // A date-time may carry fractional seconds ("… 10:00:00.123456"), as DATETIME(6) columns do.
  size_t len = s.size();
  if (len > 20 && s[19] == '.' && std::all_of(s.begin() + 20, s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    len = 19;
  if (len != 10 && len != 19) return std::nullopt;
  if (s[4] != '-' || s[7] != '-') return std::nullopt;
  if (len == 19 && (s[10] != ' ' || s[13] != ':' || s[16] != ':')) return std::nullopt;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
  int y = std::atoi(s.substr(0, 4).c_str()), m = std::atoi(s.substr(5, 2).c_str()),
      d = std::atoi(s.substr(8, 2).c_str());
  if (!ValidDate(y, m, d)) return std::nullopt;
  return MakeDate(y, m, d);
}

report::TableRef ResolveKreRERef(database::Executor& db, std::string_view main_name, std::string_view metode,
                                 std::string_view yymmdd) {
  std::string re = text::EqualFold(metode, "RE Gabung") ? std::string(main_name) : std::string(main_name) + "_re";
  std::string table = "kredit_" + std::string(yymmdd);
  auto row = db.QueryRow("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = ? AND table_name = ?", re,
                         database::TableName(re, table));
  if (row && *row && (**row)[0].AsInt() > 0) return {re, table};
  return {std::string(main_name), "kredit"};
}

SnapshotDays::SnapshotDays(database::Executor& db, const std::string& schema, std::vector<std::string> stems,
                           const PeriodeDate& first, const PeriodeDate& last)
    : stems_(std::move(stems)) {
  std::vector<PeriodeDate> days;
  for (PeriodeDate day = AddDays(first, -kSnapshotDaysBack); day.ymd <= last.ymd; day = AddDays(day, 1))
    days.push_back(day);
  std::vector<database::Param> args{schema};
  for (const auto& day : days)
    for (const auto& stem : stems_) args.emplace_back(database::TableName(schema, stem + "_" + Yymmdd(day)));
  std::set<std::string> found;  // lower case
  // Not thrown away: the job's connection counts a failed read, and the job then ends "error".
  (void)db.QueryEachV("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME IN (" +
                          database::Placeholders(args.size() - 1) + ")",
                      args, [&](const database::Row& r) {
                        found.insert(text::ToLower(r[0].Text()));
                        return true;
                      });
  for (const auto& day : days) {
    bool all = true;
    for (const auto& stem : stems_) all = all && found.count(stem + "_" + Yymmdd(day));
    if (all) complete_.insert(day.ymd);
  }
}

Result<PeriodeDate> SnapshotDays::For(const PeriodeDate& d) const {
  for (int back = 0; back <= kSnapshotDaysBack; ++back) {
    PeriodeDate day = AddDays(d, -back);
    if (complete_.count(day.ymd)) return day;
  }
  std::string tables;
  for (const auto& stem : stems_) tables += (tables.empty() ? "" : ", ") + stem + "_" + Yymmdd(d);
  return Fail(fmt::Sprintf("tabel harian %s tanggal %s tidak ada, juga pada %d hari sebelumnya", tables, DayText(d),
                           static_cast<int64_t>(kSnapshotDaysBack)));
}

std::string SnapshotDays::Substitutes(const std::vector<PeriodeDate>& days) const {
  std::string out;
  for (const auto& d : days) {
    auto used = For(d);
    if (used && used->ymd != d.ymd)
      out += fmt::Sprintf("; tanggal %s tanpa tabel harian (hari libur), memakai data %s", DayText(d), DayText(*used));
  }
  return out;
}

std::string DayText(const PeriodeDate& d) {
  return d.iso.substr(8, 2) + "-" + d.iso.substr(5, 2) + "-" + d.iso.substr(0, 4);
}

std::string ResolveKreRETable(database::Executor& db, std::string_view main_name, std::string_view metode,
                              std::string_view yymmdd) {
  return ResolveKreRERef(db, main_name, metode, yymmdd).Qualified();
}

bool IsOn(SysParamService& params, std::string_view key) {
  return text::ToUpper(text::Trim(params.GetVal(key))) == "YA";
}

CrSettings ReadCrSettings(SysParamService& params, database::Executor& db, const std::string& main_name) {
  CrSettings s;
  std::string lbi = params.GetVal("LBI_VARIAN_PQA");
  s.gen2 =
      utils::IsPQAGen2(&db, main_name, {lbi, params.GetVal("SYS_KODE_VARIAN_PQA"), params.GetVal("OBX_VARIAN_PQA")});
  s.varian = s.gen2 ? "PQA Gen 2" : lbi;
  s.metode = params.GetVal("LBI_METODE_PERHITUNGAN");
  s.versi_agunan = params.GetVal("LBI_VERSI_AGUNAN");
  // A whole decimal number, untrimmed; anything else (or below 1) is 100.
  std::string n = params.GetVal("OBX_JUMLAH_DATA");
  bool whole = !n.empty() && n.size() < 18;
  for (size_t i = 0; i < n.size() && whole; ++i)
    if (!(std::isdigit(static_cast<unsigned char>(n[i])) || (i == 0 && (n[i] == '-' || n[i] == '+')))) whole = false;
  if (whole && (n == "-" || n == "+")) whole = false;
  int64_t v = whole ? std::strtoll(n.c_str(), nullptr, 10) : 0;
  s.n = v >= 1 ? v : 100;
  return s;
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
      if (binding == "z" && jenis5_tanpa_ikatan_213) kode = "213";
    } else if (k == '6') {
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
  out.nilai = (nilai_dari_slik && !r(3).IsNull()) ? RoundHalfAway(FloatVal(r(3))) : RoundHalfAway(jaminan);
  return out;
}

std::string KelompokText(const std::string& kode, const std::map<std::string, std::string>& names) {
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
    rows = db.Query("SELECT kode_kelompok_debitur, deskripsi_kelompok_debitur FROM " +
                    database::Qualified(main_name, "kre_kode_kelompok_debitur"));
  }
  if (!rows) return out;
  for (const auto& r : *rows) {
    std::string k = StrVal(r[0]);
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

}  // namespace tarvik::service::obox

namespace tarvik::service::obox {

DebtorTexts ReadDebtorTexts(const database::Row& r, const std::map<std::string, std::string>& kelompok) {
  DebtorTexts t;
  std::string cif = StrVal(r["no_cif_slik"]);
  t.no_cif = CleanIDNumber(cif.empty() ? StrVal(r["nasabah_id"]) : cif);
  t.no_id = CleanIDNumber(StrVal(r["jenis_debitur"]) == "1" ? StrVal(r["slik_npwp"]) : StrVal(r["no_id"]));
  t.kelompok = KelompokText(StrVal(r["kode_kelompok_kredit"]), kelompok);
  std::string rek = StrVal(r["no_rekening_slik"]);
  t.no_rekening = CleanIDNumber(rek.empty() ? StrVal(r["no_rekening"]) : rek);
  return t;
}

FormRow DebtorRow(const FormInsert& insert, const OfficeCodes& offices, const database::Row& r, const DebtorTexts& t) {
  FormRow row = insert.Row();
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
    std::function<std::string(size_t, size_t)> sum = [&](size_t from, size_t to) -> std::string {
      if (to - from == 1) {
        args.emplace_back(counted[from]->first);
        args.emplace_back(counted[from]->second);
        return "CASE WHEN no_cif = ? THEN ? ELSE 0 END";
      }
      const size_t mid = from + (to - from) / 2;
      std::string left = sum(from, mid);
      return "(" + left + " + " + sum(mid, to) + ")";
    };
    const std::string terms = sum(at, at + n);
    std::string in;
    in += database::Placeholders(n);
    for (size_t i = 0; i < n; ++i) args.emplace_back(counted[at + i]->first);
    writes.Check("jumlah rekening", db.ExecV("UPDATE " + target + " SET " + col + " = IFNULL(" + col + ", 0) + " +
                                                 terms + " WHERE no_cif IN (" + in + ")",
                                             args));
  }
}

std::string FormTable(const std::string& pelaporan, const std::string& prefix, const std::string& table) {
  return database::Qualified(pelaporan, prefix + "_" + table);
}

std::string CollationKey(std::string_view v) {
  std::string k;
  CollationKeyInto(v, k);
  return k;
}

void CollationKeyInto(std::string_view v, std::string& out) {
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  out.assign(v);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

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
    // Not thrown away: the job's connection counts a failed read, and the job then ends "error".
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
    // Not thrown away: the job's connection counts a failed read, and the job then ends "error".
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
    // Not thrown away: the job's connection counts a failed read, and the job then ends "error".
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

int64_t Step(int64_t base, int64_t span, size_t done, size_t total) {
  return base + static_cast<int64_t>(done) * span / static_cast<int64_t>(total == 0 ? 1 : total);
}

}  // namespace tarvik::service::obox
