// The adjustment audit log: which figures the report jobs changed, from what to
// what. Table sys_audit_adjustment of the reporting database (<main>_pelaporan).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service {

// One logged adjustment. Writers fill every text; ID and CreatedAt are the
// table's. JSON keys: id, modul, periode, prefix_table, form_code, table_name,
// record_id, field_name, tipe_penyesuaian, nilai_awal, nilai_baru, keterangan,
// created_at.
struct AuditAdjustmentEntry {
  int64_t ID = 0;
  std::string Modul;
  std::string Periode;
  std::string PrefixTable;
  std::string FormCode;
  std::string TableName;
  std::string RecordID;
  std::string FieldName;
  std::string TipePenyesuaian;
  std::string NilaiAwal;
  std::string NilaiBaru;
  std::string Keterangan;
  // UTC; the zero time point when the stored value could not be read.
  std::chrono::system_clock::time_point CreatedAt{};
};

struct AuditPage {
  std::vector<AuditAdjustmentEntry> entries;  // newest first
  int64_t total = 0;                          // all matching entries
};

// Safe for concurrent use by many writing jobs and the audit route; SetDB and
// SetDBName may run meanwhile, and each statement uses either the old or the new
// connection and name. Without a connection the writes fail with
// "koneksi database audit belum tersedia" and the reads answer empty.
class AuditService {
 public:
  // main_name: the main database name; the log lives in main_name + "_pelaporan".
  AuditService(database::Handle db, const std::string& main_name);

  // Replaces the connection; a null handle is ignored.
  void SetDB(database::Handle db);
  // Moves the log to name + "_pelaporan"; an empty name is ignored.
  void SetDBName(const std::string& main_name);

  // Creates the table in the reporting database and its plain copy in the main
  // database when missing. Returns the reporting database's error only.
  Status EnsureTable();

  // Writes one entry; a failure is logged and returned.
  Status LogAdjustment(const AuditAdjustmentEntry& e);
  // Writes the entries in list order with multi-row inserts of at most
  // kAuditBatchRows entries (and well below the server's packet limit); the first
  // failing statement ends the call, logged and returned. Earlier statements stay
  // written. An empty list runs nothing.
  Status LogBatch(const std::vector<AuditAdjustmentEntry>& entries);
  // The same on the caller's transaction, so the entries commit or roll back
  // with the change they describe. The table must exist (EnsureTable): a
  // missing one fails the write instead of being made inside the transaction.
  Status LogBatchIn(database::Executor& tx, const std::vector<AuditAdjustmentEntry>& entries);
  // Deletes the entries of the module and period, and of the prefix when given.
  Status ClearByPeriode(const std::string& modul, const std::string& periode, const std::string& prefix_table);
  // The same, limited to the entries of the given types (one job's own entries).
  // An empty type list deletes nothing.
  Status ClearByTipe(const std::string& modul, const std::string& periode, const std::string& prefix_table,
                     const std::vector<std::string>& tipes);
  // The entries of the module, period, prefix and type, oldest first, with ID,
  // FormCode, TableName, RecordID and FieldName filled (what a job needs to tell
  // its earlier entries apart).
  Result<std::vector<AuditAdjustmentEntry>> ListByTipe(const std::string& modul, const std::string& periode,
                                                       const std::string& prefix_table, const std::string& tipe);
  // Deletes the entries of the given ids. An empty list runs nothing.
  Status DeleteByIDs(const std::vector<int64_t>& ids);

  // One page of the entries matching the non-empty filters, newest first, with
  // the total. form_code is widened to its variant spellings (WidenFormCode) and
  // matched against form_code or table_name. limit below 1 reads 100, above 1000
  // reads 1000. Never fails: unreadable tables give an empty page (and the table
  // is ensured).
  AuditPage GetAdjustments(const std::string& modul, const std::string& periode, const std::string& prefix_table,
                           const std::string& form_code, int64_t limit, int64_t offset);

 private:
  std::pair<database::Handle, std::string> Target();

  std::mutex mu_;
  database::Handle db_;
  std::string table_;  // `<reporting>`.`sys_audit_adjustment`
};

// At most this many entries per insert: 11 bound values each stay within the
// 65,535 values a statement may carry.
inline constexpr size_t kAuditBatchRows = 5957;

// The [begin, end) ranges of the statements LogBatch writes for entries of the
// given encoded sizes: at most max_rows each, and at most max_bytes of values
// (an entry larger than that goes alone).
std::vector<std::pair<size_t, size_t>> AuditBatches(const std::vector<size_t>& entry_bytes, size_t max_rows,
                                                    size_t max_bytes);

// The spellings a form code is known by in the log: the trimmed code, its small
// and capital forms, and for F5 / F05.1 / lbi_2018_05 / lbi_2018_05_1 the
// equivalent formPP00, PP00, lbi_2018_PP, formPP0S, formPPS, lbi_2018_PP_S, PP0S
// and FP.S forms.
std::set<std::string> WidenFormCode(const std::string& form_code);

}  // namespace tarvik::service
