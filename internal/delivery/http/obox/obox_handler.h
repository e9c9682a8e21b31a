// The HTTP face of OBOX: the /api/obox route group, the report lifecycle and
// mapping routes, the raw table routes, the form grids and the downloads.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "pkg/httpapi/api.h"
#include "internal/delivery/http/report/raw_table_handler.h"
#include "internal/service/report/db_context.h"

namespace tarvik::service {
class SysParamService;
}
namespace tarvik::service::obox {
class OboxService;
}

namespace tarvik::http::obox {

class OboxHitungHandler;
class OboxUnstructuredHandler;

// Built once by the router. Holds no per-request state: handle and names live
// in the context holder shared with its service, so a reconnect swaps them at
// once and a request sees either the old or the new pair.
class OboxHandler {
 public:
  OboxHandler(std::shared_ptr<service::obox::OboxService> service, std::shared_ptr<service::report::ContextHolder> ctx,
              std::shared_ptr<service::SysParamService> sys_param);

  // Mounts /api/obox with its routes in their order, fixed paths before
  // {formCode}; the job and attachment routes only when their handler is given.
  void RegisterRoutes(Routes& root, std::shared_ptr<OboxHitungHandler> hitung,
                      std::shared_ptr<OboxUnstructuredHandler> uns);

  // Lifecycle and mapping (obox_handler.cpp): responseCode/responseMessage
  // replies, 400 for refusals, 200 "01" for a report not found, 500 for failures.
  void CreateLaporan(Request& req, Response& res);
  void DeleteLaporan(Request& req, Response& res);
  void UpdateStatusLaporan(Request& req, Response& res);
  void GetMapping(Request& req, Response& res);
  void UpdateMapping(Request& req, Response& res);

  // Downloads and the workbook import (obox_export_handler.cpp).
  void GenerateExcelFolder(Request& req, Response& res);
  void ImportExcelFolder(Request& req, Response& res);
  void GenerateTxtFolder(Request& req, Response& res);
  // GET status-hasil?prefixTable=: whether the report's outputs are made from
  // final results, for the pages above their figures (report::WriteReportFinalState).
  void GetStatusHasil(Request& req, Response& res);

  // Form grids (obox_grid_handler.cpp).
  void GetFormDistinctValues(Request& req, Response& res);
  void GetFormData(Request& req, Response& res);
  void PostFormData(Request& req, Response& res);
  void DeleteFormData(Request& req, Response& res);

  void SetDB(database::Handle db) { ctx_->SetDB(std::move(db)); }
  void SetDBName(std::string_view name) { ctx_->SetDBName(name); }

 private:
  // False, having answered, when the output may not be made of the report
  // (report::AllowOutput); a prefix no OBOX report owns is a bad request, and
  // so is a `periode` other than the report's. With a prefix, `periode`
  // becomes the report's registered period.
  bool Final(const Request& req, Response& res, const nlohmann::json& body, const std::string& prefix,
             std::string& periode, std::string_view output);
  std::shared_ptr<service::obox::OboxService> service_;
  std::shared_ptr<service::report::ContextHolder> ctx_;
  std::shared_ptr<service::SysParamService> sys_param_;
  std::shared_ptr<report::RawTableHandler> raw_;
};

// The raw table routes' configuration (obox_raw_tables.cpp).
report::RawTableConfig OboxRawTables();

}  // namespace tarvik::http::obox
