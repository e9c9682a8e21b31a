// Documents attached to the rows of an OBOX report: stored in the upload folder
// of unstructured documents and recorded in the report's obx_unstructured table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "internal/service/report/db_context.h"
#include "pkg/errors/error.h"
#include "pkg/utils/upload.h"

namespace tarvik::service::obox {

// The largest document an upload may carry.
inline constexpr size_t kMaxAttachmentBytes = 25 * 1024 * 1024;

struct AttachmentUpload {
  std::string filename;  // as the client named it
  utils::UploadedFile file;
  std::string prefix, no_referensi, form, nama_lampiran;
};

struct StoredAttachment {
  std::string filename;  // stored name, a plain name in the upload folder
  std::string path;      // "/uploads/unstructured/<filename>"
  std::string ekstensi;  // lower case, without the dot
};

// An attachment's refusal or failure and the reply it takes.
struct AttachmentError {
  int status = 500;
  std::string error;
  std::string detail;  // the database's text of a failed record
};

// The extension of a name from its last "." after the last separator, dot
// included, lower case; "" when there is none.
std::string AttachmentExtension(std::string_view name);
// "<ms>_<name>": the name's last component, blanks as "_", then only
// [A-Za-z0-9._-] kept.
std::string StoredAttachmentName(std::string_view uploaded, int64_t unix_ms);

// Safe for concurrent use; keeps no state between requests.
class UnstructuredService {
 public:
  explicit UnstructuredService(std::shared_ptr<report::ContextHolder> ctx) : ctx_(std::move(ctx)) {}

  // Stores the file and records it in the report's attachment table; prefix,
  // reference and form are required. Refusals (400), nothing stored: "Tipe file
  // tidak diperbolehkan (<ext>)", "Ukuran berkas melebihi batas 25 MB",
  // "prefixTable|no_referensi|form wajib disertakan", "No referensi tidak valid:
  // %s", "Form lampiran tidak dikenali: %s". Failures (500): "Gagal membuat
  // direktori upload", "Gagal menyimpan file ke disk: …", "Gagal mencatat
  // lampiran ke database" (detail: the database's text; no file is left).
  [[nodiscard]] std::expected<StoredAttachment, AttachmentError> Upload(const AttachmentUpload& up);

  // Removes the stored file and its rows. NotFound "File not found" when the
  // report holds no such row (or its table cannot be read).
  Status Delete(std::string_view prefix, std::string_view no_referensi, std::string_view form,
                std::string_view filename);

  // The rows of one reference and form, by id: {id, nama_lampiran, filename, path};
  // an empty list when the table cannot be read.
  nlohmann::ordered_json List(std::string_view prefix, std::string_view no_referensi, std::string_view form);

  void SetDB(database::Handle db) { ctx_->SetDB(std::move(db)); }
  void SetDBName(std::string_view name) { ctx_->SetDBName(name); }

 private:
  std::shared_ptr<report::ContextHolder> ctx_;
};

}  // namespace tarvik::service::obox
