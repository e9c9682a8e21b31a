/*
 * Decides which table a SLIK request may touch, and holds the fixed lists that decision rests on.
 * The lists, the output rule and the two lifecycles are function-local statics, built on first use
 * and handed out by reference. ResolveTableRef only composes a name; CheckTableRef and
 * CheckRawTable then hold the request against the known table names, the registered report
 * prefixes and the database catalogue, in that order. Helpers that answer with a bool turn a
 * failed query into false, so a table refusal probes the connection before it says that the table
 * is missing.
 */
#include "internal/service/slik/slik_tables.h"
#include "internal/service/slik/slik_module.h"
#include "internal/service/slik/worker_service.h"

#include <algorithm>

#include "pkg/database/table_names.h"
#include "pkg/errors/format.h"
#include "pkg/tablemap/tablemap.h"
#include "pkg/text/text.h"

namespace tarvik::service::slik {

namespace {

// Monthly and paid-off reports name their tables alike, so neither may take a
// prefix the other holds.
const std::vector<std::string> kFamily = {kKodeSlik, kKodeSlikLunas};

}  // namespace

const std::vector<std::string>& SegmentTables() {
  static const std::vector<std::string> t = [] {
    std::vector<std::string> out;
    for (const auto& seg : tablemap::SlikSegments()) out.push_back(seg.Table);
    return out;
  }();
  return t;
}

const std::vector<std::string>& WorkingTables() {
  static const std::vector<std::string> t = {"slik_nomi", "slik_kredit", "slik_f01_temp", "slik_debius"};
  return t;
}

const std::vector<report::JobReads>& JobDependencies() {
  static const std::vector<report::JobReads> deps{
      {{"perhitunganslik"}, "Perhitungan SLIK", {{"tableprep", "Persiapan tabel", "slik_nomi", false}}},
      {{"updatedata"},
       "Pembaruan data hasil perhitungan",
       {{"perhitunganslik", "Perhitungan SLIK", "slik_f01", false}}},
  };
  return deps;
}

const report::FinalRule& OutputRule() {
  // Building the rule also builds the lifecycle and the dependency list it is made from. Since
  // those are function statics too, it does not matter which of them is asked for first.
  static const report::FinalRule rule = report::RuleOfJobs(SlikLifecycle().RunsModule(), {"tableprep", "perhitunganslik"},
                                                           "updatedata", JobDependencies(), StepLabel);
  return rule;
}

const std::vector<SegmentKey>& SegmentKeyMap() {
  static const std::vector<SegmentKey> m = [] {
    std::vector<SegmentKey> out;
    // A segment's URL key is its code in lower case ("d01"); its rows are keyed
    // as its definition marks them (one collateral may secure several loans,
    // pari-passu: each loan keeps its own row).
    for (const auto& seg : tablemap::SlikSegments())
      out.push_back({text::ToLower(seg.Code), {seg.Table, seg.KeyColumns()}});
    // These two tables are not among the tablemap segments. They are appended last so that the
    // segments stay at the front in walk order; their keys use a hyphen where the table names use
    // an underscore.
    out.push_back({"slik-keuangan", {"slik_keuangan", {"nasabah_id"}}});
    out.push_back({"slik-pemilik", {"slik_pemilik", {"id"}}});
    return out;
  }();
  return m;
}

// The pointer leads into SegmentKeyMap's static list, so it stays valid while the program runs and
// the caller must not free it.
const SegmentConfig* FindSegment(std::string_view key) {
  for (const auto& e : SegmentKeyMap())
    if (e.key == key) return &e.config;
  return nullptr;
}

void RegisterModule(report::ModuleRegistry& modules) {
  modules.Add({{&SlikLifecycle(), &SlikLunasLifecycle()}, {report::FixedBackupGroup("slik")}});
}

bool IsSlikTableName(std::string_view base) {
  const auto& seg = SegmentTables();
  const auto& work = WorkingTables();
  return std::find(seg.begin(), seg.end(), base) != seg.end() ||
         std::find(work.begin(), work.end(), base) != work.end() || base == "slik_keuangan" || base == "slik_pemilik";
}

const report::Lifecycle& SlikLifecycle() {
  // kFamily is a namespace-level vector, so the first call has to come after this file's static
  // initialisation, not from another file's static initialiser.
  static const report::Lifecycle lc(report::ModuleSpec{kKodeSlik, SegmentTables(), R"([0-9]{6}_0)", kFamily});
  return lc;
}

const report::Lifecycle& SlikLunasLifecycle() {
  // The pattern takes a range (20240101_20240331_LUNAS), a single day (20240115_LUNAS) or a month
  // (202401_LUNAS).
  static const report::Lifecycle lc(
      report::ModuleSpec{kKodeSlikLunas, SegmentTables(), R"(([0-9]{8}(_[0-9]{8})?|[0-9]{6})_LUNAS)", kFamily});
  return lc;
}

bool PrefixWellFormed(std::string_view prefix) {
  return SlikLifecycle().PrefixWellFormed(prefix) || SlikLunasLifecycle().PrefixWellFormed(prefix);
}

const report::Lifecycle* LifecycleOf(std::string_view kode) {
  if (kode == kKodeSlik) return &SlikLifecycle();
  if (kode == kKodeSlikLunas) return &SlikLunasLifecycle();
  return nullptr;
}

report::TableRef ResolveTableRef(const report::DbContext& ctx, std::string_view periode, std::string_view prefix,
                                 std::string_view table) {
  if (!prefix.empty()) return {ctx.pelaporan_name, std::string(prefix) + "_" + std::string(table)};
  if (!periode.empty()) {
    std::string p;
    for (char c : periode)
      if (c != '-') p.push_back(c);
    // With period "2024-01-31" and table slik_f01, the dashes go first (20240131), then the cut
    // leaves 202401 and the name becomes 202401_0_slik_f01. A period that is too short is not
    // refused here: "2024" gives 2024_0_slik_f01, whose prefix fits neither lifecycle's pattern
    // and fails in CheckTableRef.
    if (p.size() > 6) p.resize(6);
    return {ctx.pelaporan_name, p + "_0_" + std::string(table)};
  }
  return {ctx.main_name, std::string(table)};
}

bool PrefixRegistered(database::Executor& db, std::string_view prefix) {
  if (!PrefixWellFormed(prefix)) return false;
  // An error from this lookup is not reported: control falls through to the legacy read, and if
  // that fails as well the answer is false. Callers that must tell an error from "not registered"
  // have to ask separately, as CheckReportPrefix does.
  auto owned = SlikLifecycle().PrefixOwned(db, prefix);
  if (owned && *owned) return true;
  // Older installations keep some reports' prefix only in prefix_tabel; newer
  // ones have no such column, and the read then fails.
  database::ExpectFailures column_may_be_missing;
  // The legacy column counts only for rows whose prefix_table is NULL or empty; a row with both
  // columns filled is not found by its prefix_tabel.
  auto row = db.QueryRow(
      "SELECT COUNT(*) AS n FROM status_pelaporan WHERE kode_laporan IN (?, ?) AND COALESCE(prefix_table, '') = '' "
      "AND prefix_tabel = ?",
      std::string(kKodeSlik), std::string(kKodeSlikLunas), std::string(prefix));
  return row && *row && (**row)["n"].AsInt() > 0;
}

Status CheckReportPrefix(database::Executor& db, std::string_view prefix, ErrorKind unregistered) {
  if (!PrefixWellFormed(prefix))
    return Fail(fmt::Sprintf("prefix laporan tidak valid: %s", prefix), ErrorKind::Invalid);
  auto owned = SlikLifecycle().PrefixOwned(db, prefix);
  // A failed lookup goes back as the database's error, so that it is not mistaken for an
  // unregistered prefix.
  if (!owned) return Fail(owned.error());
  if (!*owned && !PrefixRegistered(db, prefix))
    return Fail(fmt::Sprintf("prefix laporan %s tidak terdaftar", prefix), unregistered);
  return {};
}

bool TableExists(database::Executor& db, const report::TableRef& t) {
  auto row =
      db.QueryRow("SELECT COUNT(*) AS n FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
                  t.schema, database::TableName(t.schema, t.table));
  return row && *row && (**row)["n"].AsInt() > 0;
}

namespace {

// A table not found, or the database's own error when the lookups could not
// reach it (a lost database is not a missing table).
// A refusal, unless the database itself is gone: then that is what the request meets.
Result<report::TableRef> Refused(database::Executor& db, const std::string& message) {
  // The probe runs on the refusal path alone, so a request that succeeds does not pay for the
  // extra query.
  if (auto alive = db.QueryRow("SELECT 1"); !alive) return std::unexpected(alive.error());
  return Fail(message, ErrorKind::NotFound);
}

Result<report::TableRef> Missing(database::Executor& db, std::string_view table) {
  return Refused(db, fmt::Sprintf("tabel %s tidak ditemukan", table));
}

}  // namespace

Result<report::TableRef> CheckTableRef(database::Executor& db, const report::DbContext& ctx, std::string_view periode,
                                       std::string_view prefix, std::string_view table) {
  auto missing = [&] { return Missing(db, table); };
  if (!IsSlikTableName(table)) return missing();
  auto ref = ResolveTableRef(ctx, periode, prefix, table);
  if (ref.schema == ctx.pelaporan_name) {
    // The prefix is cut back out of the composed name, so one check serves both an explicit prefix
    // and one derived from the period. For 202401_0_slik_f01 (17 characters) and slik_f01 (8), 17
    // - 8 - 1 leaves the first 8 characters, 202401_0.
    std::string p = ref.table.substr(0, ref.table.size() - table.size() - 1);
    if (!PrefixRegistered(db, p)) {
      // A well-formed prefix given by the caller but not registered is answered as a deleted
      // report. A malformed prefix, or one derived from a period, gets the plain "table not found"
      // message.
      if (!prefix.empty() && PrefixWellFormed(prefix)) return Refused(db, report::kMsgReportDeleted);
      return missing();
    }
  }
  if (!TableExists(db, ref)) return missing();
  return ref;
}

Result<report::TableRef> CheckRawTable(database::Executor& db, const report::DbContext& ctx, std::string_view selector,
                                       std::string_view prefix, std::string_view table) {
  // The period is passed empty, so without a prefix this path leads to the bare table in the main
  // database, not to a monthly report's table.
  if (!prefix.empty() || !text::EqualFold(selector, "pelaporan")) return CheckTableRef(db, ctx, "", prefix, table);
  auto missing = [&] { return Missing(db, table); };
  std::vector<std::string> names = SegmentTables();
  names.insert(names.end(), WorkingTables().begin(), WorkingTables().end());
  names.push_back("slik_keuangan");
  names.push_back("slik_pemilik");
  for (const auto& base : names) {
    // The name must end in "_" plus a known base and have at least one character before that.
    // 202401_0_slik_f01 yields the prefix 202401_0, while a bare slik_f01 is skipped for having no
    // prefix.
    if (table.size() <= base.size() + 1 || !table.ends_with("_" + base)) continue;
    std::string_view p = table.substr(0, table.size() - base.size() - 1);
    if (!PrefixRegistered(db, p)) continue;
    report::TableRef ref{ctx.pelaporan_name, std::string(table)};
    if (TableExists(db, ref)) return ref;
  }
  return missing();
}

std::string NamaBulan(int month) {
  static const char* names[] = {"JANUARI", "FEBRUARI", "MARET",     "APRIL",   "MEI",      "JUNI",
                                "JULI",    "AGUSTUS",  "SEPTEMBER", "OKTOBER", "NOVEMBER", "DESEMBER"};
  if (month < 1 || month > 12) return "";
  return names[month - 1];
}

report::FileLayout SlikFileLayout(std::string_view table) {
  const std::string lower = text::ToLower(std::string(table));
  // The last "slik_" marks where the base name starts, which drops a report prefix of any length:
  // 202401_0_SLIK_F01 becomes slik_f01.
  const size_t at = lower.rfind("slik_");
  if (at == std::string::npos) return {"SLIK", nullptr};
  return {"SLIK", tablemap::FindSlikLayoutForTable(std::string_view(lower).substr(at))};
}

}  // namespace tarvik::service::slik
