/*
 * Sends three reference tables as JSON arrays. Each handler passes the service a callback that
 * turns a row into an ordered JSON object and adds it to an ArrayWriter. Once the service call
 * returns, Finish looks at its status and sends either the collected text or an error, so nothing
 * reaches the client before the outcome is known.
 */
#include "internal/delivery/http/reference_handler.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/service/reference_service.h"
#include "pkg/response/response.h"
#include "pkg/text/text.h"

namespace tarvik::http {
namespace {

using nlohmann::ordered_json;

ordered_json Opt(const std::optional<std::string>& v) { return v ? ordered_json(*v) : ordered_json(nullptr); }

// Collects the records' JSON text in blocks as the rows arrive (no copy when the
// text grows), so that a failure anywhere can still answer 500; on success the
// blocks are streamed out and freed one by one.
class ArrayWriter {
 public:
  void Add(const ordered_json& item) {
    // The size is tested before a record is added, so a block may pass kBlock by one record; the
    // extra 4096 bytes let a record that fits in them do so without a reallocation.
    if (blocks_.empty() || blocks_.back().size() >= kBlock) {
      blocks_.emplace_back();
      blocks_.back().reserve(kBlock + 4096);
    }
    // Records a, b and c give "[a,b,c" here; Finish adds the closing bracket.
    blocks_.back() += first_ ? '[' : ',';
    first_ = false;
    blocks_.back() += response::MarshalOrdered(item);
  }
  void Finish(Response& res, const Status& st, const char* error) {
    if (!st) {
      blocks_.clear();
      response::WriteJSON(res, 500, nlohmann::json{{"error", error}, {"detail", st.error().Message()}});
      return;
    }
    // Without a record there is no block, and back() on the empty vector below would be undefined.
    if (first_) {
      res.Send(200, "[]\n", "application/json");
      return;
    }
    blocks_.back() += "]\n";
    // The blocks move into shared ownership because the writer is a local of the handler, and the
    // stream callback must not depend on it.
    auto blocks = std::make_shared<std::vector<std::string>>(std::move(blocks_));
    res.Stream("application/json", [blocks](StreamWriter& w) {
      for (auto& b : *blocks) {
        if (!w.Write(b)) return;
        // Swapping with an empty string releases the memory, where clear() would normally keep the
        // capacity. The callback is therefore good for one run.
        std::string().swap(b);
      }
    });
  }

 private:
  static constexpr size_t kBlock = 1 << 20;
  std::vector<std::string> blocks_;
  bool first_ = true;
};

}  // namespace

ReferenceHandler::ReferenceHandler(std::shared_ptr<service::ReferenceService> svc) : svc_(std::move(svc)) {}

void ReferenceHandler::RegisterRoutes(Routes& api) {
  api.Get("/perkiraan", [this](Request& q, Response& r) { GetPerkiraan(q, r); });
  api.Get("/nasabah", [this](Request& q, Response& r) { GetNasabah(q, r); });
  api.Get("/aba", [this](Request& q, Response& r) { GetAba(q, r); });
}

void ReferenceHandler::GetPerkiraan(Request&, Response& res) {
  ArrayWriter out;
  auto st = svc_->GetPerkiraan([&](const domain::PerkiraanItem& it) {
    ordered_json j;
    j["kode_perk"] = it.kode_perk;
    j["kode_induk"] = Opt(it.kode_induk);
    j["nama_perk"] = it.nama_perk;
    j["type_perk"] = Opt(it.type_perk);
    j["g_or_d"] = Opt(it.g_or_d);
    out.Add(j);
    return true;
  });
  out.Finish(res, st, "Gagal mengambil data perkiraan");
}

void ReferenceHandler::GetNasabah(Request& req, Response& res) {
  domain::NasabahQuery q;
  q.search = req.Query("search");
  // A limit of 5000 is cut to 1000. The limit must be above zero, because the overflow test below
  // divides by it.
  q.limit = std::min<int64_t>(text::PositiveOr(req.Query("limit"), kNasabahPage), kNasabahMaxPage);
  // Pages count from 1: page 3 with a limit of 100 starts at offset 200, and page 1 at offset 0.
  int64_t page = text::PositiveOr(req.Query("page"), 1);
  // A page far beyond the end must not overflow the offset.
  q.offset = page - 1 > INT64_MAX / q.limit ? INT64_MAX : (page - 1) * q.limit;
  ArrayWriter out;
  auto st = svc_->GetNasabah(q, [&](const domain::NasabahItem& it) {
    ordered_json j;
    j["nasabah_id"] = it.nasabah_id;
    j["nama_nasabah"] = it.nama_nasabah;
    j["alamat"] = Opt(it.alamat);
    j["jenis_debitur"] = Opt(it.jenis_debitur);
    out.Add(j);
    return true;
  });
  out.Finish(res, st, "Gagal mengambil data nasabah");
}

void ReferenceHandler::GetAba(Request&, Response& res) {
  ArrayWriter out;
  auto st = svc_->GetAba([&](const domain::AbaItem& it) {
    ordered_json j;
    j["no_rekening"] = it.no_rekening;
    j["nama_bank"] = Opt(it.nama_bank);
    j["no_alternatif"] = Opt(it.no_alternatif);
    j["no_rekening_bank"] = Opt(it.no_rekening_bank);
    out.Add(j);
    return true;
  });
  out.Finish(res, st, "Gagal mengambil data aba");
}

}  // namespace tarvik::http
