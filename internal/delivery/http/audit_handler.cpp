/*
 * Serves one page of the adjustment log as JSON. GetAdjustments turns page and limit into an
 * offset, passes the query's filters to the service unchanged, and builds the reply from the
 * entries through EntryJSON, which formats the time with Jakarta.
 */
#include "internal/delivery/http/audit_handler.h"

#include <chrono>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "internal/service/audit_service.h"
#include "pkg/errors/format.h"
#include "pkg/response/response.h"
#include "pkg/text/text.h"

namespace tarvik::http {
namespace {

using nlohmann::ordered_json;

// RFC 3339 in Asia/Jakarta (UTC+7 all year); the zero time when unreadable.
std::string Jakarta(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  if (t.time_since_epoch().count() == 0) return "0001-01-01T00:00:00Z";
  // The shift happens before the split into day and time, so the date rolls over with it:
  // 2024-01-31 18:30 UTC becomes 2024-02-01T01:30:00+07:00. floor, unlike truncation, keeps the
  // time of day non-negative before 1970 as well.
  auto local = floor<seconds>(t) + hours(7);
  auto day = floor<days>(local);
  year_month_day ymd{day};
  hh_mm_ss hms{local - day};
  return fmt::Sprintf("%04d-%02d-%02dT%02d:%02d:%02d+07:00", static_cast<int>(ymd.year()),
                      static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                      hms.minutes().count(), static_cast<int64_t>(hms.seconds().count()));
}

ordered_json EntryJSON(const service::AuditAdjustmentEntry& e) {
  ordered_json j;
  j["id"] = e.ID;
  j["modul"] = e.Modul;
  j["periode"] = e.Periode;
  j["prefix_table"] = e.PrefixTable;
  j["form_code"] = e.FormCode;
  j["table_name"] = e.TableName;
  j["record_id"] = e.RecordID;
  j["field_name"] = e.FieldName;
  j["tipe_penyesuaian"] = e.TipePenyesuaian;
  j["nilai_awal"] = e.NilaiAwal;
  j["nilai_baru"] = e.NilaiBaru;
  j["keterangan"] = e.Keterangan;
  j["created_at"] = Jakarta(e.CreatedAt);
  return j;
}

}  // namespace

AuditHandler::AuditHandler(std::shared_ptr<service::AuditService> svc) : svc_(std::move(svc)) {}

void AuditHandler::RegisterRoutes(Routes& api) {
  // The handler captures this, so the AuditHandler must outlive the routes it registers.
  Handler h = [this](Request& q, Response& r) { GetAdjustments(q, r); };
  for (const char* prefix : {"/api/audit", "/api/api/audit", "/audit"}) {
    auto g = api.Group(prefix);
    g->Get("/adjustments", h);
    g->Get("/", h);
  }
  api.Get("/adjustments", h);
}

void AuditHandler::GetAdjustments(Request& req, Response& res) {
  int64_t page = text::PositiveOr(req.Query("page"), 1);
  // limit divides in the overflow test below, so it must never be 0. With limit 50, page 3 gives
  // offset 100, and a page - 1 above 184467440737095516 gives INT64_MAX.
  int64_t limit = text::PositiveOr(req.Query("limit"), 50);
  // A page far beyond the end must not overflow the offset.
  int64_t offset = page - 1 > INT64_MAX / limit ? INT64_MAX : (page - 1) * limit;
  auto found = svc_->GetAdjustments(req.Query("modul"), req.Query("periode"), req.Query("prefixTable"),
                                    req.Query("formCode"), limit, offset);
  // An explicit array makes an empty page "[]" instead of null.
  ordered_json data = ordered_json::array();
  for (const auto& e : found.entries) data.push_back(EntryJSON(e));
  ordered_json reply;
  reply["data"] = std::move(data);
  reply["limit"] = limit;
  reply["page"] = page;
  reply["success"] = true;
  reply["total"] = found.total;
  response::WriteOrderedJSON(res, 200, reply);
}

}  // namespace tarvik::http
