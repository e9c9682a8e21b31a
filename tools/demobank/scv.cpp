/*
 * Builds the SCV tables of the demo bank through SQL text and fills them with rows computed from
 * the row number alone, so the same counts give the same rows. Templates come first: a report's
 * four tables are made from them with LIKE, then filled by the routine that can also fill the
 * templates. Customer codes link the tables, so one owner formula serves savings, joint owners and
 * loans. The first SQL error is returned at once, and nothing here rolls back what ran before it.
 */
#include "tools/demobank/scv.h"

#include <cstdio>
#include <functional>
#include <vector>

#include "internal/service/patch/statements.h"
#include "pkg/text/text.h"

namespace tarvik::demobank {

namespace {

Status Exec(database::Executor& db, const std::string& sql) {
  if (auto r = db.Exec(sql); !r) return std::unexpected(r.error());
  return {};
}

// Seven digits are a minimum, not a limit: 42 with 'C' gives C0000042, and 10000000 gives
// C10000000.
std::string Code(char c, int64_t n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%c%07lld", c, static_cast<long long>(n));
  return buf;
}

// Writes `n` rows made by `row(i)` (1-based, a parenthesised value list) in
// inserts of 1,000 rows.
Status InsertRows(database::Executor& db, const std::string& head, int64_t n,
                  const std::function<std::string(int64_t)>& row) {
  // The text restarts with `head` whenever it is empty, and the `i == n` test sends the last short
  // batch: 2,500 rows go out as 1,000, 1,000 and 500. With n of zero or less nothing is sent.
  std::string sql;
  for (int64_t i = 1; i <= n; ++i) {
    sql += (sql.empty() ? head : ",") + row(i);
    if (i % 1000 == 0 || i == n) {
      if (auto st = Exec(db, sql); !st) return st;
      sql.clear();
    }
  }
  return {};
}

std::string Day(int64_t i) {
  char buf[16];
  // Days stop at 28, so the date exists in every month; the quotes are part of the result. Row 60
  // gives month 60 % 12 + 1 = 1 and day 60 % 28 + 1 = 5, so '2023-01-05'.
  std::snprintf(buf, sizeof buf, "'2023-%02d-%02d'", static_cast<int>(i % 12) + 1, static_cast<int>(i % 28) + 1);
  return buf;
}

}  // namespace

Status CreateScvTemplates(database::Executor& main) {
  for (auto s : service::patch::ScvStatements()) {
    std::string sql(text::Trim(s));
    // As the patch does: an SCV reference table is never dropped.
    if (sql.empty() || text::ToUpper(sql.substr(0, 10)) == "DROP TABLE") continue;
    if (auto st = Exec(main, sql); !st) return st;
  }
  return {};
}

Status FillScvTables(database::Executor& db, const std::string& schema, const std::string& prefix,
                     const ScvRows& rows) {
  auto table = [&](const char* t) {
    return database::Qualified(schema, prefix.empty() ? std::string(t) : prefix + "_" + t);
  };
  for (const char* t : {"scv_nasabah", "scv_simpanan", "scv_simpanan_joint", "scv_kewajiban"})
    if (auto st = Exec(db, "DELETE FROM " + table(t)); !st) return st;
  // At least 1, because `owner` divides by it. With 120 customers account 121 wraps to (121 - 1) %
  // 120 + 1 = 1, which is C0000001.
  int64_t customers = rows.nasabah > 0 ? rows.nasabah : 1;
  auto owner = [&](int64_t i) { return Code('C', (i - 1) % customers + 1); };
  if (auto st = InsertRows(
          db,
          "INSERT INTO " + table("scv_nasabah") +
              " (`detail`, `cif`, `nama`, `jenis_id`, `no_identitas`, `nama_ibu_kandung`, `tgl_lahir`, `alamat`, "
              "`kota_kab`, `kewarganegaraan`, `no_telp`, `flag_fraud`, `hub_dgn_bank`, `hub_pihak_terkait`, "
              "`gol_nasabah`) VALUES ",
          rows.nasabah,
          [&](int64_t i) {
            return "('D','" + Code('C', i) + "','Nasabah " + std::to_string(i) + "','KTP','3201" +
                   std::to_string(1000000000 + i) + "','Ibu " + std::to_string(i) + "'," +
                   (i % 7 == 0 ? std::string("NULL") : Day(i)) + ",'Jl. Merdeka No. " + std::to_string(i) +
                   "/RT 01','0191','WNI','08123" + std::to_string(100000 + i) + "','1','n','20','9000')";
          });
      !st)
    return st;
  if (auto st = InsertRows(
          db,
          "INSERT INTO " + table("scv_simpanan") +
              " (`detail`, `klasifikasi_rekening`, `jml_pemilik`, `cif`, `jenis_simpanan`, `no_rekening`, "
              "`status_dana`, `tgl_mulai`, `jenis_tingkat_bunga`, `tingkat_bunga`, `cashback`, `tingkat_bunga_lps`, "
              "`kategori_bunga_simpanan`, `saldo`, `nominal_blokir`, `alasan_blokir`, `bunga_accrual`, "
              "`tgl_accrual_terakhir`, `tgl_jt`) VALUES ",
          rows.simpanan,
          [&](int64_t i) {
            // Both choices close the quote opened after 'D', so the kind and the owner count
            // change together. Row 15 is joint (15 % 5 = 0) and also a DEP (15 % 3 = 0), which
            // gives it a maturity date where TAB rows have NULL.
            bool joint = i % 5 == 0;
            return std::string("('D','") + (joint ? "J',2" : "I',1") + ",'" + owner(i) + "','" +
                   (i % 3 == 0 ? "DEP" : "TAB") + "','" + Code('S', i) + "','1','2023-01-01','1',3.50,0.00,4.25,'1'," +
                   std::to_string(i * 1000) + ",0,NULL," + std::to_string(i) + ",'2024-01-31'," +
                   (i % 3 == 0 ? std::string("'2024-06-30'") : std::string("NULL")) + ")";
          });
      !st)
    return st;
  // Two rows share an account: rows 1 and 2 both give ((i + 1) / 2) * 5 = 5, rows 3 and 4 give 10,
  // so the shares of 50.00 add up to 100. The step of 5 must match the joint rule of the savings
  // rows. The default 40 rows reach S0000100, which needs at least 100 savings rows.
  if (auto st = InsertRows(
          db,
          "INSERT INTO " + table("scv_simpanan_joint") +
              " (`detail`, `cif`, `no_rekening`, `persen_kepemilikan`) VALUES ",
          rows.joint,
          [&](int64_t i) { return "('D','" + owner(i + 1) + "','" + Code('S', ((i + 1) / 2) * 5) + "',50.00)"; });
      !st)
    return st;
  return InsertRows(db,
                    "INSERT INTO " + table("scv_kewajiban") +
                        " (`detail`, `cif`, `no_rekening`, `jenis_kewajiban`, `kolek`, `plafon`, `baki_debet`, "
                        "`tunggakan_pokok`, `tunggakan_bunga`, `jenis_agunan`, `tgl_mulai`, `tgl_jt`, "
                        "`kategori_usaha`) VALUES ",
                    rows.kewajiban, [&](int64_t i) {
                      return "('D','" + owner(i) + "','" + Code('K', i) + "','03','" + std::to_string(i % 5 + 1) +
                             "'," + std::to_string(i * 10000000) + "," + std::to_string(i * 7500000) + ",0,0,'200'," +
                             Day(i) + ",'2026-12-31','01')";
                    });
}

Status CreateScvReport(database::Executor& main, const std::string& main_name, const std::string& periode,
                       const ScvRows& rows) {
  // `periode` is cut by position: 202401 gives the year 2024, the month 01 and the prefix
  // 202401_0. Fewer than four characters make substr throw std::out_of_range.
  std::string prefix = periode + "_0";
  std::string pelaporan = main_name + "_pelaporan";
  if (auto st = Exec(main, "CREATE DATABASE IF NOT EXISTS " + database::Quote(pelaporan)); !st) return st;
  // Removing the old entry first keeps a rerun from registering the report twice. The table is
  // named without a schema, so the connection's current database must be the one that holds the
  // registry.
  if (auto r = main.Exec("DELETE FROM `status_pelaporan` WHERE `kode_laporan` = 'SCV' AND `prefix_table` = ?", prefix);
      !r)
    return std::unexpected(r.error());
  if (auto r = main.Exec(
          "INSERT INTO `status_pelaporan` (`kode_laporan`, `nama_laporan`, `periode`, `tahun`, `bulan`, "
          "`status_lapor`, `tanggal_dibuat`, `dibuat_oleh`, `jenis_pelaporan`, `periode_pengiriman`, `no_surat`, "
          "`prefix_table`) VALUES ('SCV', ?, ?, ?, ?, 'Draft', NOW(), 'System', '0', 'M', '', ?)",
          "Pelaporan Rutin Periode Bulanan " + periode, periode, periode.substr(0, 4), periode.substr(4, 2), prefix);
      !r)
    return std::unexpected(r.error());
  for (const char* t : {"scv_nasabah", "scv_kewajiban", "scv_simpanan", "scv_simpanan_joint"}) {
    std::string target = database::Qualified(pelaporan, prefix + "_" + t);
    // LIKE copies columns and indexes but no rows, so a rebuilt report follows the present
    // template.
    if (auto st = Exec(main, "DROP TABLE IF EXISTS " + target); !st) return st;
    if (auto st = Exec(main, "CREATE TABLE " + target + " LIKE " + database::Qualified(main_name, t)); !st) return st;
  }
  return FillScvTables(main, pelaporan, prefix, rows);
}

}  // namespace tarvik::demobank
