// The account-mapping, cross-validation and period-comparison routes of
// /api/lapbul.
#pragma once

#include <memory>

#include "pkg/httpapi/api.h"
#include "internal/service/report/db_context.h"

namespace tarvik::service::lapbul {
class LapbulMappingService;
class ValidasiKomparasiService;
}  // namespace tarvik::service::lapbul

namespace tarvik::http::lapbul {

// Holds no per-request state; its services read the shared context holder, so a
// reconnect reaches them without touching this object.
class LapbulReviewHandler {
 public:
  explicit LapbulReviewHandler(std::shared_ptr<service::report::ContextHolder> ctx);

  // GET mapping: every tab as a plain object; with ?table= one template's rows
  // in the envelope.
  void GetMapping(Request& req, Response& res);
  // POST mapping (administrators only): a tab's rows, or one row by table and
  // id. Every reply HTTP 200 with responseCode, responseMessage and success.
  void SaveMapping(Request& req, Response& res);
  // GET validasi-silang?prefixTable=&sandiKantor=
  void GetValidasiSilang(Request& req, Response& res);
  // GET komparasi?prefix_ini=&prefix_lalu=&periode_ini=&periode_lalu=&sandiKantor=
  void GetKomparasi(Request& req, Response& res);

 private:
  std::shared_ptr<service::lapbul::LapbulMappingService> mapping_;
  std::shared_ptr<service::lapbul::ValidasiKomparasiService> validasi_;
};

}  // namespace tarvik::http::lapbul
