// The SLIK module's service: report lifecycle (monthly "SLIK" and paid-off
// "SLIK_LUNAS" reports), send flags, summary sums, the history search and the
// two account registers. Safe for concurrent use: it keeps no state besides the
// shared context holder, whose snapshot each operation takes once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/service/report/db_context.h"
#include "internal/service/report/sent_report.h"
#include "internal/service/report/workbook_io.h"
#include "internal/service/slik/etlerr_parser.h"
#include "internal/service/slik/slik_exchange.h"
#include "pkg/utils/upload.h"
#include "pkg/errors/error.h"
#include "pkg/utils/grid_filter.h"

namespace tarvik::slik {
class SysParamGetter;
}

namespace tarvik::service::slik {

// A name filter on F01 first looks up the keys of the debtors who bear the
// name and binds them into the read while they are at most this many; beyond,
// the read finds them itself, matching the customers inside the statement.
inline constexpr size_t kF01NameKeysBound = 20000;

struct CreateLaporanRequest {
  std::string kode_laporan;  // "SLIK_LUNAS" for a paid-off report; anything else makes a monthly "SLIK"
  std::string tahun;         // texts as the request printed them
  std::string bulan;
  std::string jenis_pelaporan;
  std::string nomor_surat;
  std::string dibuat_oleh;
  std::string duplikasi_data;
  std::string tgl_lunas_mulai;  // YYYY-MM-DD or empty
  std::string tgl_lunas_selesai;
  bool force = false;
};

struct LaporanResult {
  int64_t id = 0;
  std::string kode_laporan, tahun, bulan, periode, nama_laporan, prefix_table, jenis_pelaporan;
  std::string status_lapor = "Draft";
};

// A paid-off report whose date range meets the requested one.
struct OverlapReport {
  int64_t id = 0;
  std::string prefix_table, tgl_mulai, tgl_akhir;  // dates YYYY-MM-DD, "" when null
};

// Either the new report, or (paid-off creation without force) the reports that
// overlap it, in which case nothing was changed.
struct CreateOutcome {
  std::optional<LaporanResult> laporan;
  std::vector<OverlapReport> overlapping;
};

struct ResumeSLIK {
  double baki_debet = 0;
  int64_t jumlah_aktif = 0;
  double nominal_lunas = 0;
  int64_t jumlah_lunas = 0;
  double nominal_debius = 0;
  int64_t jumlah_debius = 0;
};

// One cause of the difference between the report's active balance (F01 rows
// of condition 00) and the core's month-end balance: its accounts and the
// rupiah of the difference they make (report minus core).
struct SelisihSebab {
  std::string kode;        // "setelan", "f06", "lunas", "hapus_buku", "hapus_tagih", "tidak_dijelaskan"
  std::string keterangan;  // the clerk's words
  int64_t rekening = 0;
  double nominal = 0;
  std::vector<std::string> contoh;  // the first accounts, by account number
};

// The difference explained by cause; `sesuai` when every rupiah of it is.
struct SelisihRincian {
  double laporan = 0, core = 0, selisih = 0;
  std::vector<SelisihSebab> sebab;  // the causes that occur, unexplained last
  bool sesuai = false;
};

struct HistoryResult {
  bool no_tables = false;  // no table left after the segment filter
  int64_t tables_checked = 0;
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
};

enum class Register { Debius, HapusTagih };

class SlikService {
 public:
  SlikService(std::shared_ptr<report::ContextHolder> ctx, std::shared_ptr<tarvik::slik::SysParamGetter> sys_param);

  // Registers a report and makes its nine segment tables. Refusals (Invalid, or
  // Conflict for a period or prefix already taken) run no statement that changes
  // anything: "Tahun dan bulan wajib diisi", "Tahun tidak valid: %s", "Bulan
  // tidak valid: %s", "Tanggal lunas tidak valid: %s", "Tanggal lunas mulai
  // tidak boleh setelah tanggal lunas selesai", "Laporan periode %s dengan jenis
  // tersebut sudah ada". When the tables cannot be made, the registry rows go
  // again and the error is returned.
  Result<CreateOutcome> CreateLaporan(const CreateLaporanRequest& req);

