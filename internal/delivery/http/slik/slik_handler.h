// The HTTP face of the SLIK module: the /api/slik route group, the reply
// writer and the handlers of the report lifecycle, send flags, summaries,
// history search, account registers, exchange files, raw tables and the
// segment grid.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "pkg/httpapi/api.h"
#include "internal/delivery/http/report/raw_table_handler.h"
#include "internal/service/report/db_context.h"

namespace tarvik::service::slik {
class SlikService;
struct SegmentConfig;
}  // namespace tarvik::service::slik

namespace tarvik::http::slik {

// Content-Type "application/json", the status, the value with <, > and &
// escaped inside strings, and one closing line feed. Keys keep their order.
void WriteJSON(Response& res, int status, const nlohmann::ordered_json& value);
// {"responseCode","responseMessage"} with the status.
void Envelope(Response& res, int status, const std::string& code, const std::string& message);

// The grid's column descriptors of a table: `id`, then its SLIK layout's
// columns (F01 with nama_nasabah after cif); `id` alone without a layout.
nlohmann::ordered_json GetSlikColumnMetadata(const std::string& table, const std::vector<std::string>& live = {},
                                             const std::vector<std::string>& live_types = {});

// Built once by the router. Holds no per-request state and no lock: handle and
// names live in the context holder it shares with its service, so a reconnect
// swaps them for both at once and each request sees one consistent set.
class SlikHandler {
 public:
  SlikHandler(std::shared_ptr<service::slik::SlikService> service, std::shared_ptr<service::report::ContextHolder> ctx);

  // Mounts /api/slik on `root` with every route of this handler.
  void RegisterRoutes(Routes& root);

  // Lifecycle and send flags: envelopes (responseCode, responseMessage); "99"
  // with HTTP 400 for a refused request, 500 for a failed operation; "01" with
  // HTTP 200 for the overlap warning and for an id of another module's report.
  void CreateLaporan(Request& req, Response& res);
  void DeleteLaporan(Request& req, Response& res);
  void UpdateStatusLaporan(Request& req, Response& res);
  void UpdateStatusKirimAll(Request& req, Response& res);
  void UpdateStatusKirimTable(Request& req, Response& res);

  // Summaries (HTTP 200): the envelope with `Response`; the bare {kredit} or,
  // when the month-end source is missing, {error}.
  void GetResume(Request& req, Response& res);
  void GetResumeCore(Request& req, Response& res);
  // resume-selisih?periode=&prefixTable=&kodeKantor=: the difference of the two
  // by cause, {laporan, core, selisih, sesuai, sebab: [{kode, keterangan,
  // rekening, nominal, contoh}]} (contoh: the first accounts of the cause); a
  // refused request {error} with 400, a failed read 500.
  void GetResumeSelisih(Request& req, Response& res);
  // Flag reply with rows; failures as a bare {error} with 400 or 500.
  void GetHistory(Request& req, Response& res);

  // Account registers: {responseCode "00", data} and {responseCode, message}.
  void GetDebiusRegistered(Request& req, Response& res);
  void SaveDebiusRegistered(Request& req, Response& res);
  void GetHapusTagihRegistered(Request& req, Response& res);
  void SaveHapusTagihRegistered(Request& req, Response& res);

  // Exchange files: the regulator ZIP (a download, or "99" with 400/500), the
  // regulator's error file (the result itself, or "99" with 400/500), the report
  // workbook and the import (envelopes with HTTP 200).
  void GenerateTxtFolder(Request& req, Response& res);
  void UploadEtlerr(Request& req, Response& res);
  void PreviewEtlerr(Request& req, Response& res);
  void GenerateExcelFolder(Request& req, Response& res);
  void ImportExcelFolder(Request& req, Response& res);
  // GET status-hasil?prefixTable=: whether the report's outputs are made from
  // final results, by the rule the downloads ask, for the pages above their
  // figures (report::WriteFinalState).
  void GetStatusHasil(Request& req, Response& res);

  // Segment grid of one URL key: flag replies ({success, …} or {success false,
  // error}); the list without limit and period answers a bare array.
  void handleSegmentGet(Request& req, Response& res, const service::slik::SegmentConfig& seg);
  void handleSegmentDistinct(Request& req, Response& res, const service::slik::SegmentConfig& seg);
  void handleSegmentPost(Request& req, Response& res, const service::slik::SegmentConfig& seg);
  void handleSegmentDelete(Request& req, Response& res, const service::slik::SegmentConfig& seg);
  // The rows the list would show (every page) as a workbook; plain-text 500 on failure.
  void handleSegmentExport(Request& req, Response& res, const service::slik::SegmentConfig& seg);

  void SetDB(database::Handle db) { ctx_->SetDB(std::move(db)); }
  void SetDBName(std::string_view name) { ctx_->SetDBName(name); }

 private:
  void ProcessEtlerr(Request& req, Response& res, bool dry_run);
  // Whether `output` of the report of the prefix may be made: its results are
  // final or the request confirms what is due (report::AllowOutput); an empty
  // prefix names the core-banking tables, no report's run. Writes the refusal
  // (409, or 400 for a prefix no SLIK report owns) otherwise.
  bool Final(const Request& req, Response& res, const nlohmann::json& body, const std::string& prefix,
             std::string_view output);
  // The registered period of the SLIK report of the prefix, as its outputs read
  // it (empty for a report known only by the legacy prefix column); Invalid for
  // a malformed prefix, NotFound for one no SLIK report owns.
  Result<std::string> OutputPeriode(const std::string& prefix);
  void registerExchangeRoutes(Routes& g);
  // Whether the session's menu holds the kind of the report with the id
  // (report_kind.h); writes the refusal or a failed lookup otherwise.
  bool admitReport(const Request& req, Response& res, int64_t id);

  std::shared_ptr<service::slik::SlikService> service_;
  std::shared_ptr<service::report::ContextHolder> ctx_;
  std::shared_ptr<report::RawTableHandler> raw_;
};

// The raw table routes' configuration (slik_raw_tables.cpp): envelopes with
// HTTP 200 in every case but the administrator check of writes to the
// core-banking tables and a missing main connection.
report::RawTableConfig SlikRawTables();

}  // namespace tarvik::http::slik
