// Runs the monthly report's update-data phase on a large synthetic report (by
// default 30 branches plus "000", 100,000 loans with every Form 06 column
// filled, 500,000 savings accounts) and prints the time of every step beside
// the floor from the same run: every table the phase reads read once (one
// grouped scan of the columns the phase reads) and every row it changed
// written once (a copy of the changed rows), and beside one per-office sum
// scan of Form 06. Not a test: run by hand on the test server.
//
//   TARVIK_TEST_DB_HOST=127.0.0.1 TARVIK_TEST_DB_PORT=33306 TARVIK_TEST_DB_USER=root
//   tarvik-bench-lapbul-update [offices=30] [loans=100000] [savings=500000] [runs=2]
// TARVIK_BENCH_LOANS sets the loans when no argument does; TARVIK_BENCH_KEEP=1
// keeps the two databases for a look with the client afterwards, and
// TARVIK_BENCH_REUSE=1 runs the phase again on them without seeding.
// TARVIK_BENCH_SHAPE=latin1 turns the core-banking database into latin1 before
// the report is made, as a legacy bank keeps it: the report's tables, made from
// its templates, are then latin1 too (the reporting database stays utf8mb4).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "bench/support/bench_env.h"
#include "internal/service/lapbul/line_codes.h"
#include "internal/service/lapbul/update_data_runner.h"
#include "internal/service/lapbul/update_data_steps.h"
#include "tools/demobank/lapbul_detail_columns.h"
#include "tools/demobank/shapes.h"
#include "tools/demobank/templates.h"

using namespace tarvik;
using bench::Clock;
using bench::Must;
using bench::Seconds;

