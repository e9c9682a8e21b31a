// The annual report (LTBPR) management: registry rows of module "LTBPR" with
// their twenty-nine tables, seeded from the seed tables and the December
// monthly report's officials or copied from last year's report; the regulator
// text bundle and the workbooks. Errors carry the messages the replies show.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "internal/service/report/db_context.h"
#include "internal/service/report/final_results.h"
#include "internal/service/report/sent_report.h"
#include "internal/service/report/text_export.h"
#include "internal/service/report/workbook_io.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"
#include "pkg/utils/xlsx_reader.h"

namespace tarvik::service {
class SysParamService;
}

namespace tarvik::service::ltbpr {

struct CreateLaporanRequest {
  int64_t tahun = 0, bulan = 0;
  std::string kodeLaporan, kode_laporan, jenisPelaporan, jenis_pelaporan, nomorSurat, nomor_surat, dibuatOleh,
      dibuat_oleh, duplikasiData, duplikasi_data;
  // Aliases fill empty fields; then the defaults "LTBPR", "0" and "System".
  void Normalize();
};

// Used for every field of the annual report's text files (ltbpr_txt.cpp) only,
// by the layout's type word: null is empty; date YYYYMMDD of a date, or of a YYYYMMDD /
// valid YYYY-MM-DD text, else empty; number truncates a double and drops a
// text's ".00" ("0" when unreadable); decimal two decimals ("0.00" when
// unreadable); decimalkoma reads the text as written with a decimal comma
// ("1.234,5") and writes "1234,50"; any other text has "/" and runs of blanks
// written as one blank and a whole number's ".00" dropped. Unlike SCV's, a
// double number is truncated, not rounded, and an impossible date is empty, as
// the annual report's layout has it; SLIK's and OBOX's layouts ask otherwise.
std::string FormatByType(const database::Value& v, std::string_view type);

// Safe for concurrent use: each operation takes one snapshot of the context.
class LtbprService {
 public:
  // `monthly_rule`: the output rule of the monthly (LAPBUL) report a year's
  // officials are seeded from, which says whether that report is final; the
  // composition root hands it, as no module names another.
  LtbprService(std::shared_ptr<report::ContextHolder> ctx, std::shared_ptr<SysParamService> sys_param,
               report::FinalRule monthly_rule = {});

  // Registers the report of the request's year and makes its tables. Refusals
  // (Invalid): "Tahun dan bulan wajib diisi", the duplicate and the monthly
  // report dependency messages. When a table cannot be made or filled the
  // registry row and the tables made are removed and the error returned.
  // When the officials were seeded from a monthly report whose forms are not
  // final, `peringatan` says so, naming the report and what is due.
  Result<nlohmann::json> CreateLaporan(CreateLaporanRequest req);
  // Drops the 29 tables of the LTBPR report with the id, then its row.
  // NotFound "Laporan tidak ditemukan" when no LTBPR row has the id.
  // A report marked sent goes only as `confirm` confirms it.
  Status DeleteLaporan(int64_t id, const report::SentConfirm& confirm = {});
  // Whether an LTBPR row has the id (it is then updated, also when it held
  // these values). Invalid "ID laporan wajib disertakan" for id 0.
  Result<bool> UpdateLaporan(int64_t id, const std::string& jenis, const std::string& nomor_surat);
  // The status must be "Draft", "Belum Lapor" or "Sudah Lapor" (Invalid
  // "Status lapor tidak valid: %s" otherwise).
  Result<bool> UpdateStatusLaporan(int64_t id, const std::string& status);

  struct Bundle {
    report::ExportFile file;
    std::string name;
  };
  // The ZIP of 22 text files and the attachments' PDFs. Invalid when the
  // period is not six digits. Without a type (nullopt) the registered
  // report's type is written; an empty one is written empty.
  Result<Bundle> GenerateTxtFolder(std::string_view periode, std::string_view prefix, std::optional<std::string> jenis,
                                   std::string_view kode_surat);
  // The 29 tables as 29 sheets.
  Result<Bundle> GenerateExcelFolder(std::string_view periode, std::string_view prefix);
  // Replaces each table a sheet names, all sheets in one transaction; gives the
  // sheets passed over. Fails (Invalid) when no sheet filled a table.
  Result<report::ImportSummary> ImportExcelFolder(utils::XlsxReader& book, std::string_view prefix);

  // The code lists for the form editors' pickers: each code table of the core
  // database as {table: [{kode, deskripsi}, …]} in code order. A table the patch
  // has not made yet is left out; a failed read of one that exists fails.
  Result<nlohmann::json> KodeReferensi() const;

  // The prefix is well formed and registered for LTBPR (Invalid otherwise).
  Status CheckPrefix(database::Executor& db, std::string_view prefix) const;

  std::shared_ptr<const report::DbContext> Context() const { return ctx_->Get(); }

 private:
  std::shared_ptr<report::ContextHolder> ctx_;
  std::shared_ptr<SysParamService> sys_param_;
  report::FinalRule monthly_rule_;
};

}  // namespace tarvik::service::ltbpr
