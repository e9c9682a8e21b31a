// The HTTP face of the monthly report: the /api/lapbul route group and the
// report lifecycle routes.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "pkg/httpapi/api.h"
#include "internal/delivery/http/lapbul/lapbul_hitung_handler.h"
#include "internal/delivery/http/lapbul/lapbul_resume_handler.h"
#include "internal/delivery/http/report/raw_table_handler.h"
#include "internal/service/report/db_context.h"

namespace tarvik::service {
class SysParamService;
}
namespace tarvik::service::lapbul {
class LapbulService;
}

namespace tarvik::http::lapbul {

// Built once by the router. Holds no per-request state and no lock: handle and
// names live in the context holder it shares with its service and the runner,
// so a reconnect swaps them for all at once.
class LapbulHandler {
 public:
  LapbulHandler(std::shared_ptr<service::lapbul::LapbulService> service,
                std::shared_ptr<service::report::ContextHolder> ctx,
                std::shared_ptr<service::SysParamService> sys_param, std::shared_ptr<LapbulHitungHandler> hitung,
                std::shared_ptr<LapbulResumeHandler> resume);

  // Mounts /api/lapbul with its 30 routes in their order: fixed paths before
  // {formCode}. The hitung and resume routes only when their handler is given.
  void RegisterRoutes(Routes& root);

  // Lifecycle routes: every reply HTTP 200 with responseCode and responseMessage
  // (and responseData on create and duplicate).
  void CreateLaporan(Request& req, Response& res);
  void DeleteLaporan(Request& req, Response& res);
  void UpdateLaporan(Request& req, Response& res);
  void UpdateStatusLaporan(Request& req, Response& res);
  void DuplicateLaporan(Request& req, Response& res);

  // Form data grid (lapbul_grid_handler.cpp). Read, save and delete failures
  // answer HTTP 200 with success false, responseCode "99", responseMessage and
  // error; the column and distinct routes answer success false with 400 or 500.
  void GetFormColumns(Request& req, Response& res);
  void GetFormDistinctValues(Request& req, Response& res);
  void DynamicGet(Request& req, Response& res);
  void DynamicPost(Request& req, Response& res);
  void DynamicDelete(Request& req, Response& res);

  // Regulator files and workbooks (lapbul_export_handler.cpp). Downloads are
  // served as files whose work folder goes once the reply has been sent.
  void GenerateTxtFolder(Request& req, Response& res);
  void GenerateExcelFolder(Request& req, Response& res);
  void ExportExcel(Request& req, Response& res);
  void ImportExcelFolder(Request& req, Response& res);
  // GET status-hasil?prefixTable=: whether the report's outputs are made from
  // final results, for the pages above their figures (report::WriteReportFinalState).
  void GetStatusHasil(Request& req, Response& res);

  // The qualified name of a form table: `reporting`.`<prefix>_<table>` for a
  // prefixed table unless the selector is "main"/"core", else the core database.
  // Quotes but does not check: callers pass only names of this module's tables.
  std::string resolveTable(std::string_view table, std::string_view prefix, std::string_view selector) const;

  void SetDB(database::Handle db) { ctx_->SetDB(std::move(db)); }
  void SetDBName(std::string_view name) { ctx_->SetDBName(name); }

 private:
  // The registered period of the report under `prefix` (LapbulLifecycle::ExportPeriode).
  Result<std::string> ReportPeriode(const std::string& prefix, const std::string& requested);
  std::shared_ptr<service::lapbul::LapbulService> service_;
  std::shared_ptr<service::report::ContextHolder> ctx_;
  std::shared_ptr<service::SysParamService> sys_param_;
  std::shared_ptr<LapbulHitungHandler> hitung_;
  std::shared_ptr<LapbulResumeHandler> resume_;
  std::shared_ptr<report::RawTableHandler> raw_;
};

// The raw table routes' configuration (lapbul_raw_tables.cpp): HTTP 200 with
// responseCode and responseMessage (responseData on raw-select), never `success`.
report::RawTableConfig LapbulRawTables();

}  // namespace tarvik::http::lapbul