namespace {

constexpr const char* kMain = "tarvik_bench_upd";
constexpr const char* kPelaporan = "tarvik_bench_upd_pelaporan";
constexpr const char* kPrefix = "202610_0";

std::string T(const std::string& suffix) {
  return std::string("`") + kPelaporan + "`.`" + kPrefix + "_lbi_2018_" + suffix + "`";
}

// Every column of Form 06 filled, as a large bank's loan book arrives: the
// columns the phase reads get meaningful values, the others a value of their
// type, so rows are as wide as real ones.
void FillForm06(database::DB& db, const std::string& office, int loans) {
  // clang-format off
  const std::map<std::string, std::string> known = {
      {"flag_detail", "'D01'"},
      {"sandi_kantor", office},
      {"no_rekening", "CONCAT('K', s.seq)"},
      {"nomor_cif", "CONCAT('C', s.seq % 40000)"},
      {"kualitas", "1 + s.seq % 5"},
      {"baki_debet", "1000000 + s.seq % 9000000"},
      {"plafond_awal", "IF(s.seq % 50 = 0, 0, 12000000)"},
      {"provisi_belum_diamor", "s.seq % 1000"},
      {"biaya_trans_blm_diamor", "s.seq % 500"},
      {"cad_kerugian_penurunan", "s.seq % 700"},
      {"periode_pemb_pokok", "1 + s.seq % 9"},
      {"status_restrukturisasi", "IF(s.seq % 20 = 0, 10, 0)"},
      {"gol_penjamin", "IF(s.seq % 3 = 0, '000', '874')"},
      {"bagian_dijamin", "IF(s.seq % 3 = 0, NULL, IF(s.seq % 7 = 0, 0, 50))"},
      // As the form's worker leaves them: mostly consistent with the phase's
      // clean-up rules and net amount, so that a run reads far more than it writes.
      {"pend_bunga_ditguhkan", "0"},
      {"cad_kerugian_restruk", "IF(s.seq % 20 = 0, NULL, 0)"},
      {"ckpn_dalam_rangka_restruk", "IF(s.seq % 20 = 0, NULL, 0)"},
      {"baki_debet_netto", "1000000 + s.seq % 9000000 - s.seq % 1000 + s.seq % 500"},
      {"pbyad", "IF(1 + s.seq % 5 > 2, NULL, 10)"},
      {"tgk_bunga", "s.seq % 5000"},
      {"pend_bunga_dlm_p", "IF(1 + s.seq % 5 > 2, s.seq % 5000, 5)"},
      {"angsuran_pokok_pertama", "IF(1 + s.seq % 9 >= 7, NULL, '2024-02-01')"},
      {"nilai_agun_liquid", "1000"},
      {"nilai_agun_non_liquid", "0"},
      {"ckpn_aset_baik", "NULL"},
      {"ckpn_aset_kurang_baik", "NULL"},
      {"ckpn_aset_tidak_baik", "NULL"},
      {"klasifikasi_aset_keuangan", "NULL"},
  };
  // clang-format on
  auto cols = db.Query(
      "SELECT COLUMN_NAME, DATA_TYPE, COALESCE(CHARACTER_MAXIMUM_LENGTH, 0), EXTRA FROM information_schema.COLUMNS"
      " WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? ORDER BY ORDINAL_POSITION",
      kPelaporan, std::string(kPrefix) + "_lbi_2018_06");
  if (!cols) std::exit((std::cerr << cols.error().Message() << "\n", 1));
  std::string names, values;
  for (const auto& c : *cols) {
    const std::string name = c[0].Text(), type = c[1].Text();
    if (c[3].Text().find("auto_increment") != std::string::npos) continue;
    std::string v;
    if (auto it = known.find(name); it != known.end()) {
      v = it->second;
    } else if (type == "decimal" || type == "double" || type == "float") {
      v = "(s.seq % 100000) * 10";
    } else if (type.find("int") != std::string::npos) {
      v = "1 + s.seq % 3";
    } else if (type == "date" || type == "datetime" || type == "timestamp") {
      v = "'2024-01-01' - INTERVAL (s.seq % 3000) DAY";
    } else if (type == "varchar" || type == "char" || type.find("text") != std::string::npos) {
      const int64_t len = std::min<int64_t>(c[2].AsInt(), 40);
      v = "LEFT(CONCAT('" + name.substr(0, 3) + "', s.seq), " + std::to_string(len) + ")";
    } else {
      continue;
    }
    names += (names.empty() ? "" : ", ") + database::Quote(name);
    values += (values.empty() ? "" : ", ") + v;
  }
  Must(db, "INSERT INTO " + T("06") + " (" + names + ") SELECT " + values + " FROM seq_1_to_" + std::to_string(loans) +
               " s");
}

// A report as the form workers leave it: ledger positions for every office and
// detail rows spread over the branches ("001" .. N).
void Seed(database::DB& db, int offices, int loans, int savings) {
  const std::string n = std::to_string(offices);
  const std::string office = "LPAD(1 + (s.seq % " + n + "), 3, '0')";
  // Office codes: the branches and "000".
  Must(db, "CREATE TEMPORARY TABLE k (c VARCHAR(3)) ENGINE=MEMORY");
  Must(db, "INSERT INTO k SELECT LPAD(seq, 3, '0') FROM seq_1_to_" + n);
  Must(db, "INSERT INTO k VALUES ('000')");

  // Form 01: 200 positions per office over groups 1 to 3, with the positions the
  // phase addresses by name among them; every tenth is a deduction row.
  Must(db, "CREATE TEMPORARY TABLE p01 (pos VARCHAR(10), d VARCHAR(40)) ENGINE=MEMORY");
  Must(db,
       "INSERT INTO p01 SELECT CONCAT(1 + (seq % 3), LPAD(seq * 7, 9, '0')),"
       " IF(seq % 10 = 0, 'Cadangan -/-', 'Pos') FROM seq_1_to_185");
  namespace lapbul = service::lapbul;
  for (const char* pos :
       {lapbul::kPosAset, lapbul::kPosLiabilitas, lapbul::kPosEkuitas, lapbul::kPosKreditBakiDebet,
        lapbul::kPosCkpnKredit, lapbul::kPosAsetTetap, lapbul::kPosAkumPenyusutanAsetTetap, lapbul::kPosInventaris,
        lapbul::kPosAntarKantorAset, lapbul::kPosAsetLainLain, lapbul::kPosLiabilitasSegera, lapbul::kPosTabungan,
        lapbul::kPosAntarKantorLiabilitas, lapbul::kPosLiabilitasLainLain, lapbul::kPosModalJenis02,
        lapbul::kPosSaldoLabaTahunLalu, lapbul::kPosLabaTahunBerjalan}) {
    Must(db, std::string("INSERT INTO p01 VALUES ('") + pos + "', 'Pos')");
  }
  Must(db, "INSERT INTO " + T("01") +
               " (flag_detail, sandi_kantor, sandi_pos, deskripsi, jumlah, saldo_nomin)"
               " SELECT 'D01', k.c, p.pos, p.d, (CRC32(CONCAT(k.c, p.pos)) % 10000000) / 100, 0 FROM k, p01 p");
  // Form 02: 150 positions per office, the totals among them.
  Must(db, "CREATE TEMPORARY TABLE p02 (pos VARCHAR(10)) ENGINE=MEMORY");
  Must(db, "INSERT INTO p02 SELECT CONCAT(IF(seq % 2 = 0, '41', '51'), LPAD(seq * 13, 8, '0')) FROM seq_1_to_110");
  // The lines without a name are members of the profit-and-loss roll-ups' lists.
  for (const char* pos : {lapbul::kPosPendapatanOperasional,
                          lapbul::kPosPendapatanNonOperasional,
                          lapbul::kPosBebanOperasional,
                          lapbul::kPosBebanNonOperasional,
                          lapbul::kPosLabaOperasional,
                          lapbul::kPosLabaNonOperasional,
                          lapbul::kPosLabaSebelumPajak,
                          lapbul::kPosLabaBersih,
                          lapbul::kPosTotalLabaKomprehensif,
                          "4101010100",
                          "4101030201",
                          lapbul::kPosPendapatanOperasionalLainnya,
                          "4201010000",
                          lapbul::kPosPendapatanAntarKantor,
                          "5106060000",
                          "5201020000",
                          lapbul::kPosBebanAntarKantor,
                          lapbul::kPosTaksiranPajak,
                          lapbul::kPosPendapatanPajakTangguhan,
                          lapbul::kPosBebanPajakTangguhan}) {
    Must(db, std::string("INSERT INTO p02 VALUES ('") + pos + "')");
  }
  Must(db, "INSERT INTO " + T("02") +
               " (flag_detail, sandi_kantor, sandi_pos, deskripsi, jumlah)"
               " SELECT 'D01', k.c, p.pos, 'Pos', (CRC32(CONCAT(k.c, p.pos)) % 1000000) / 100 FROM k, p02 p");
  for (const char* f : {"01_1", "09", "10", "14"}) {
    Must(db, "INSERT INTO " + T(f) +
                 " (flag_detail, sandi_kantor, sandi_pos, deskripsi, jumlah)"
                 " SELECT 'D01', k.c, CONCAT('6', LPAD(s.seq, 9, '0')), 'Pos', s.seq * 10 FROM k, seq_1_to_40 s");
  }
  Must(db, "INSERT INTO " + T("14") + " (sandi_kantor, sandi_pos, deskripsi, jumlah) SELECT c, ?, 'Lain', 5 FROM k",
       {lapbul::kPosLiabilitasLainnyaLainLain});
  Must(db, "INSERT INTO " + T("14_1") + " (sandi_kantor, uraian, jumlah) SELECT c, 'Lainnya', 0 FROM k");

  FillForm06(db, office, loans);
  Must(db, "INSERT INTO " + T("06_1") +
               " (no_rekening, jenis_agunan, nilai_yg_diperhtngkan_liq) SELECT CONCAT('K', s.seq), '101', 1000"
               " FROM seq_1_to_" +
               std::to_string(loans) + " s");
  Must(db, "INSERT INTO " + T("11") +
               " (flag_detail, sandi_kantor, no_rekening, nomor_cif, nominal, biaya_transaksi, jumlah)"
               " SELECT 'D01', " +
               office +
               ", CONCAT('T', s.seq), CONCAT('C', s.seq % 200000), 10000 + s.seq % 5000000, 0,"
               " 10000 + s.seq % 5000000"
               " FROM seq_1_to_" +
               std::to_string(savings) + " s");
  Must(db, "INSERT INTO " + T("12") +
               " (flag_detail, sandi_kantor, no_rekening, nomor_cif, nominal, biaya_transaksi)"
               " SELECT 'D01', " +
               office +
               ", CONCAT('D', s.seq), CONCAT('C', s.seq), 5000000 + s.seq, 0"
               " FROM seq_1_to_" +
               std::to_string(savings / 10) + " s");
  Must(db, "INSERT INTO " + T("08") +
               " (sandi_kantor, jenis_aset, biaya_perolehan, akum_penyusutan, akum_kerugian_penurunan_nilai)"
               " SELECT " +
               office + ", IF(s.seq % 2 = 0, '101', '201'), 1000000, 1000, 0 FROM seq_1_to_3000 s");
  Must(db, "INSERT INTO " + T("05") + " (sandi_kantor, jumlah, cad_kerugian_penurunan) SELECT " + office +
               ", 1000000, 100 FROM seq_1_to_500 s");
  Must(db, "INSERT INTO " + T("13") + " (sandi_kantor, no_rekening, nominal, biaya_transaksi) SELECT " + office +
               ", CONCAT('B', s.seq), 1000000, 0 FROM seq_1_to_1000 s");
  Must(db, "INSERT INTO " + T("15") + " (sandi_kantor, nomor_cif, saldo_pokok) SELECT " + office +
               ", CONCAT('C', s.seq), 500000 FROM seq_1_to_5000 s");
  Must(db, "INSERT INTO " + T("00_7") + " (kode_kantor, nomor_cif, baki_debet) SELECT " + office +
               ", CONCAT('P', s.seq), 1000000 FROM seq_1_to_100 s");
  Must(db, "INSERT INTO " + T("00_6") + " (jenis_modal, jumlah) VALUES ('02', 5000000), ('03', 100000)");
}

// The forms the phase reads, and for the large ones the columns it reads of
// them (the others are small: every column counts).
const std::vector<std::pair<const char*, std::vector<const char*>>>& Sources() {
  // clang-format off
  static const std::vector<std::pair<const char*, std::vector<const char*>>> list = {
      {"01", {}}, {"01_1", {}}, {"02", {}}, {"09", {}}, {"09_1", {}}, {"10", {}}, {"14", {}}, {"14_1", {}},
      {"00", {}}, {"00_4", {}}, {"00_6", {}}, {"00_7", {}}, {"05", {}}, {"07", {}}, {"08", {}}, {"15", {}},
      {"17", {}}, {"19", {}}, {"06_2", {}},
      {"06",
       {"id", "sandi_kantor", "no_rekening", "kualitas", "baki_debet", "plafond_awal", "provisi_belum_diamor",
        "biaya_trans_blm_diamor", "pend_bunga_ditguhkan", "cad_kerugian_restruk", "cad_kerugian_penurunan", "pbyad",
        "tgk_bunga", "pend_bunga_dlm_p", "periode_pemb_pokok", "angsuran_pokok_pertama", "status_restrukturisasi",
        "ckpn_dalam_rangka_restruk", "gol_penjamin", "bagian_dijamin", "ckpn_aset_baik", "ckpn_aset_kurang_baik",
        "ckpn_aset_tidak_baik", "klasifikasi_aset_keuangan", "baki_debet_netto", "longgar_tarik",
        "nilai_agun_liquid", "nilai_agun_non_liquid"}},
      {"06_1", {"id", "no_rekening", "jenis_agunan", "nilai_yg_diperhtngkan_liq", "nilai_yg_dperhtngkan_non_liq"}},
      {"11",
       {"id", "sandi_kantor", "no_rekening", "nominal", "biaya_transaksi", "jumlah", "nominal_yg_diblokir",
        "alasan_diblokir"}},
      {"12",
       {"id", "sandi_kantor", "no_rekening", "nominal", "biaya_transaksi", "nominal_yg_diblokir", "alasan_diblokir"}},
      {"13",
       {"id", "sandi_kantor", "no_rekening", "nominal", "biaya_transaksi", "jumlah", "nominal_yg_diblokir",
        "alasan_diblokir"}},
  };
  // clang-format on
  return list;
}

struct SourceCols {
  std::string suffix;
  std::vector<std::pair<std::string, std::string>> cols;  // name, data type
  bool has_id = false;
};

// The sources this report has, with the columns that count of each.
std::vector<SourceCols> ReadSources(database::DB& db) {
  std::vector<SourceCols> out;
  for (const auto& [suffix, wanted] : Sources()) {
    auto cols = db.Query(
        "SELECT COLUMN_NAME, DATA_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?"
        " ORDER BY ORDINAL_POSITION",
        kPelaporan, std::string(kPrefix) + "_lbi_2018_" + suffix);
    if (!cols || cols->empty()) continue;
    SourceCols s{suffix, {}, false};
    for (const auto& c : *cols) {
      const std::string name = c[0].Text();
      if (name == "id") s.has_id = true;
      if (!wanted.empty() &&
          std::find_if(wanted.begin(), wanted.end(), [&](const char* w) { return name == w; }) == wanted.end()) {
        continue;
      }
      s.cols.emplace_back(name, c[1].Text());
    }
    out.push_back(std::move(s));
  }
  return out;
}

// `alias`: the table's alias and a dot, or empty.
std::string RowHash(const SourceCols& s, const std::string& alias = "") {
  std::string h;
  for (const auto& [name, type] : s.cols) {
    h += (h.empty() ? "" : ", ") + std::string("QUOTE(") + alias + database::Quote(name) + ")";
  }
  return "UNHEX(MD5(CONCAT_WS('|', " + h + ")))";
}

std::string Snap(const std::string& suffix) { return std::string("`") + kPelaporan + "`.`bench_snap_" + suffix + "`"; }

// Keeps a hash of every row of every source, to find the rows a run changed.
void Snapshot(database::DB& db, const std::vector<SourceCols>& sources) {
  for (const auto& s : sources) {
    Must(db, "DROP TABLE IF EXISTS " + Snap(s.suffix));
    if (!s.has_id) {
      Must(db, "CREATE TABLE " + Snap(s.suffix) + " AS SELECT " + RowHash(s) + " AS h FROM " + T(s.suffix));
      continue;
    }
    Must(db, "CREATE TABLE " + Snap(s.suffix) + " (id BIGINT PRIMARY KEY, h BINARY(16)) AS SELECT id, " + RowHash(s) +
                 " AS h FROM " + T(s.suffix));
  }
}

std::string Changed(const std::string& suffix) {
  return std::string("`") + kPelaporan + "`.`bench_changed_" + suffix + "`";
}
std::string Copy(const std::string& suffix) { return std::string("`") + kPelaporan + "`.`bench_copy_" + suffix + "`"; }

// The ids of the rows the run changed (a table without ids: all of its rows
// when any changed), kept in a table per source; the number of rows.
int64_t FindChanged(database::DB& db, const std::vector<SourceCols>& sources) {
  int64_t total = 0;
  for (const auto& s : sources) {
    Must(db, "DROP TABLE IF EXISTS " + Changed(s.suffix));
    if (s.has_id) {
      Must(db, "CREATE TABLE " + Changed(s.suffix) + " (id BIGINT PRIMARY KEY) AS SELECT t.id FROM " + T(s.suffix) +
                   " t LEFT JOIN " + Snap(s.suffix) + " p ON p.id = t.id WHERE NOT (p.h <=> " + RowHash(s, "t.") + ")");
    } else {
      auto diff = db.QueryRow("SELECT (SELECT COUNT(*) FROM (SELECT h FROM " + Snap(s.suffix) + " EXCEPT ALL SELECT " +
                              RowHash(s) + " FROM " + T(s.suffix) + ") x)");
      const bool any = diff && *diff && (**diff)[0].AsInt() > 0;
      Must(db, "CREATE TABLE " + Changed(s.suffix) + " (id BIGINT)");
      if (any) Must(db, "INSERT INTO " + Changed(s.suffix) + " SELECT 0");
    }
    auto n = db.QueryRow(s.has_id ? "SELECT COUNT(*) FROM " + Changed(s.suffix)
                                  : "SELECT IF(EXISTS (SELECT 1 FROM " + Changed(s.suffix) +
                                        "), (SELECT COUNT(*) FROM " + T(s.suffix) + "), 0)");
    if (n && *n) total += (**n)[0].AsInt();
  }
  return total;
}

struct Floor {
  double read = 0, write = 0;
  std::vector<std::pair<double, std::string>> reads;  // each source's read, slowest first
};

// Every source read once: one grouped scan (by office where the form has one)
// reading each counted column; then every changed row written once, copied
// into an empty table of the form's shape.
Floor MeasureFloor(database::DB& db, const std::vector<SourceCols>& sources) {
  Floor f;
  auto t0 = Clock::now();
  for (const auto& s : sources) {
    auto r0 = Clock::now();
    std::string office, exprs = "COUNT(*)";
    for (const auto& [name, type] : s.cols) {
      if (name == "sandi_kantor" || (name == "kode_kantor" && office.empty())) office = name;
      const bool number =
          type == "decimal" || type == "double" || type == "float" || type.find("int") != std::string::npos;
      exprs += std::string(", ") + (number ? "SUM(" : "MAX(") + database::Quote(name) + ")";
    }
    const std::string group = office.empty() ? "" : " GROUP BY " + database::Quote(office);
    auto rows = db.Query("SELECT " + (office.empty() ? "" : database::Quote(office) + ", ") + exprs + " FROM " +
                         T(s.suffix) + " USE INDEX ()" + group);
    if (!rows) bench::Exit("floor read of Form " + s.suffix, rows.error().Message());
    f.reads.emplace_back(Seconds(r0), s.suffix);
  }
  f.read = Seconds(t0);
  std::sort(f.reads.rbegin(), f.reads.rend());
  // The empty copies are made first: only the writing counts.
  std::vector<const SourceCols*> written;
  for (const auto& s : sources) {
    Must(db, "DROP TABLE IF EXISTS " + Copy(s.suffix));
    auto any = db.QueryRow("SELECT EXISTS (SELECT 1 FROM " + Changed(s.suffix) + ")");
    if (!any || !*any || (**any)[0].AsInt() == 0) continue;
    Must(db, "CREATE TABLE " + Copy(s.suffix) + " LIKE " + T(s.suffix));
    written.push_back(&s);
  }
  t0 = Clock::now();
  for (const auto* s : written) {
    Must(db, "INSERT INTO " + Copy(s->suffix) + " SELECT t.* FROM " + T(s->suffix) +
                 (s->has_id ? " t JOIN " + Changed(s->suffix) + " c ON c.id = t.id" : " t"));
  }
  f.write = Seconds(t0);
  for (const auto& s : sources) {
    for (const auto& t : {Copy(s.suffix), Changed(s.suffix), Snap(s.suffix)}) Must(db, "DROP TABLE IF EXISTS " + t);
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  bench::RequireHost();
  const int offices = argc > 1 ? std::atoi(argv[1]) : 30;
  const char* env_loans = std::getenv("TARVIK_BENCH_LOANS");
  const int loans = argc > 2 ? std::atoi(argv[2]) : env_loans && *env_loans ? std::atoi(env_loans) : 100000;
  const bool keep = std::getenv("TARVIK_BENCH_KEEP") && std::string(std::getenv("TARVIK_BENCH_KEEP")) == "1";
  const int savings = argc > 3 ? std::atoi(argv[3]) : 500000;
  const int runs = argc > 4 ? std::atoi(argv[4]) : 2;
  const char* shape = std::getenv("TARVIK_BENCH_SHAPE");
  const bool latin1 = shape && std::string(shape) == "latin1";

  database::ConnectOptions o = bench::Options();
  auto server = bench::Open(o);
  // TARVIK_BENCH_REUSE=1 runs again on the databases a kept run left.
  const bool reuse = std::getenv("TARVIK_BENCH_REUSE") && std::string(std::getenv("TARVIK_BENCH_REUSE")) == "1";
  if (!reuse) bench::Recreate(*server, {kMain, kPelaporan}, bench::Charset::kServerDefault);
  o.database = kMain;
  o.max_idle = 1;
  o.max_open = 1;  // seeding uses temporary tables: one session
  auto main = bench::Open(o);
  auto& db = *main;
  auto t0 = Clock::now();
  if (!reuse) {
    Must(demobank::CreateTemplates(db));
    Must(demobank::AddLapbulDetailColumns(db));
    if (latin1) Must(demobank::ConvertCoreToLatin1(db, kMain));
    for (const char* f : {"01", "01_1", "02", "09", "09_1", "10", "14", "14_1", "05", "06",   "06_1", "06_2",
                          "07", "08",   "11", "12", "13",   "15", "17", "19",   "00", "00_4", "00_6", "00_7"}) {
      Must(db, "CREATE TABLE " + T(f) + " LIKE lbi_2018_" + f);
    }
    std::cout << "seeding " << offices << " offices, " << loans << " loans, " << savings << " savings accounts"
              << (latin1 ? ", core-banking database and report tables latin1" : "") << "\n";
    Seed(db, offices, loans, savings);
  }
  std::printf("seeded in %.1f s:", Seconds(t0));
  for (const char* f : {"01", "02", "06", "11", "12"}) {
    auto n = db.QueryRow("SELECT COUNT(*) FROM " + T(f));
    std::printf(" Form %s %lld rows;", f, n && *n ? static_cast<long long>((**n)[0].AsInt()) : -1LL);
  }
  std::printf("\n");
  // The scan: the per-office sum of Form 06 as one plain grouped scan, the
  // second of two reads so that both it and the phase find the table cached.
  double scan = 0;
  for (int i = 0; i < 2; ++i) {
    auto f0 = Clock::now();
    auto sums = db.Query("SELECT sandi_kantor, SUM(baki_debet) FROM " + T("06") + " GROUP BY sandi_kantor");
    scan = Seconds(f0);
    if (!sums || sums->empty()) std::exit((std::cerr << "scan read failed\n", 1));
  }
  std::printf("scan (one per-office sum scan of Form 06): %.2f s\n", scan);
  const auto sources = ReadSources(db);

  o.max_open = 8;
  o.max_idle = 4;
  auto pool = bench::Open(o);
  service::lapbul::RegisterUpdateStep(1, service::lapbul::UpdateSaldoNominLbi201801_1);
  service::lapbul::RegisterUpdateStep(2, service::lapbul::ApplyPenyesuaian);
  service::lapbul::RegisterUpdateStep(3, service::lapbul::PerbaikanDataSelisih);
  service::lapbul::RegisterUpdateSteps4To29();

  for (int run = 1; run <= runs; ++run) {
    service::lapbul::UpdateDataContext ctx;
    ctx.db = pool;
    ctx.pelaporan = kPelaporan;
    ctx.period = *service::report::Period::Month("202610");
    ctx.prefix = kPrefix;
    ctx.carry_figures = true;  // as the runner's whole run
    auto rows = ctx.db->Query("SELECT DISTINCT sandi_kantor FROM " + T("01") +
                              " WHERE sandi_kantor <> '' ORDER BY sandi_kantor DESC");
    if (!rows) return 1;
    for (const auto& r : *rows) ctx.offices.push_back(r[0].Text());

    Snapshot(db, sources);
    std::printf("run %d\n", run);
    auto phase = Clock::now();
    // As the runner does before step 1.
    service::lapbul::EnsureUpdateDataIndexes(ctx);
    std::printf("     %-62s %7.2f s\n", "indexes", Seconds(phase));
    const auto phase_statements = bench::ServerStatements(*server);
    for (const auto& step : service::lapbul::UpdateSteps()) {
      auto s0 = Clock::now();
      const auto before = bench::ServerStatements(*server);
      auto st = step.fn ? step.fn(ctx) : Status{};
      const auto statements = bench::ServerStatements(*server) - before;
      std::printf("  %2d %-62s %7.2f s %5lld st%s%s\n", step.number, step.label.c_str(), Seconds(s0),
                  static_cast<long long>(statements.all), st ? "" : (" ERROR " + st.error().Message()).c_str(),
                  ctx.db.Writes().Failed() ? (" FAILED " + ctx.db.Writes().Summary()).c_str() : "");
    }
    const double total = Seconds(phase);
    const auto all_statements = bench::ServerStatements(*server) - phase_statements;
    const int64_t changed = FindChanged(db, sources);
    const Floor floor = MeasureFloor(db, sources);
    const double fl = floor.read + floor.write;
    std::printf("  floor: %zu sources read once %.2f s + %lld changed rows written once %.2f s = %.2f s\n",
                sources.size(), floor.read, static_cast<long long>(changed), floor.write, fl);
    std::printf("        the reads of Form");
    for (size_t i = 0; i < floor.reads.size() && i < 4; ++i) {
      std::printf("%s %s %.2f s", i ? "," : "", floor.reads[i].second.c_str(), floor.reads[i].first);
    }
    std::printf(", the others %zu together %.2f s\n", floor.reads.size() > 4 ? floor.reads.size() - 4 : 0, [&] {
      double rest = floor.read;
      for (size_t i = 0; i < floor.reads.size() && i < 4; ++i) rest -= floor.reads[i].first;
      return rest;
    }());
    std::printf("  phase: %.2f s, floor %.2f s, %.1fx the floor; scan %.2f s, %.1fx the scan; %lld statements\n", total,
                fl, total / fl, scan, total / scan, static_cast<long long>(all_statements.all));
  }
  if (keep) return 0;
  if (!bench::Drop(*server, {kMain, kPelaporan})) return 1;
  return 0;
}
