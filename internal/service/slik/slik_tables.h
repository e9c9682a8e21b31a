// The SLIK module's tables and names: the segment tables of a report in the order
// every walk follows, the segment key map of the URL keys, the two lifecycles
// (monthly "SLIK" and paid-off "SLIK_LUNAS") and the checks a name from a request
// passes before it reaches a statement. Everything here is fixed at start-up and
// only read afterwards.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/service/report/column_value.h"
#include "internal/service/report/db_context.h"
#include "internal/service/report/final_results.h"
#include "internal/service/report/lifecycle.h"
#include "internal/service/report/period.h"
#include "internal/service/report/source_check.h"
#include "internal/service/report/table_access.h"
#include "pkg/errors/error.h"

namespace tarvik::service::slik {

inline constexpr const char* kKodeSlik = "SLIK";
inline constexpr const char* kKodeSlikLunas = "SLIK_LUNAS";

// The segments' template tables in walk order (tablemap::SlikSegments()):
// slik_f01, slik_f02, slik_f06, slik_d01, slik_d02, slik_p01, slik_m01, slik_k01, slik_a01.
const std::vector<std::string>& SegmentTables();
// The computation's working tables of a report, dropped with it.
const std::vector<std::string>& WorkingTables();

struct SegmentConfig {
  std::string Table;
  std::vector<std::string> PKs;
};
struct SegmentKey {
  std::string key;  // URL key: d01 … m01, slik-keuangan, slik-pemilik
  SegmentConfig config;
};
// The eleven URL keys: the nine segments in walk order, then slik-keuangan and
// slik-pemilik.
const std::vector<SegmentKey>& SegmentKeyMap();
// The entry of a URL key (exact spelling); nullptr for any other text.
const SegmentConfig* FindSegment(std::string_view key);

// A base name of the SLIK module: a segment table, a working table,
// slik_keuangan or slik_pemilik. Exact, lower case.
bool IsSlikTableName(std::string_view base);

// What each job reads of the others: the computation reads the prepared
// tables, the update phase the computed facilities.
const std::vector<report::JobReads>& JobDependencies();

// What a report's outputs (its text ZIP, workbook and segment workbooks) need:
// the table preparation and the computation ended "done" and the update phase
// ran after the computation. The default-data job writes the core-banking
// records, not the report's, and is no step of its results.
const report::FinalRule& OutputRule();

// Monthly reports: prefix "<YYYYMM>_0", registry code "SLIK".
const report::Lifecycle& SlikLifecycle();
// Paid-off reports: prefix "<YYYYMMDD>[_<YYYYMMDD>]_LUNAS" or "<YYYYMM>_LUNAS".
const report::Lifecycle& SlikLunasLifecycle();
// Either pattern; no SQL.
bool PrefixWellFormed(std::string_view prefix);
// The lifecycle that owns registry code `kode`; nullptr for another module's code.
const report::Lifecycle* LifecycleOf(std::string_view kode);

// The table a request names by period or prefix (no trimming): the prefix's
// table in the reporting database; else the routine monthly report's table of
// the period's first six characters after removing "-"; else the bare table in
// the core-banking database. Only builds the name: see CheckTableRef.
report::TableRef ResolveTableRef(const report::DbContext& ctx, std::string_view periode, std::string_view prefix,
                                 std::string_view table);

// The table a request may use: `table` is a SLIK base name; a prefixed table
// needs a well-formed prefix registered under "SLIK" or "SLIK_LUNAS" (checked in
// that order, before the catalogue); and the table must exist. Fails NotFound
// with "tabel %s tidak ditemukan" otherwise (names are never echoed into SQL).
Result<report::TableRef> CheckTableRef(database::Executor& db, const report::DbContext& ctx, std::string_view periode,
                                       std::string_view prefix, std::string_view table);

// The table a raw table request names (`db`, `prefixTable`, `table`): with a
// prefix, the report's copy of the SLIK table `table`; with `db` "pelaporan"
// (any case) and no prefix, a reporting-database table whose name is a
// registered SLIK prefix, "_" and a SLIK table name; else the SLIK table
// `table` of the core-banking database. The table must exist. Fails NotFound
// "tabel %s tidak ditemukan" otherwise.
Result<report::TableRef> CheckRawTable(database::Executor& db, const report::DbContext& ctx, std::string_view selector,
                                       std::string_view prefix, std::string_view table);

// The SLIK text file a segment table goes to: `table` a base name (slik_f01)
// or a report's table (<prefix>_slik_f01), any letter case; no layout for
// another table.
report::FileLayout SlikFileLayout(std::string_view table);

// Whether a registered SLIK report (either code) owns this well-formed prefix,
// by prefix_table or, for a row without one, by the legacy prefix_tabel.
bool PrefixRegistered(database::Executor& db, std::string_view prefix);
// A prefix a request names a report by: well formed (else Invalid) and owned
// by a monthly report or registered (else `unregistered`, "prefix laporan %s
// tidak terdaftar").
Status CheckReportPrefix(database::Executor& db, std::string_view prefix, ErrorKind unregistered);

// Whether the catalogue holds this table; false when the question fails.
bool TableExists(database::Executor& db, const report::TableRef& t);

// "JANUARI" … "DESEMBER"; "" outside 1..12.
std::string NamaBulan(int month);

}  // namespace tarvik::service::slik
