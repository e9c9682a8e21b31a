// The HTTP face of the annual report: the /api/ltbpr route group, the report
// lifecycle, the raw table routes, the downloads and the form data routes.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "pkg/httpapi/api.h"
#include "internal/delivery/http/report/raw_table_handler.h"
#include "internal/service/report/db_context.h"

namespace tarvik::service {
class SysParamService;
}
namespace tarvik::service::ltbpr {
class LtbprService;
}

namespace tarvik::http::ltbpr {

// Content-Type "application/json", the status, compact JSON with keys in
// lexical order and <, > and & escaped inside strings, then a line feed.
void WriteJSON(Response& res, int status, const nlohmann::json& value);
// {responseCode, responseMessage, message} of a failure.
void WriteFailure(Response& res, int status, const std::string& code, const std::string& message);

// Built once by the router. Holds no per-request state: handle and names live
// in the context holder shared with its service.
class LtbprHandler {
 public:
  LtbprHandler(std::shared_ptr<service::ltbpr::LtbprService> service,
               std::shared_ptr<service::report::ContextHolder> ctx);

  // Mounts /api/ltbpr with its routes in their order, fixed paths before {formName}.
  void RegisterRoutes(Routes& root);

  // Lifecycle (ltbpr_handler.cpp).
  void CreateLaporan(Request& req, Response& res);
  void DeleteLaporan(Request& req, Response& res);
  void UpdateLaporan(Request& req, Response& res);
  void UpdateStatusLaporan(Request& req, Response& res);

  // Downloads and the workbook import (ltbpr_export_handler.cpp).
  void GenerateExcelFolder(Request& req, Response& res);
  void ImportExcelFolder(Request& req, Response& res);
  void GenerateTxtFolder(Request& req, Response& res);

  // Form data (ltbpr_form_handler.cpp).
  void KodeReferensi(Request& req, Response& res);
  void DynamicGet(Request& req, Response& res);
  void DynamicPost(Request& req, Response& res);
  void DynamicDelete(Request& req, Response& res);

  void SetDB(database::Handle db) { ctx_->SetDB(std::move(db)); }
  void SetDBName(std::string_view name) { ctx_->SetDBName(name); }

 private:
  std::shared_ptr<service::ltbpr::LtbprService> service_;
  std::shared_ptr<service::report::ContextHolder> ctx_;
  std::shared_ptr<report::RawTableHandler> raw_;
};

// The raw table routes' configuration (ltbpr_raw_tables.cpp).
report::RawTableConfig LtbprRawTables(std::shared_ptr<service::ltbpr::LtbprService> svc);

}  // namespace tarvik::http::ltbpr
