// The OBOX report management: registry rows of module "OBOX" with their
// tables, the account mapping of the ledger-based forms, the regulator text
// bundle and the workbooks. Errors carry the messages the replies show; their
// kind says which reply: Invalid (refused, 400), NotFound (200 "01"), Conflict
// (400), anything else a failure (500).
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
#include "pkg/errors/error.h"
#include "pkg/utils/xlsx_reader.h"

namespace tarvik::service {
class SysParamService;
}

namespace tarvik::service::obox {

// "Januari" … "Desember"; "" outside 1..12.
std::string MonthName(int month);

// The mapping tabs and the kode_group values each shows: "op001", "op002",
// "lq005", "lq006"; empty for any other key.
const std::vector<std::string>& MappingGroups(std::string_view tab);

// Used for every field of the OBOX text files (obox_txt.cpp) only.
// One field by the layout's type word: null is empty; date
// YYYYMMDD of a date, else the first eight digits of the text (empty with
// fewer); number, decimal and decimalkoma fixed to 0 or 2 places with "." or
// ",". Unlike LAPBUL's, an empty amount stays empty and a whole decimal keeps
// its ".00", as the OJK's OBOX layouts ask.
std::string FormatOboxVal(const database::Value& v, std::string_view type);

// Safe for concurrent use: each operation takes one snapshot of the shared
// context, so a reconnect in between never mixes handles and names.
class OboxService {
 public:
  OboxService(std::shared_ptr<report::ContextHolder> ctx, std::shared_ptr<SysParamService> sys_param);

  // Registers a report from the body (tahun, bulan, tanggal, jenis_pelaporan,
  // nomor_surat, dibuat_oleh) and makes its tables (ReportTableSet). Gives {id,
  // kode_laporan, nama_laporan, periode, jenis_pelaporan, nomor_surat}.
  // Refusals (Invalid): "Tahun, bulan, dan tanggal wajib diisi", "Bulan tidak
  // valid: %s", "Tanggal laporan tidak valid: %s", "Jenis pelaporan tidak valid:
  // %s"; Conflict "Laporan dengan periode %s dan jenis pelaporan %s sudah ada.".
  // When the tables cannot all be made nothing of the report remains.
  Result<nlohmann::ordered_json> CreateLaporan(const nlohmann::json& body);

  // Drops every table of the OBOX report with the id (work tables included),
  // then its row. NotFound "Laporan tidak ditemukan" when no OBOX row has it.
  // A report marked sent goes only as `confirm` confirms it.
  Status DeleteLaporan(int64_t id, const report::SentConfirm& confirm = {});
  // Sets status_lapor ("Draft", "Belum Lapor" or "Sudah Lapor"; another text is
  // Invalid "Status lapor tidak valid: %s") and tanggal_update of the OBOX row;
  // NotFound "Laporan tidak ditemukan" when no row changed.
  Status UpdateStatusLaporan(int64_t id, const std::string& status_lapor);

  // Each tab's rows {id, form, sandi_pos, deskripsi, kode_perk}, ordered by id;
  // a tab whose read fails is an empty list.
  nlohmann::ordered_json GetMapping();
  // Sets kode_perk and deskripsi of each row (rows without id skipped) inside
  // the tab's groups. Gives the statements that ran. Invalid "Tab '%s' tidak
  // dikenali" for another tab.
  Result<int64_t> UpdateMapping(std::string_view tab, const nlohmann::json& rows);

  // The regulator files of the report under `prefix` (text files, ready markers,
  // attachment ZIPs) zipped as OBOX_<report date>_<stamp>.zip. Gives the file
  // and its download name.
  struct Bundle {
    report::ExportFile file;
    std::string name;
  };
  Result<Bundle> GenerateTxtFolder(std::string_view periode, std::string_view prefix, std::string_view jenis);

  // Every form table as a sheet of its own, named obox_<report date>_<ms>.xlsx.
  // Fails when a table holds more rows than a sheet.
  Result<Bundle> GenerateExcelFolder(std::string_view periode, std::string_view prefix);
  // Replaces each table a sheet names (an OBOX table, under the prefix when one
  // is given) with the sheet's rows, all sheets in one transaction; gives the
  // sheets passed over. "Import Excel gagal: ..." when a table's rows could not
  // all be stored, or (Invalid) when no sheet filled a table; every table is
  // unchanged then.
  Result<report::ImportSummary> ImportExcelFolder(utils::XlsxReader& book, std::string_view prefix);

  std::shared_ptr<const report::DbContext> Context() const { return ctx_->Get(); }
  void SetDB(database::Handle db) { ctx_->SetDB(std::move(db)); }
  void SetDBName(std::string_view name) { ctx_->SetDBName(name); }

 private:
  std::shared_ptr<report::ContextHolder> ctx_;
  std::shared_ptr<SysParamService> sys_param_;
};

}  // namespace tarvik::service::obox
