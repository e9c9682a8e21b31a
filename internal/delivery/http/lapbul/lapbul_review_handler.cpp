/*
 * Serves the account mapping, the cross-validation and the period comparison of the monthly
 * report. Mapping reads and writes go to the mapping service; writes need an administrator and a
 * body that decodes without a type error. The two checking routes pass their read to SendChecked,
 * which runs it under a statement watch and sends the figures only if no statement failed. Both
 * services are built on the same context holder.
 */
#include "internal/delivery/http/lapbul/lapbul_review_handler.h"

#include <cstdint>
#include <optional>
#include <string>

#include "internal/delivery/http/lapbul/lapbul_json.h"
#include "internal/service/lapbul/mapping_service.h"
#include "internal/service/lapbul/validasi_komparasi_service.h"
#include "pkg/database/database.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"

namespace tarvik::http::lapbul {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

constexpr const char* kMappingSaved = "Mapping berhasil disimpan";

void SaveReply(Response& res, bool ok, const std::string& message) {
  WriteJSON(res, 200, ordered_json{{"responseCode", ok ? "00" : "99"}, {"responseMessage", message}, {"success", ok}});
}

// The defaults stand for "not sent": an empty tab or table, id 0 and no rows each fail the tests
// by which SaveMapping picks its path.
struct MappingBody {
  std::string tab;
  json rows = json::array();
  std::string table;
  int64_t id = 0;
  std::string kode_perk;
};

// The body as a fixed record: a member of the wrong JSON type refuses it whole;
// unknown members are ignored, null and missing ones keep their defaults.
std::optional<MappingBody> DecodeMappingBody(const std::string& body) {
  json j = json::parse(body, nullptr, false);
  if (j.is_discarded() || !(j.is_object() || j.is_null())) return std::nullopt;
  MappingBody b;
  if (j.is_null()) return b;
  // Returns false only for a wrong type; a missing or null key returns true and leaves out at its
  // default.
  auto text = [&](const char* key, std::string& out) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  if (!text("tab", b.tab) || !text("table", b.table) || !text("kode_perk", b.kode_perk)) return std::nullopt;
  // Only whole numbers pass: 7 is taken, while "7" and 7.0 refuse the body.
  if (auto it = j.find("id"); it != j.end() && !it->is_null()) {
    if (it->is_number_integer())
      b.id = it->get<int64_t>();
    else if (it->is_number_unsigned() && it->get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX))
      b.id = static_cast<int64_t>(it->get<uint64_t>());
    else
      return std::nullopt;
  }
  if (auto it = j.find("rows"); it != j.end() && !it->is_null()) {
    if (!it->is_array()) return std::nullopt;
    // Entries are checked before any row is saved, so one bad entry, as in [{}, 3], refuses the
    // body and nothing is written; null entries pass.
    for (const auto& row : *it)
      if (!row.is_object() && !row.is_null()) return std::nullopt;
    b.rows = *it;
  }
  return b;
}

}  // namespace

LapbulReviewHandler::LapbulReviewHandler(std::shared_ptr<service::report::ContextHolder> ctx)
    : mapping_(std::make_shared<service::lapbul::LapbulMappingService>(ctx)),
      validasi_(std::make_shared<service::lapbul::ValidasiKomparasiService>(ctx)) {}

void LapbulReviewHandler::GetMapping(Request& req, Response& res) {
  std::string table = req.Query("table");
  // Without a table the whole mapping goes out bare; with one the reply is an envelope that can
  // carry a refusal.
  if (table.empty()) {
    WriteJSON(res, 200, mapping_->GetMapping());
    return;
  }
  auto rows = mapping_->GetMappingTable(table);
  if (!rows) {
    WriteJSON(res, 200, ordered_json{{"responseCode", "99"}, {"responseMessage", rows.error().Message()}});
    return;
  }
  WriteJSON(res, 200,
            ordered_json{
                {"responseCode", "00"}, {"responseMessage", "Mapping data berhasil diambil"}, {"responseData", *rows}});
}

void LapbulReviewHandler::SaveMapping(Request& req, Response& res) {
  // The templates feed every later report: only administrators change them.
  if (!RequireAdmin(req, res)) return;
  auto body = DecodeMappingBody(req.body);
  if (!body) {
    SaveReply(res, false, "Payload JSON tidak valid");
    return;
  }
  // A tab with rows comes first: a body that also names table and id has just its rows saved. An
  // empty rows list falls through to the single-row form.
  if (!body->tab.empty() && !body->rows.empty()) {
    if (auto st = mapping_->SaveMappingRows(body->tab, body->rows); !st) {
      logger::Printf("❌ [LAPBUL] Gagal menyimpan mapping tab %s: %v", body->tab, st.error());
      SaveReply(res, false, st.error().Message());
      return;
    }
    SaveReply(res, true, kMappingSaved);
    return;
  }
  if (!body->table.empty() && body->id > 0) {
    if (auto st = mapping_->SaveMappingRow(body->table, body->id, body->kode_perk); !st) {
      SaveReply(res, false, st.error().Message());
      return;
    }
  }
  SaveReply(res, true, kMappingSaved);
}

namespace {

// The checks read many sums and lists, each 0 or empty when its table is missing;
// a read that fails must not pass for such a figure, so every statement of the
// page is watched and any failure answers the page as failed.
template <class Read>
void SendChecked(Response& res, const char* what, Read read) {
  auto watch = std::make_shared<database::StatementWatch>();
  // Held outside the scope so that the result survives it and is turned into JSON only after the
  // watch was asked for failures.
  std::optional<decltype(read())> out;
  {
    // read() must run inside this scope, or its statements go unwatched and a failed one could
    // show as 0.
    database::WatchScope scope(watch);
    out.emplace(read());
  }
  if (auto err = watch->FirstFailure()) {
    logger::Printf("❌ [LAPBUL] Gagal membaca data %s: %v", what, *err);
    WriteJSON(
        res, 500,
        ordered_json{{"success", false}, {"message", fmt::Sprintf("Gagal membaca data %s: %s", what, err->Message())}});
    return;
  }
  WriteJSON(res, 200, ordered_json{{"success", true}, {"data", service::lapbul::ToJSON(*out)}});
}

}  // namespace

void LapbulReviewHandler::GetValidasiSilang(Request& req, Response& res) {
  SendChecked(res, "validasi silang",
              [&] { return validasi_->GetValidasiSilang(req.Query("prefixTable"), req.Query("sandiKantor")); });
}

void LapbulReviewHandler::GetKomparasi(Request& req, Response& res) {
  // The service takes both prefixes first, then both periods. They come from the query as the same
  // type, so a swapped pair would compile unnoticed.
  SendChecked(res, "komparasi", [&] {
    return validasi_->GetKomparasi(req.Query("prefix_ini"), req.Query("prefix_lalu"), req.Query("periode_ini"),
                                   req.Query("periode_lalu"), req.Query("sandiKantor"));
  });
}

}  // namespace tarvik::http::lapbul
