/*
 * Takes in, removes and lists the attachments of a report, leaving the files themselves to the
 * service. Requests are reduced to a prefix, a reference number, a form and a file name, and
 * replies carry a success flag instead of the response codes used by the other OBOX handlers. A
 * failed upload takes its HTTP status from the service's error; a delete chooses its own.
 */
#include "internal/delivery/http/obox/obox_unstructured_handler.h"

#include "internal/delivery/http/obox/obox_json.h"
#include "internal/service/obox/unstructured_service.h"
#include "pkg/utils/upload.h"

namespace tarvik::http::obox {

using nlohmann::json;
using nlohmann::ordered_json;
namespace svc = service::obox;

void OboxUnstructuredHandler::Upload(Request& req, Response& res) {
  auto up = utils::ReadUploadedFile(req, {"file"});
  if (!up)
    return WriteJSON(
        res, 400,
        ordered_json{{"success", false}, {"error", "Gagal membaca berkas lampiran: " + up.error().Message()}});
  svc::AttachmentUpload a;
  a.filename = up->filename;
  a.prefix = up->GetParam("prefixTable");
  // The form field wins; the query string is consulted only when the field is empty.
  if (a.prefix.empty()) a.prefix = req.Query("prefixTable");
  a.no_referensi = up->GetParam("no_referensi");
  a.form = up->GetParam("form");
  a.nama_lampiran = up->GetParam("nama_lampiran");
  // Moves the whole upload, so it must stay after the last read of its fields.
  a.file = std::move(*up);
  auto out = service_->Upload(a);
  if (!out) {
    ordered_json e{{"success", false}, {"error", out.error().error}};
    if (!out.error().detail.empty()) e["detail"] = out.error().detail;
    return WriteJSON(res, out.error().status, e);
  }
  WriteJSON(
      res, 200,
      ordered_json{{"success", true}, {"filename", out->filename}, {"path", out->path}, {"ekstensi", out->ekstensi}});
}

void OboxUnstructuredHandler::Delete(Request& req, Response& res) {
  // Parsing without exceptions yields a discarded value for malformed text, which is not an object
  // and so ends in the same 400.
  json body = json::parse(req.body, nullptr, false);
  bool texts = body.is_object();
  if (texts)
    for (auto it = body.begin(); it != body.end(); ++it)
      if (!it->is_string() && !it->is_null()) texts = false;
  if (!texts) return WriteJSON(res, 400, ordered_json{{"success", false}, {"error", "Invalid request body"}});
  std::string prefix = StrVal(body, "prefixTable"), ref = StrVal(body, "no_referensi"), form = StrVal(body, "form"),
              file = StrVal(body, "filename");
  if (prefix.empty() || ref.empty() || form.empty() || file.empty())
    return WriteJSON(res, 400, ordered_json{{"success", false}, {"error", "Missing params"}});
  if (auto st = service_->Delete(prefix, ref, form, file); !st) {
    // A file that is not there is answered with 200 and success false; other failures are 500.
    if (st.error().Is(ErrorKind::NotFound))
      return WriteJSON(res, 200, ordered_json{{"success", false}, {"error", "File not found"}});
    return WriteJSON(res, 500, ordered_json{{"success", false}, {"error", st.error().Message()}});
  }
  WriteJSON(res, 200, ordered_json{{"success", true}});
}

void OboxUnstructuredHandler::List(Request& req, Response& res) {
  WriteJSON(res, 200, service_->List(req.Query("prefixTable"), req.Query("no_referensi"), req.Query("form")));
}

}  // namespace tarvik::http::obox
