// The HTTP face of SCV: the /api/scv route group with the report lifecycle,
// the raw table routes, the downloads and workbook import, and the four
// segment grids.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "pkg/httpapi/api.h"
#include "internal/delivery/http/report/raw_table_handler.h"
#include "internal/service/report/db_context.h"

namespace tarvik::service::scv {
class ScvService;
struct ScvTable;
}  // namespace tarvik::service::scv

namespace tarvik::http::scv {

// Built once by the router. Handle and names live in the context holder shared
// with its service, so a reconnect swaps them at once.
class ScvHandler {
 public:
  ScvHandler(std::shared_ptr<service::scv::ScvService> service, std::shared_ptr<service::report::ContextHolder> ctx);

  // Mounts /api/scv with its routes in their order.
  void RegisterRoutes(Routes& root);

  // Lifecycle (scv_handler.cpp).
  void CreateLaporan(Request& req, Response& res);
  void DeleteLaporan(Request& req, Response& res);
  void UpdateLaporan(Request& req, Response& res);
  void UpdateStatusLaporan(Request& req, Response& res);

  // Downloads and the workbook import (scv_export_handler.cpp).
  void GenerateExcelFolder(Request& req, Response& res);
  void ImportExcelFolder(Request& req, Response& res);
  void GenerateTxtFolder(Request& req, Response& res);

  // GET /api/scv/status-hasil?prefixTable=: whether the report's outputs are
  // made from final results, by the rule the downloads ask
  // (report::WriteReportFinalState).
  void GetStatusHasil(Request& req, Response& res);

  // GET /api/scv/kode-referensi: the SCV code tables as {table: [{kode, deskripsi}]}
  // for the grids' pickers; 500 "99" when one that exists cannot be read.
  void KodeReferensi(Request& req, Response& res);

  // Segment grids (scv_grid_handler.cpp), for one of the four tables.
  void GetCrudData(const service::scv::ScvTable& t, Request& req, Response& res);
  void GetDistinctValues(const service::scv::ScvTable& t, Request& req, Response& res);
  void PostCrudData(const service::scv::ScvTable& t, Request& req, Response& res);
  void DeleteCrudData(const service::scv::ScvTable& t, Request& req, Response& res);
  void ExportCrudData(const service::scv::ScvTable& t, Request& req, Response& res);

 private:
  // Whether `output` of the report of the prefix may be made: its results are
  // final or the request confirms what is due (report::AllowOutput); an empty
  // prefix names the core-banking templates, no report's run. Writes the
  // refusal (409, or 400 for a prefix no SCV report owns or a `periode` not
  // the report's) otherwise; with a prefix, `periode` becomes the report's.
  bool Final(const Request& req, Response& res, const nlohmann::json& body, const std::string& prefix,
             std::string& periode, std::string_view output);

  std::shared_ptr<service::scv::ScvService> service_;
  std::shared_ptr<service::report::ContextHolder> ctx_;
  std::shared_ptr<report::RawTableHandler> raw_;
};

// The raw table routes' configuration (scv_raw_tables.cpp).
report::RawTableConfig ScvRawTables();

}  // namespace tarvik::http::scv
