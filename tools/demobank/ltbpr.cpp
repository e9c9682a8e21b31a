/*
 * Prepares what the annual report reads: one function replays the patch's statements for its
 * templates, the other builds a December monthly report with a filled officials table. The
 * December report spans two databases: the form table lives in the reporting database, while its
 * template and the registry row belong to the main one. Both functions stop at the first failed
 * statement and hand its status back.
 */
#include "tools/demobank/ltbpr.h"

#include <string>
#include <vector>

#include "internal/service/patch/statements.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"
#include "tools/demobank/table_ddl.h"

namespace tarvik::demobank {

using database::Executor;
using database::Param;
using database::Qualified;
using database::Quote;

namespace {

struct Official {
  const char* nama;
  const char* nik;
  const char* jabatan;
  const char* audit;
  const char* pemantauan;
  const char* renum;
  const char* manrisk;
  const char* independen;  // null: not recorded
};

const std::vector<Official>& Officials() {
  static const std::vector<Official> rows = {
      {"Budi Santoso", "3201010101700001", "110", "00", "00", "00", "01", "0"},
      {"Siti Rahmawati", "3201010202750002", "120", "00", "00", "00", "02", "0"},
      {"Agus Wijaya", "3201010303650003", "210", "01", "02", "01", "00", "1"},
      {"Dewi Lestari", "3201010404680004", "220", "02", "01", "02", "00", "1"},
      {"", "3201010505800005", "310", "", "", "", "", nullptr},
  };
  return rows;
}

}  // namespace

// The statements run in the order in which the patch lists them, on the connection's default
// database. Entries that are blank after trimming are skipped, since the server rejects an empty
// query.
Status CreateLtbprTemplates(Executor& main) {
  for (auto sql : service::patch::LtbprStatements()) {
    std::string s(text::Trim(sql));
    if (s.empty()) continue;
    if (auto st = Run(main, s); !st) return st;
  }
  return {};
}

Status CreateLapbulDecember(Executor& main, const std::string& main_name, int year) {
  const std::string pel = main_name + "_pelaporan";
  // For 2024 the period is "202412" and the prefix "202412_0", so the officials table becomes
  // 202412_0_lbi_2018_00_2.
  const std::string periode = fmt::Sprintf("%d12", year), prefix = periode + "_0";
  if (auto st = Run(main, "CREATE DATABASE IF NOT EXISTS " + Quote(pel)); !st) return st;
  // The officials template as the monthly report's templates make it.
  std::string ddl = "CREATE TABLE IF NOT EXISTS `lbi_2018_00_2` (`id` INT(11) NOT NULL AUTO_INCREMENT";
  for (const char* n : {"flag_detail", "nama", "alamat", "nik", "jabatan", "komite_audit", "komite_pemantauan",
                        "komite_renum_dan_nominasi", "komite_manajemen_resiko", "komisaris_independen"})
    ddl += std::string(", `") + n + "` VARCHAR(100) DEFAULT NULL";
  ddl += ", PRIMARY KEY (`id`)) ENGINE=InnoDB DEFAULT CHARSET=utf8";
  // The template name is unqualified and lands in the connection's default database, while the
  // LIKE below looks in main_name. The two must therefore be the same database.
  if (auto st = CreateOrExtend(main, ddl); !st) return st;
  const std::string t = Qualified(pel, prefix + "_lbi_2018_00_2");
  // Dropping first keeps a second run from doubling the officials. LIKE then copies the columns
  // and the auto-increment key of the template, but none of its rows.
  if (auto st = Run(main, "DROP TABLE IF EXISTS " + t); !st) return st;
  if (auto st = Run(main, "CREATE TABLE " + t + " LIKE " + Qualified(main_name, "lbi_2018_00_2")); !st) return st;
  for (const auto& o : Officials()) {
    if (auto st = Run(main,
                      "INSERT INTO " + t +
                          " (`flag_detail`, `nama`, `nik`, `jabatan`, `komite_audit`, `komite_pemantauan`, "
                          "`komite_renum_dan_nominasi`, `komite_manajemen_resiko`, `komisaris_independen`) VALUES "
                          "('D', ?, ?, ?, ?, ?, ?, ?, ?)",
                      {o.nama, o.nik, o.jabatan, o.audit, o.pemantauan, o.renum, o.manrisk,
                       o.independen ? Param(o.independen) : Param(nullptr)});
        !st)
      return st;
  }
  // The insert selects from DUAL so that it can carry a condition: it adds nothing when a LAPBUL
  // row with this prefix is already registered. That is why the prefix is bound twice, once as a
  // value and once for the check.
  return Run(main,
             "INSERT INTO status_pelaporan (kode_laporan, nama_laporan, periode, tahun, bulan, status_lapor, "
             "tanggal_dibuat, dibuat_oleh, jenis_pelaporan, no_surat, prefix_table) SELECT 'LAPBUL', ?, ?, ?, 12, "
             "'Draft', NOW(), 'System', '0', '', ? FROM DUAL WHERE NOT EXISTS "
             "(SELECT 1 FROM status_pelaporan WHERE kode_laporan = 'LAPBUL' AND prefix_table = ?)",
             {fmt::Sprintf("Pelaporan Desember %d", year), periode, static_cast<int64_t>(year), prefix, prefix});
}

}  // namespace tarvik::demobank