  // Drops the report's segment and working tables, then its registry row and the
  // copy. An id without a row in the registry or its copy, or of another
  // module, fails NotFound "Laporan tidak ditemukan" and changes nothing.
  // A report marked sent goes only as `confirm` confirms it.
  Status DeleteLaporan(int64_t id, const report::SentConfirm& confirm = {});
  // The registry code (SLIK or SLIK_LUNAS) of the SLIK report with the id;
  // nullopt when no SLIK report has it.
  Result<std::optional<std::string>> KodeLaporan(int64_t id);
  // Sets status_lapor (report::CheckStatusLapor first). An id that names no
  // SLIK or SLIK_LUNAS report fails NotFound "Laporan tidak ditemukan" and
  // changes nothing.
  Status UpdateStatusLaporan(int64_t id, const std::string& status_lapor);

  // Sets status_kirim in every existing segment table of a registered SLIK
  // prefix, all in one transaction; a prefix that is not one fails Invalid, a
  // failed statement fails with its error and changes nothing.
  Status UpdateStatusKirimAll(std::string_view prefix, int64_t value);
  // The same for one SLIK table of the prefix; gives the update's error.
  Status UpdateStatusKirimTable(std::string_view prefix, std::string_view table, int64_t value);

  // Sums of the report's F01 table by condition code; zeros when the prefix is
  // not a registered SLIK prefix, the table is missing or the query fails.
  ResumeSLIK GetResume(std::string_view prefix, std::string_view kode_kantor);
  // The core-banking loan outstanding at the period's month end. 0 for a period
  // of fewer than eight digits (after a six-digit period becomes its last day).
  // When the month-end source is missing or cannot be read, the live sum of
  // `kredit`; 0 when that fails too. Never fails.
  double GetResumeCore(std::string_view periode, std::string_view kode_kantor);
  // The difference of the two figures above, account by account, by cause: a
  // channelling loan the bank's setting leaves out, reported in F06, paid off
  // (condition 02), written off (03) or charged off (04) in F01; whatever else
  // differs is "tidak dijelaskan". Errors: Invalid for a prefix that is no
  // registered SLIK report or a period that is no month; the failed read.
  Result<SelisihRincian> ExplainResumeDifference(std::string_view periode, std::string_view prefix,
                                                 std::string_view kode_kantor);

  // Rows of every routine monthly report's tables (and the computation's working
  // tables beside them) whose `column` (no_rekening, cif or nik: the caller's
  // fixed choice) equals the value, newest period first. Fails only when the
  // catalogue cannot be read.
  Result<HistoryResult> GetHistory(std::string_view segmen, std::string_view column, std::string_view value);

  // The register's accounts, read fresh; an empty list when the read fails.
  // An error when the list cannot be read: an empty list would read as "no account".
  Result<nlohmann::ordered_json> ListRegister(Register reg);
  // Marks accounts 1 (registered) then 0 (unregistered) in one transaction;
  // blank numbers are skipped. A failed statement fails the whole save.
  Status SaveRegister(Register reg, const std::vector<std::string>& registered,
                      const std::vector<std::string>& unregistered);

  // Exchange files (slik_exchange.cpp). The regulator text files of the report
  // with this prefix (an empty prefix: the core-banking templates), one per
  // segment, in a ZIP named after the period's last day; only rows whose send
  // flag is active, guarantors and collateral only of accounts sent in F01/F06.
  // A missing or refused table gives its header alone. Errors: Invalid
  // "periode tidak valid: %s" (six digits of a real month), "gagal membuat
  // direktori temporer: %w", "segmen %s gagal dibaca: %w" (the F01/F06 accounts),
  // "segmen %s gagal diekspor: %w" (a segment's read or file failed), "gagal zip: %w".
  Result<TxtZip> GenerateTxtZip(std::string_view periode, std::string_view prefix);
  // Reads a regulator error file for the report's segment named in the file
  // name, line by line: every send flag of that table is cleared and set again
  // on the rows the records' keys name, in one transaction; a record matches
  // when a row of its key was flagged by no earlier record (a repeated key does
  // not). Memory and statements grow with the records listed and the rows
  // matched, not with the file. `dry_run` keeps nothing and says what the upload
  // would clear. Errors: Invalid for an unknown segment or a line over 1 MiB,
  // Invalid naming the file's segment and period against the report's when no
  // record matches a row (or the report has no such table; nothing changed),
  // Conflict when the file's period or bank code is not the report's and
  // `confirm` does not name it (not for a dry run), or the failed statement
  // (nothing changed).
  Result<EtlerrProcessResult> ProcessEtlerr(std::string_view file_name, std::istream& content, std::string_view prefix,
                                            bool dry_run = false, const EtlerrConfirm& confirm = {});
  // The report workbook: one sheet per segment table (SLIK_F01 …), every row;
  // a table that cannot be read gets "ERROR" and the reason.
  Result<report::ExportFile> GenerateExcelFolder(std::string_view prefix);
  // Replaces each segment table that a sheet names (any case) with the sheet's
  // rows, every sheet in one transaction: a sheet that fails (a header naming
  // no column, a row the database refuses) is named with its row, and no table
  // changes, as when no sheet fills a table (Invalid). Gives the tables and
  // rows imported and the sheets passed over.
  Result<report::ImportSummary> ImportExcelFolder(std::string_view prefix, utils::UploadedFile upload);

