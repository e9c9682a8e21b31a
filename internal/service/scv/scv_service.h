// The SCV report management: registry rows of module "SCV" with their four
// tables, the deposit insurance agency's text files in a ZIP, the four-sheet
// workbook out and back in, and the key-based save and delete of the grids.
// Errors carry the messages the replies show; their kind says which reply:
// Invalid (refused, 400), NotFound (200 "01"), Conflict (400), anything else a
// failure (500).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "internal/service/report/db_context.h"
#include "internal/service/report/sent_report.h"
#include "internal/service/report/text_export.h"
#include "internal/service/report/workbook_io.h"
#include "internal/service/scv/scv_tables.h"
#include "pkg/errors/error.h"
#include "pkg/utils/xlsx_reader.h"

namespace tarvik::service {
class SysParamService;
}

namespace tarvik::service::scv {

// Used for every field of the deposit insurer's detail files (scv_files.cpp)
// only. One field by the layout's type word: null is empty; date
// YYYYMMDD of a date, or of a YYYYMMDD / YYYY-MM-DD text, else empty; number
// rounds a double half away from zero and drops a text's ".00" and leading
// zeros ("0" when unreadable); decimal and decimalkoma two decimals with "." or
// ",". Where it differs from LTBPR's (which truncates a double and checks the
// calendar) and OBOX's, the deposit insurer's layout asks for it.
std::string FormatByType(const database::Value& v, std::string_view type);

// The name of a report: type, sending period and month label joined by blanks,
// e.g. "Pelaporan Rutin Periode Bulanan Januari 2024".
std::string ReportName(std::string_view jenis, std::string_view pengiriman, int month, std::string_view tahun);

// "202401" -> "202312".

struct CreateRequest {
  std::string tahun, bulan, jenis_pelaporan, periode_pengiriman, nomor_surat, dibuat_oleh, duplikasi_data;
};

// A download: the file, its folder (removed once sent) and its name.
struct Download {
  report::ExportFile file;
  std::string name;
};

struct SaveResult {
  std::string mode;  // "insert", "update" or "skip"
  int64_t id = 0;    // the new row's id
  int64_t affected = 0;
};

// Safe for concurrent use: each operation takes one snapshot of the shared
// context, so a reconnect in between never mixes handles and names.
class ScvService {
 public:
  ScvService(std::shared_ptr<report::ContextHolder> ctx, std::shared_ptr<SysParamService> sys_param);

  // Registers a report and makes its four tables, copying the previous month's
  // routine report when duplikasi_data is "ya". Gives {id, kode_laporan,
  // nama_laporan, periode, jenis_pelaporan, nomor_surat}. Refusals (Invalid):
  // "Tahun dan bulan wajib diisi", "Tahun tidak valid: %s", "Bulan tidak valid:
  // %s", "Jenis pelaporan tidak valid: %s"; Conflict "Laporan dengan periode %s
  // dan jenis pelaporan %s sudah ada.". When a table or its copy cannot be
  // made, nothing of the report remains.
  Result<nlohmann::ordered_json> CreateLaporan(const CreateRequest& req);

  // The SCV report with the id (a row of another module is never touched);
  // NotFound "Laporan tidak ditemukan".
  // A report marked sent goes only as `confirm` confirms it.
  Status DeleteLaporan(int64_t id, const report::SentConfirm& confirm = {});
  Status UpdateLaporan(int64_t id, const std::string& jenis, const std::string& nomor_surat);
  // "Draft", "Belum Lapor" or "Sudah Lapor"; another text is Invalid "Status
  // lapor tidak valid: %s".
  Status UpdateStatusLaporan(int64_t id, const std::string& status_lapor);

  // DN, DK, DSN and DSJ text files of the report (templates without a prefix)
  // zipped as SCV_<periode>_<stamp>.zip. Invalid for a period that is not six
  // digits, a prefix not registered for SCV, or a type or sending period that
  // cannot name a file.
  Result<Download> GenerateTxtFolder(std::string periode, std::string prefix, std::string versi,
                                     std::string pengiriman);
  // The four tables as four sheets, every cell as text; Invalid "Periode wajib
  // disertakan" and the period and prefix refusals above. Fails when a table
  // holds more rows than a sheet.
  Result<Download> GenerateExcelFolder(std::string_view periode, std::string_view prefix);
  // Replaces each table a sheet names, all sheets in one transaction; gives the
  // sheets passed over. "Import Excel gagal: ..." names the failed rows, or
  // (Invalid) that no sheet filled a table; every table is unchanged then.
  Result<report::ImportSummary> ImportExcelFolder(utils::XlsxReader& book, std::string_view prefix);

  // Saves one row by the table's key columns: an update of every row with that
  // key, else an insert. Invalid "Tidak ada kolom valid untuk disimpan" when no
  // key names a column.
  Result<SaveResult> SaveByKey(const OpenTable& t, const ScvTable& def, const nlohmann::json& values);
  // Deletes every row with the key; gives the rows deleted.
  Result<uint64_t> DeleteByKey(const OpenTable& t, const ScvTable& def, const nlohmann::json& key);

  // The code lists for the grids' pickers: each of CodeTables() as
  // report::CodeLists gives it.
  Result<nlohmann::json> KodeReferensi() const;

  std::shared_ptr<const report::DbContext> Context() const { return ctx_->Get(); }

 private:
  std::shared_ptr<report::ContextHolder> ctx_;
  std::shared_ptr<SysParamService> sys_param_;
};

}  // namespace tarvik::service::scv
