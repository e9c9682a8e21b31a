// The monthly report's lifecycle: a registry row of module "LAPBUL" with its 45
// form tables in the reporting database, created, duplicated, updated and deleted.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "internal/service/report/db_context.h"
#include "internal/service/report/sent_report.h"
#include "internal/service/report/lifecycle.h"
#include "internal/service/report/text_export.h"
#include "pkg/errors/error.h"

namespace tarvik::service {
class SysParamService;
}

namespace tarvik::service::lapbul {

inline constexpr const char* kKodeLapbul = "LAPBUL";

// The lifecycle engine configured for the monthly report: code "LAPBUL", the
// report table set, prefixes of a six-digit period, "_" and a digit-only type.
const report::Lifecycle& LapbulLifecycle();

// The previous period of a six-digit period ("202401" gives "202312"); any
// other text comes back unchanged, an unreadable part counts as 0.

// Type names of nama_laporan; "" for a type outside the four.
std::string JenisName(std::string_view jenis);
// "Januari" … "Desember"; "" outside 1..12.
std::string MonthName(int month);

// Safe for concurrent use: holds no state of its own besides the shared context
// holder, whose snapshot each operation takes once.
class LapbulService {
 public:
  LapbulService(std::shared_ptr<report::ContextHolder> ctx, std::shared_ptr<SysParamService> sys_param);

  // Registers a report and makes its 45 tables from the body's snake_case keys
  // (tahun, bulan, jenis_pelaporan, nomor_surat, dibuat_oleh, duplikasi_data).
  // Gives {id, kode_laporan, nama_laporan, periode, jenis_pelaporan, nomor_surat}.
  // Refusals carry the messages the UI shows ("Tahun dan bulan wajib diisi",
  // "Laporan periode %s dengan jenis tersebut sudah ada", …). When the tables
  // cannot all be made, nothing of the report remains and an error is returned.
  Result<nlohmann::json> CreateLaporan(const nlohmann::json& body);

  // Copies a LAPBUL report to another type of its period. Gives the new report
  // with its prefix_table. A source id of another module is not found.
  Result<nlohmann::json> DuplicateLaporan(int64_t source_id, const std::string& target_jenis,
                                          const std::string& nomor_surat, const std::string& dibuat_oleh);

  // Drops the report's tables, then its row. Fails NotFound with "laporan tidak
  // ditemukan: …" when no LAPBUL row has the id; nothing changes then.
  // A report marked sent goes only as `confirm` confirms it.
  Status DeleteLaporan(int64_t id, const report::SentConfirm& confirm = {});

  // Set no_surat / status_lapor and tanggal_update on a LAPBUL row. An id that
  // names no LAPBUL report changes nothing: NotFound "Laporan tidak ditemukan".
  // A status other than "Draft", "Belum Lapor" or "Sudah Lapor" is Invalid.
  Status UpdateLaporan(int64_t id, const std::string& nomor_surat);
  Status UpdateStatusLaporan(int64_t id, const std::string& status_lapor);

  // A prefix that requests may name: well formed (checked before any SQL) and
  // registered for LAPBUL.
  Status CheckPrefix(std::string_view prefix);

  // Fills a report table from its template: the template's rows, then only the
  // position rows of the ledger forms with their amounts zeroed. The first
  // failed statement's error.
  Status copyFromMaster(database::Executor& db, const report::DbContext& ctx, const std::string& tmpl,
                        const std::string& target);

  // The regulator text files of the report under `prefix` and their PDF
  // attachments, zipped as LAPBUL_<periode>.zip in a work folder that goes when
  // the result is dropped. Fails "periode wajib diisi", "periode harus 6 digit
  // angka: …", a header field (letter number, type, bank code) holding a line
  // break or "|" (Invalid), or on the folder or the ZIP (lapbul_txt.cpp).
  Result<report::ExportFile> GenerateTxtFolder(std::string_view prefix, std::string_view periode,
                                               std::string_view jenis, std::string_view no_surat);
  // The letter number of the LAPBUL report of the prefix (empty when it has
  // none); Invalid for a malformed prefix, NotFound without such a report.
  Result<std::string> LetterNumber(std::string_view prefix);
  // The bank's regulator code (LBI_SANDI_BANK); "000000" while it is not set.
  std::string BankCode() const;
  // One sheet per report table with every row, so the workbook can come back
  // into the report; a table beyond a sheet's rows refuses it (lapbul_excel.cpp).
  Result<report::ExportFile> GenerateExcelFolder(std::string_view prefix);

  std::shared_ptr<const report::DbContext> Context() const { return ctx_->Get(); }
  void SetDB(database::Handle db) { ctx_->SetDB(std::move(db)); }
  void SetDBName(std::string_view name) { ctx_->SetDBName(name); }

 private:
  std::shared_ptr<report::ContextHolder> ctx_;
  std::shared_ptr<SysParamService> sys_param_;
};

}  // namespace tarvik::service::lapbul