  // Segment grid (slik_grid.cpp). Tables are refused unless they are SLIK
  // tables of a registered report (or the core-banking ones without prefix).
  // `filters` are (column, text) pairs; onlySelisih is passed as `only_selisih`.
  // Pages count from 0; a limit below 1 reads the first page. With `each`
  // every matching row goes to it as it is read, none held (the export).
  // With `keep_going`, the read's statements are stopped in the database once
  // it answers false (its client went away).
  Result<DynamicGetResult> DynamicGet(std::string_view table, std::string_view periode, std::string_view prefix,
                                      const std::vector<std::string>& sort, int64_t page, int64_t limit,
                                      const std::vector<std::pair<std::string, std::string>>& filters,
                                      bool only_selisih, bool descending = false,
                                      std::function<bool(nlohmann::ordered_json&&)> each = nullptr,
                                      std::function<bool()> keep_going = nullptr);
  Result<std::vector<utils::DistinctValue>> GetDistinctValues(std::string_view table, std::string_view periode,
                                                              std::string_view prefix, std::string_view column,
                                                              std::function<bool()> keep_going = nullptr);
  // Insert or update by key: "insert", "update" or "skip". `data` may carry prefixTable.
  Result<std::string> DynamicPost(std::string_view table, nlohmann::json data, const std::vector<std::string>& keys);
  Status DynamicDelete(std::string_view table, nlohmann::json data, const std::vector<std::string>& keys);

  // Creates the registry and its copy when missing and renames old monthly
  // report names; failures ignored.
  void ensureStatusPelaporanTable(database::Executor& db, const report::DbContext& ctx);

  std::shared_ptr<const report::DbContext> Context() const { return ctx_->Get(); }
  void SetDB(database::Handle db) { ctx_->SetDB(std::move(db)); }
  void SetDBName(std::string_view name) { ctx_->SetDBName(name); }

 private:
  Status deleteReport(database::Executor& db, const report::DbContext& ctx, int64_t id);
  // The paid-off reports whose range meets [mulai, selesai]: without `force`
  // the outcome that lists them (nothing changed), with it they are deleted and
  // nothing is returned; nothing either when there are none.
  std::optional<CreateOutcome> lunasTumpangTindih(database::Executor& db, const report::DbContext& ctx, bool legacy,
                                                  bool force, const std::string& mulai, const std::string& selesai);
  std::string param(std::string_view key);
  // The core's loans of the office (`kredit` as k, the balance as `baki`) at
  // the period's month end, or with `live` today's; nullopt for a period that
  // names no day, or a month-end source that is missing.
  struct CoreLoans {
    std::string baki;  // the balance's expression
    std::string from;  // FROM … WHERE …
    std::vector<database::Param> args;
  };
  std::optional<CoreLoans> coreLoans(database::DB& db, const report::DbContext& ctx, std::string_view periode,
                                     std::string_view kode_kantor, bool live);

  std::shared_ptr<report::ContextHolder> ctx_;
  std::shared_ptr<tarvik::slik::SysParamGetter> sys_param_;
};

}  // namespace tarvik::service::slik
