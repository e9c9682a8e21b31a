/*
 * Both checks end in one right per report kind; AdmitPrefix only turns the prefix into a kode and
 * leaves the answer to AdmitKode.
 */
#include "internal/delivery/http/slik/report_kind.h"

#include "internal/delivery/http/access/access_guard.h"
#include "internal/service/slik/slik_tables.h"

namespace tarvik::http::slik {

namespace svc = service::slik;

bool AdmitKode(const Request& req, Response& res, std::string_view kode) {
  if (kode == svc::kKodeSlikLunas) return RequireRight(req, res, "slik.lunas");
  if (kode == svc::kKodeSlik) return RequireRight(req, res, "slik.proses");
  return true;
}

bool AdmitPrefix(const Request& req, Response& res, std::string_view prefix) {
  // The paid-off pattern is tried first, so it decides should a prefix fit both.
  if (svc::SlikLunasLifecycle().PrefixWellFormed(prefix)) return AdmitKode(req, res, svc::kKodeSlikLunas);
  if (svc::SlikLifecycle().PrefixWellFormed(prefix)) return AdmitKode(req, res, svc::kKodeSlik);
  return true;
}

}  // namespace tarvik::http::slik
