#include "internal/service/lapbul/validasi_komparasi_service.h"

#include "internal/service/lapbul/form_registry.h"

#include <cctype>
#include <cmath>

#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/lapbul/line_codes.h"
#include "pkg/utils/rounding.h"
#include "pkg/text/text.h"

namespace tarvik::service::lapbul {

using database::Param;
using nlohmann::ordered_json;
using Table = std::optional<std::string>;

namespace {

std::string Kantor(std::string_view sandi_kantor) {
  std::string k(text::Trim(sandi_kantor));
  return k.empty() ? "000" : k;
}

// The detail forms hold every office's rows; the consolidated office means all
// of them, any other office only its own.
std::string WithOffice(const std::string& cond, const std::string& kantor, std::vector<Param>& args,
                       const std::string& column = "sandi_kantor") {
  if (kantor == "000") return cond;
  args.emplace_back(kantor);
  std::string f = database::Quote(column) + " = ?";
  return cond.empty() ? f : "(" + cond + ") AND " + f;
}

struct Rule {
  const char* id;
  const char* kategori;
  const char* induk;
  const char* rincian;
  const char* keterangan;
  const char* saran;
};

// VAL-02's advice and VAL-11's explanation are chosen at run time.
// clang-format off
const Rule kRules[] = {
    {"VAL-01", "Keseimbangan Neraca (Form 0100)", "Form 0100: Total Aset", "Form 0100: Total Liabilitas + Ekuitas",
     "Total Aset harus sama persis dengan penjumlahan Total Liabilitas dan Ekuitas.",
     "Periksa mapping akun GL di Form 0100 atau pastikan seluruh transaksi jurnal sudah balance."},
    {"VAL-02", "Laba Tahun Berjalan (0100 vs 0200)", "Form 0100: Pos Laba Tahun Berjalan (3105020000)",
     "Form 0200: Laba Bersih Setelah Pajak (3104040400)",
     "Laba Tahun Berjalan di pos ekuitas neraca wajib sama dengan laba bersih Form 0200.", ""},
    {"VAL-03", "Baki Debet Kredit (0100 vs 0600)", "Form 0100: Pos Kredit Diberikan (1104010100)",
     "Form 0600: Total Baki Debet",
     "Total Baki Debet di Form 0600 harus klop dengan pos kredit (1104010100) di Neraca.",
     "Periksa apakah ada rekening kredit baru yang belum masuk perhitungan Form 0600."},
    {"VAL-04", "CKPN Kredit (0100 vs 0600)", "Form 0100: Pos CKPN Kredit (1104020000)",
     "Form 0600: Total Cadangan Penurunan",
     "Cadangan Kerugian Penurunan Nilai kredit di Form 0100 harus cocok dengan Form 0600.",
     "Pastikan persentase penyisihan CKPN sesuai ketentuan kolektibilitas OJK."},
    {"VAL-05", "Simpanan Tabungan (0100 vs 1100)", "Form 0100: Pos Tabungan (2102010100)",
     "Form 1100: Total Simpanan Tabungan",
     "Total saldo seluruh rekening tabungan di Form 1100 harus sama dengan neraca pos 2102010100.",
     "Cek apakah ada produk tabungan baru yang kode perkiraannya belum di-mapping."},
    {"VAL-06", "Simpanan Deposito (0100 vs 1200)", "Form 0100: Pos Deposito (2102020100)",
     "Form 1200: Total Saldo Deposito",
     "Total bilyet deposito berjangka di Form 1200 harus sama dengan neraca pos 2102020100.",
     "Pastikan tidak ada bilyet jatuh tempo yang terselip atau belum terakru."},
    {"VAL-07", "Penempatan Bank Lain (0100 vs 0500)", "Form 0100: Pos Penempatan Bank Lain (1103010000)",
     "Form 0500: Total Saldo Penempatan",
     "Total rekening giro, tabungan, dan deposito antar-bank di Form 0500 harus klop.",
     "Cocokkan buku tabungan/rekening koran penempatan pada bank mitra."},
    {"VAL-08", "Agunan Diambil Alih / AYDA (0100 vs 0700)", "Form 0100: Pos AYDA (1201000000)",
     "Form 0700: Total Nilai AYDA", "Nilai AYDA di Form 0700 harus cocok dengan pos aset AYDA di Neraca.",
     "Periksa apakah ada AYDA yang sudah laku terjual namun belum diupdate di rincian."},
    {"VAL-09", "Aset Tetap & Inventaris (0100 vs 0800)", "Form 0100: Pos Aset Tetap (1202010000)",
     "Form 0800: Total Biaya Perolehan",
     "Biaya perolehan aset tetap di Form 0800 harus cocok dengan neraca pos 1202010000.",
     "Jalankan 'Update Data' Lapbul untuk sinkronisasi otomatis Aset Tetap dari Form 0800 ke Form 0100."},
    {"VAL-10", "Liabilitas Segera (0100 vs 1000)", "Form 0100: Pos Liabilitas Segera (2101000000)",
     "Form 1000: Total Rincian Liabilitas Segera",
     "Kewajiban segera di Form 1000 harus klop dengan pos 2101000000 pada Neraca.",
     "Jalankan Update Data untuk sinkronisasi otomatis pos 2101000000."},
    {"VAL-11", "Liabilitas Lainnya (0100 vs 1400)", "Form 0100: Pos Liabilitas Lain (2299000000)",
     "Form 1400: Total Rincian Liabilitas Lain",
     "Kewajiban lain-lain di Form 1400 harus sama dengan pos neraca 2299000000.",
     "Periksa apakah ada pos rincian kewajiban lain yang belum diinput atau jalankan Update Data."},
    {"VAL-12", "Aset Lain-Lain (0100 vs 0900)", "Form 0100: Pos Aset Lain-Lain (1299000000)",
     "Form 0900: Total Rincian Aset Lain",
     "Rincian aset lain-lain di Form 0900 harus sama dengan pos neraca 1299000000.",
     "Jalankan Update Data untuk sinkronisasi otomatis pos 1299000000."},
};
// clang-format on

// `sources` says whether both figures were read from rows; two zeros without
// them compared nothing.
ValidasiItem MakeItem(const Rule& rule, double induk, double rincian, bool sources) {
  ValidasiItem it;
  it.ID = rule.id;
  it.Kategori = rule.kategori;
  it.FormInduk = rule.induk;
  it.FormRincian = rule.rincian;
  it.NilaiInduk = induk;
  it.NilaiRincian = rincian;
  it.Selisih = std::fabs(induk - rincian);
  if (!sources && induk == 0 && rincian == 0) {
    it.IsMatch = false;
    it.Status = kStatusTidakAdaData;
  } else {
    it.IsMatch = it.Selisih <= kToleransiValidasi;
    it.Status = it.IsMatch ? kStatusLolos : kStatusSelisih;
  }
  it.Keterangan = rule.keterangan;
  it.Saran = rule.saran;
  return it;
}

const char* kNamaKol[] = {"Kolek 1 - Lancar", "Kolek 2 - Dalam Perhatian Khusus (DPK)", "Kolek 3 - Kurang Lancar (NPL)",
                          "Kolek 4 - Diragukan (NPL)", "Kolek 5 - Macet (NPL)"};

MetricKomparasi Metric(const char* label, bool is_percentage, double lalu, double ini) {
  MetricKomparasi m;
  m.Label = label;
  m.IsPercentage = is_percentage;
  m.NilaiLalu = lalu;
  m.NilaiIni = ini;
  m.Delta = ini - lalu;
  double raw = std::fabs(lalu) > 0.0001 ? m.Delta / std::fabs(lalu) * 100 : 0;
  m.PctChange = utils::RoundCents(raw);
  m.Status = m.Delta > 0.0001 ? "up" : (m.Delta < -0.0001 ? "down" : "flat");
  m.Warning = std::fabs(raw) > 20;
  return m;
}

std::string TextOr(const database::Value& v) { return v.IsNull() ? std::string() : v.Text(); }

}  // namespace

ordered_json ToJSON(const ValidasiResult& r) {
  ordered_json items = ordered_json::array();
  for (const auto& it : r.Items) {
    items.push_back(ordered_json{{"id", it.ID},
                                 {"kategori", it.Kategori},
                                 {"form_induk", it.FormInduk},
                                 {"form_rincian", it.FormRincian},
                                 {"nilai_induk", it.NilaiInduk},
                                 {"nilai_rincian", it.NilaiRincian},
                                 {"selisih", it.Selisih},
                                 {"is_match", it.IsMatch},
                                 {"status", it.Status},
                                 {"keterangan", it.Keterangan},
                                 {"saran", it.Saran}});
  }
  return ordered_json{{"periode", r.Periode},
                      {"prefix_table", r.PrefixTable},
                      {"sandi_kantor", r.SandiKantor},
                      {"total_aturan", r.TotalAturan},
                      {"total_lolos", r.TotalLolos},
                      {"total_selisih", r.TotalSelisih},
                      {"total_tidak_ada_data", r.TotalTidakAdaData},
                      {"status_keseluruhan", r.StatusKeseluruhan},
                      {"items", items}};
}

ordered_json ToJSON(const KomparasiResult& r) {
  ordered_json ringkasan = ordered_json::array();
  for (const auto& m : r.Ringkasan) {
    ringkasan.push_back(ordered_json{{"label", m.Label},
                                     {"nilai_lalu", m.NilaiLalu},
                                     {"nilai_ini", m.NilaiIni},
                                     {"delta", m.Delta},
                                     {"pct_change", m.PctChange},
                                     {"is_percentage", m.IsPercentage},
                                     {"status", m.Status},
                                     {"warning", m.Warning}});
  }
  ordered_json matriks = ordered_json::array();
  for (const auto& m : r.MatriksKredit) {
    matriks.push_back(ordered_json{{"kolektibilitas", m.Kolektibilitas},
                                   {"nama_kol", m.NamaKol},
                                   {"saldo_lalu", m.SaldoLalu},
                                   {"saldo_ini", m.SaldoIni},
                                   {"delta", m.Delta},
                                   {"pct_change", m.PctChange}});
  }
  ordered_json downgrade = nullptr;
  for (const auto& d : r.DowngradeAlert) {
    downgrade.push_back(ordered_json{{"no_rekening", d.NoRekening},
                                     {"nomor_cif", d.NomorCIF},
                                     {"nama_debitur", d.NamaDebitur},
                                     {"kol_lalu", d.KolLalu},
                                     {"kol_ini", d.KolIni},
                                     {"baki_debet_lalu", d.BakiDebetLalu},
                                     {"baki_debet_ini", d.BakiDebetIni}});
  }
  ordered_json pos = nullptr;
  for (const auto& p : r.PosFluktuatif) {
    pos.push_back(ordered_json{{"sandi_pos", p.SandiPos},
                               {"deskripsi", p.Deskripsi},
                               {"form", p.Form},
                               {"saldo_lalu", p.SaldoLalu},
                               {"saldo_ini", p.SaldoIni},
                               {"delta", p.Delta},
                               {"pct_change", p.PctChange}});
  }
  return ordered_json{{"periode_ini", r.PeriodeIni}, {"periode_lalu", r.PeriodeLalu}, {"sandi_kantor", r.SandiKantor},
                      {"ringkasan", ringkasan},      {"matriks_kredit", matriks},     {"downgrade_alert", downgrade},
                      {"pos_fluktuatif", pos}};
}

ValidasiKomparasiService::ValidasiKomparasiService(std::shared_ptr<report::ContextHolder> ctx) : ctx_(std::move(ctx)) {}

std::string ValidasiKomparasiService::getTableName(const report::DbContext& ctx, std::string_view base,
                                                   std::string_view prefix) const {
  std::string name = prefix.empty() ? std::string(base) : std::string(prefix) + "_" + std::string(base);
  return database::Qualified(ctx.pelaporan_name, name);
}

bool ValidasiKomparasiService::prefixUsable(const report::DbContext& ctx, std::string_view prefix) {
  if (prefix.empty()) return true;
  if (!ctx.db) return false;
  return LapbulLifecycle().CheckPrefix(*ctx.db, prefix).has_value();
}

bool ValidasiKomparasiService::tableExists(const report::DbContext& ctx, std::string_view qualified) {
  std::string plain;
  for (char c : qualified)
    if (c != '`') plain.push_back(c);
  auto dot = plain.find('.');
  if (dot == std::string::npos || plain.find('.', dot + 1) != std::string::npos) return true;
  if (!ctx.db) return false;
  auto row =
      ctx.db->QueryRow("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
                       plain.substr(0, dot), plain.substr(dot + 1));
  return row && *row && (**row)[0].AsInt() > 0;
}

double ValidasiKomparasiService::querySum(const report::DbContext& ctx, const Table& table, const std::string& expr,
                                          const std::string& cond, const std::vector<Param>& args) {
  if (!table || !ctx.db || !tableExists(ctx, *table)) return 0;
  std::string sql = "SELECT SUM(" + expr + ") FROM " + *table;
  if (!cond.empty()) sql += " WHERE " + cond;
  auto row = ctx.db->QueryRowV(sql, args);
  if (!row || !*row) return 0;
  return (**row)[0].AsDouble();
}

bool ValidasiKomparasiService::hasRows(const report::DbContext& ctx, const Table& table, const std::string& cond,
                                       const std::vector<Param>& args) {
  if (!table || !ctx.db || !tableExists(ctx, *table)) return false;
  std::string sql = "SELECT 1 FROM " + *table;
  if (!cond.empty()) sql += " WHERE " + cond;
  auto row = ctx.db->QueryRowV(sql + " LIMIT 1", args);
  return row && *row;
}

namespace {

// What to do about the profit check: compute Form 0200 when it is missing,
// else recompute both forms.
const char* SaranLaba(double laba01, double laba02) {
  return laba02 == 0 && laba01 != 0
             ? "Form 0200 belum dihitung untuk periode ini. Silakan jalankan 'Hitung Form 0200' di menu Hitung "
               "Lapbul."
             : "Jalankan ulang 'Hitung Form 0100 & 0200' untuk menyelaraskan akumulasi pendapatan dan beban.";
}

// The counts of the items by status, and the overall status.
void Tally(ValidasiResult& res) {
  res.TotalAturan = static_cast<int>(res.Items.size());
  for (const auto& it : res.Items) {
    if (it.Status == kStatusLolos)
      ++res.TotalLolos;
    else if (it.Status == kStatusSelisih)
      ++res.TotalSelisih;
    else
      ++res.TotalTidakAdaData;
  }
  res.StatusKeseluruhan = res.TotalLolos == res.TotalAturan ? "PASS" : "WARNING";
}

}  // namespace

ValidasiResult ValidasiKomparasiService::GetValidasiSilang(std::string_view prefix, std::string_view sandi_kantor) {
  auto ctx = ctx_->Get();
  const std::string k = Kantor(sandi_kantor);
  const bool usable = prefixUsable(*ctx, prefix);
  auto table = [&](const char* base) -> Table {
    if (!usable) return std::nullopt;
    return getTableName(*ctx, base, prefix);
  };
  const Table t01 = table("lbi_2018_01");

  auto pos = [&](const std::string& sandi_pos, const std::string& kantor) {
    return querySum(*ctx, t01, "jumlah", "sandi_pos = ? AND sandi_kantor = ?", {sandi_pos, kantor});
  };
  auto detail = [&](const char* base, const char* expr, const std::string& cond) {
    std::vector<Param> args;
    std::string c = WithOffice(cond, k, args);
    return querySum(*ctx, table(base), expr, c, args);
  };
  // A group total of 0 is rebuilt from its positions, deduction rows ("-/-")
  // and rows without a description counting negatively.
  auto total = [&](const std::string& head) {
    double t = pos(head, k);
    if (t != 0) return t;
    return querySum(*ctx, t01,
                    "CASE WHEN deskripsi IS NOT NULL AND deskripsi NOT LIKE '%-/-%' THEN jumlah ELSE -jumlah END",
                    "sandi_kantor = ? AND LEFT(sandi_pos, 1) = ? AND sandi_pos <> ?", {k, head.substr(0, 1), head});
  };

  // The sources: the office's balance sheet, and each detail form holding any row.
  const bool neraca = hasRows(*ctx, t01, "sandi_kantor = ?", {k});
  auto filled = [&](const char* base) { return neraca && hasRows(*ctx, table(base), "", {}); };

  ValidasiResult res;
  res.Periode = std::string(prefix);
  res.PrefixTable = std::string(prefix);
  res.SandiKantor = k;

  ValidasiItem val01 = MakeItem(kRules[0], total(kPosAset), total(kPosLiabilitas) + total(kPosEkuitas), neraca);
  // Only totals that would pass wait for Update Data: a difference or a missing
  // figure says its own word.
  if (usable && !prefix.empty() && val01.IsMatch) {
    if (auto st = report::FinalStateOf(OutputRule(), std::string(prefix), ""); st.update_due) {
      val01.IsMatch = false;
      val01.Status = kStatusBelumUpdate;
      val01.Keterangan = "Total neraca Form 0100 belum ditulis Update Data: " + st.Due().back() + ".";
      val01.Saran = "Jalankan Update Data, lalu buka validasi silang kembali.";
    }
  }
  res.Items.push_back(val01);

  double laba01 = pos(kPosLabaTahunBerjalan, k);
  double laba02 = querySum(*ctx, table("lbi_2018_02"), "jumlah", "sandi_pos = ? AND sandi_kantor = ?",
                           {std::string(kPosLabaBersih), k});
  ValidasiItem val02 = MakeItem(kRules[1], laba01, laba02, filled("lbi_2018_02"));
  val02.Saran = SaranLaba(laba01, laba02);
  res.Items.push_back(val02);

  auto rule = [&](int i, const char* sandi_pos, const char* base, const char* expr, const std::string& cond = "") {
    return MakeItem(kRules[i], pos(sandi_pos, k), detail(base, expr, cond), filled(base));
  };
  res.Items.push_back(rule(2, kPosKreditBakiDebet, "lbi_2018_06", "baki_debet"));
  res.Items.push_back(rule(3, kPosCkpnKredit, "lbi_2018_06", "cad_kerugian_penurunan"));
  res.Items.push_back(rule(4, kPosTabungan, "lbi_2018_11", "nominal"));
  res.Items.push_back(rule(5, kPosDeposito, "lbi_2018_12", "nominal"));
  res.Items.push_back(rule(6, kPosPenempatanBankLain, "lbi_2018_05", "jumlah"));
  res.Items.push_back(rule(7, kPosAyda, "lbi_2018_07", "jumlah"));
  res.Items.push_back(rule(8, kPosAsetTetap, "lbi_2018_08", "biaya_perolehan", "FLOOR(jenis_aset / 100) = 1"));
  res.Items.push_back(rule(9, kPosLiabilitasSegera, "lbi_2018_10", "jumlah"));

  ValidasiItem val11 =
      rule(10, kPosLiabilitasLainLain, "lbi_2018_14", "jumlah", "sandi_pos IS NOT NULL AND sandi_pos <> ''");
  // Many banks keep Form 1400 at the head office only; the consolidated check
  // then holds against the head office's balance sheet.
  if (val11.Status == kStatusSelisih && k == "000" &&
      std::fabs(pos(kPosLiabilitasLainLain, "001") - val11.NilaiRincian) <= kToleransiValidasi) {
    val11.IsMatch = true;
    val11.Status = kStatusLolos;
    val11.Selisih = 0;
    val11.Keterangan =
        "Form 1400 diadministrasikan di Kantor Pusat (001) dan klop sempurna dengan neraca kantor pusat.";
  }
  res.Items.push_back(val11);

  res.Items.push_back(rule(11, kPosAsetLainLain, "lbi_2018_09", "jumlah"));

  Tally(res);
  return res;
}

namespace {

// The tables one side of the comparison reads; none for a prefix that is not usable.
struct SisiKomparasi {
  Table t01, t02, t06, t11, t12;
};

SisiKomparasi BacaSisiKomparasi(ValidasiKomparasiService& svc, const report::DbContext& ctx, std::string_view prefix) {
  SisiKomparasi s;
  if (!svc.prefixUsable(ctx, prefix)) return s;
  s.t01 = svc.getTableName(ctx, "lbi_2018_01", prefix);
  s.t02 = svc.getTableName(ctx, "lbi_2018_02", prefix);
  s.t06 = svc.getTableName(ctx, "lbi_2018_06", prefix);
  s.t11 = svc.getTableName(ctx, "lbi_2018_11", prefix);
  s.t12 = svc.getTableName(ctx, "lbi_2018_12", prefix);
  return s;
}

// A detail form's sum for the office (every office's rows for the consolidated one).
double DetailKomparasi(ValidasiKomparasiService& svc, const report::DbContext& ctx, const std::string& k,
                       const Table& t, const char* expr, const std::string& cond, std::vector<Param> args) {
  std::string c = WithOffice(cond, k, args);
  return svc.querySum(ctx, t, expr, c, args);
}

struct AngkaKomparasi {
  double aset, kredit, tabungan, deposito, dpk, ekuitas, laba, npl, rasio_npl, ldr;
};

AngkaKomparasi HitungAngkaKomparasi(ValidasiKomparasiService& svc, const report::DbContext& ctx, const std::string& k,
                                    const SisiKomparasi& s) {
  auto pos = [&](const Table& t, const char* sandi_pos) {
    return svc.querySum(ctx, t, "jumlah", "sandi_pos = ? AND sandi_kantor = ?", {std::string(sandi_pos), k});
  };
  AngkaKomparasi f{};
  f.aset = pos(s.t01, kPosAset);
  f.kredit = DetailKomparasi(svc, ctx, k, s.t06, "baki_debet", "", {});
  f.tabungan = DetailKomparasi(svc, ctx, k, s.t11, "nominal", "", {});
  f.deposito = DetailKomparasi(svc, ctx, k, s.t12, "nominal", "", {});
  f.dpk = f.tabungan + f.deposito;
  f.ekuitas = pos(s.t01, kPosEkuitas);
  f.laba = pos(s.t02, kPosLabaBersih);
  f.npl = DetailKomparasi(svc, ctx, k, s.t06, "baki_debet", "kualitas IN ('3', '4', '5')", {});
  f.rasio_npl = f.kredit > 0 ? f.npl / f.kredit * 100 : 0;
  f.ldr = f.dpk > 0 ? f.kredit / f.dpk * 100 : 0;
  return f;
}

std::vector<MetricKomparasi> RingkasanKomparasi(const AngkaKomparasi& c, const AngkaKomparasi& p) {
  // clang-format off
  std::vector<MetricKomparasi> ringkasan = {
      Metric("Total Aset", false, p.aset, c.aset),
      Metric("Total Baki Debet Kredit", false, p.kredit, c.kredit),
      Metric("Total Simpanan Tabungan", false, p.tabungan, c.tabungan),
      Metric("Total Simpanan Deposito", false, p.deposito, c.deposito),
      Metric("Total DPK (Tabungan + Deposito)", false, p.dpk, c.dpk),
      Metric("Total Ekuitas", false, p.ekuitas, c.ekuitas),
      Metric("Laba Bersih Tahun Berjalan", false, p.laba, c.laba),
      Metric("Nominal Kredit NPL (Kol 3,4,5)", false, p.npl, c.npl),
      Metric("Rasio NPL Gross (%)", true, p.rasio_npl, c.rasio_npl),
      Metric("Rasio LDR (%)", true, p.ldr, c.ldr),
  };
  // clang-format on
  // Any rise of the NPL ratio deserves a look, however small.
  if (c.rasio_npl > p.rasio_npl) ringkasan[8].Warning = true;
  return ringkasan;
}

std::vector<MatriksKreditItem> MatriksKreditKomparasi(ValidasiKomparasiService& svc, const report::DbContext& ctx,
                                                      const std::string& k, const SisiKomparasi& ini,
                                                      const SisiKomparasi& lalu) {
  std::vector<MatriksKreditItem> matriks;
  for (int g = 1; g <= 5; ++g) {
    MatriksKreditItem m;
    m.Kolektibilitas = std::to_string(g);
    m.NamaKol = kNamaKol[g - 1];
    m.SaldoLalu = DetailKomparasi(svc, ctx, k, lalu.t06, "baki_debet", "kualitas = ?", {m.Kolektibilitas});
    m.SaldoIni = DetailKomparasi(svc, ctx, k, ini.t06, "baki_debet", "kualitas = ?", {m.Kolektibilitas});
    m.Delta = m.SaldoIni - m.SaldoLalu;
    m.PctChange = m.SaldoLalu > 0 ? utils::RoundCents(m.Delta / m.SaldoLalu * 100) : 0;
    matriks.push_back(m);
  }
  return matriks;
}

// Whether both periods' tables of a form exist, so that they can be joined.
bool KeduaTabelAda(ValidasiKomparasiService& svc, const report::DbContext& ctx, const Table& ini, const Table& lalu) {
  return ctx.db && ini && lalu && svc.tableExists(ctx, *ini) && svc.tableExists(ctx, *lalu);
}

// The largest loans that moved from a performing quality into a non-performing one.
std::vector<DebiturDowngrade> DowngradeKomparasi(ValidasiKomparasiService& svc, const report::DbContext& ctx,
                                                 const std::string& k, const SisiKomparasi& ini,
                                                 const SisiKomparasi& lalu) {
  std::vector<DebiturDowngrade> out;
  if (!KeduaTabelAda(svc, ctx, ini.t06, lalu.t06)) return out;
  std::vector<Param> args;
  std::string sql =
      "SELECT c.no_rekening, c.nomor_cif, p.kualitas AS kol_lalu, c.kualitas AS kol_ini, "
      "p.baki_debet AS bd_lalu, c.baki_debet AS bd_ini FROM " +
      *ini.t06 + " c JOIN " + *lalu.t06 +
      " p ON p.no_rekening = c.no_rekening WHERE p.kualitas IN ('1', '2') AND c.kualitas IN ('3', '4', '5')";
  if (k != "000") {
    sql += " AND c.sandi_kantor = ?";
    args.emplace_back(k);
  }
  sql += " ORDER BY c.baki_debet DESC LIMIT 50";
  auto rows = ctx.db->QueryV(sql, args);
  for (const auto& row : rows ? rows->rows : std::vector<database::Row>{}) {
    DebiturDowngrade d;
    d.NoRekening = TextOr(row["no_rekening"]);
    d.NomorCIF = TextOr(row["nomor_cif"]);
    d.NamaDebitur = "Debitur " + d.NomorCIF;
    d.KolLalu = TextOr(row["kol_lalu"]);
    d.KolIni = TextOr(row["kol_ini"]);
    d.BakiDebetLalu = row["bd_lalu"].AsDouble();
    d.BakiDebetIni = row["bd_ini"].AsDouble();
    out.push_back(std::move(d));
  }
  return out;
}

// The balance-sheet lines of the office that moved the most.
std::vector<PosFluktuatifItem> PosFluktuatifKomparasi(ValidasiKomparasiService& svc, const report::DbContext& ctx,
                                                      const std::string& k, const SisiKomparasi& ini,
                                                      const SisiKomparasi& lalu) {
  std::vector<PosFluktuatifItem> out;
  if (!KeduaTabelAda(svc, ctx, ini.t01, lalu.t01)) return out;
  const char* change = "ABS(COALESCE(c.jumlah, 0) - COALESCE(p.jumlah, 0))";
  std::string sql = std::string(
                        "SELECT c.sandi_pos, COALESCE(c.deskripsi, p.deskripsi, '') AS deskripsi, "
                        "COALESCE(p.jumlah, 0) AS saldo_lalu, COALESCE(c.jumlah, 0) AS saldo_ini FROM ") +
                    *ini.t01 + " c JOIN " + *lalu.t01 +
                    " p ON p.sandi_pos = c.sandi_pos AND p.sandi_kantor = c.sandi_kantor WHERE c.sandi_kantor = ? "
                    "AND " +
                    change + " >= 50000000 ORDER BY " + change + " DESC LIMIT 25";
  auto rows = ctx.db->Query(sql, k);
  for (const auto& row : rows ? rows->rows : std::vector<database::Row>{}) {
    PosFluktuatifItem f;
    f.SandiPos = TextOr(row["sandi_pos"]);
    f.Deskripsi = TextOr(row["deskripsi"]);
    f.Form = "Form 0100 (Neraca)";
    f.SaldoLalu = row["saldo_lalu"].AsDouble();
    f.SaldoIni = row["saldo_ini"].AsDouble();
    f.Delta = f.SaldoIni - f.SaldoLalu;
    f.PctChange = f.SaldoLalu != 0 ? utils::RoundCents(f.Delta / std::fabs(f.SaldoLalu) * 100) : 0;
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace

KomparasiResult ValidasiKomparasiService::GetKomparasi(std::string_view prefix_ini, std::string_view prefix_lalu,
                                                       std::string_view periode_ini, std::string_view periode_lalu,
                                                       std::string_view sandi_kantor) {
  auto ctx = ctx_->Get();
  const std::string k = Kantor(sandi_kantor);
  const SisiKomparasi ini = BacaSisiKomparasi(*this, *ctx, prefix_ini),
                      lalu = BacaSisiKomparasi(*this, *ctx, prefix_lalu);
  const AngkaKomparasi c = HitungAngkaKomparasi(*this, *ctx, k, ini), p = HitungAngkaKomparasi(*this, *ctx, k, lalu);

  KomparasiResult res;
  res.PeriodeIni = std::string(periode_ini);
  res.PeriodeLalu = std::string(periode_lalu);
  res.SandiKantor = k;
  res.Ringkasan = RingkasanKomparasi(c, p);
  res.MatriksKredit = MatriksKreditKomparasi(*this, *ctx, k, ini, lalu);
  res.DowngradeAlert = DowngradeKomparasi(*this, *ctx, k, ini, lalu);
  res.PosFluktuatif = PosFluktuatifKomparasi(*this, *ctx, k, ini, lalu);
  return res;
}

}  // namespace tarvik::service::lapbul
