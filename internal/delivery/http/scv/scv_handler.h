// The HTTP face of SCV: the /api/scv route group with the report lifecycle,
// the raw table routes, the downloads and workbook import, and the four
// segment grids.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "pkg/httpapi/api.h"
#include "internal/service/report/db_context.h"

namespace tarvik::service::scv {
class ScvService;
struct ScvTable;
}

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

  // Raw table routes (scv_raw_handler.cpp).
  void RawBulkInsert(Request& req, Response& res);
  void RawInsert(Request& req, Response& res);
  void RawUpdate(Request& req, Response& res);
  void RawDelete(Request& req, Response& res);
  void RawDeleteAll(Request& req, Response& res);

  // Downloads and the workbook import (scv_export_handler.cpp).
  void GenerateExcelFolder(Request& req, Response& res);
  void ImportExcelFolder(Request& req, Response& res);
  void GenerateTxtFolder(Request& req, Response& res);

  // Segment grids (scv_grid_handler.cpp), for one of the four tables.
  void GetCrudData(const service::scv::ScvTable& t, Request& req, Response& res);
  void GetDistinctValues(const service::scv::ScvTable& t, Request& req, Response& res);
  void PostCrudData(const service::scv::ScvTable& t, Request& req, Response& res);
  void DeleteCrudData(const service::scv::ScvTable& t, Request& req, Response& res);
  void ExportCrudData(const service::scv::ScvTable& t, Request& req, Response& res);

 private:
  std::shared_ptr<service::scv::ScvService> service_;
  std::shared_ptr<service::report::ContextHolder> ctx_;
};

}  // namespace tarvik::http::scv
