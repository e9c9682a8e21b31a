// One reader for every route that receives a file: a multipart form, a raw
// request body, or a JSON body carrying the content in base64.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <string_view>
#include <vector>

#include "pkg/httpapi/api.h"
#include "pkg/errors/error.h"

namespace tarvik::utils {

class XlsxReader;

// The content is either held in `bytes` or, for a large multipart file, lies in
// the server's temporary file at `path` (removed once the request is answered).
// Handlers read it through the members below, whichever it is.
struct UploadedFile {
  std::string filename;  // as the client named it, last path component; "upload.bin" when none
  std::string bytes;     // the content when held in memory
  std::string path;      // the content's temporary file when spooled, else ""
  // The request's text parameters: URL query, then multipart text fields, then
  // the JSON body's string fields, a later source replacing an earlier value.
  std::map<std::string, std::string> params;

  // The parameter, or "" when there is none.
  std::string GetParam(std::string_view name) const;

  uint64_t Size() const;
  // A reader from the first byte; a new one on every call.
  Result<std::unique_ptr<std::istream>> Open() const;
  // The whole content (for parsers that need it at once; mind the size).
  Result<std::string> ReadAll() const;
  // The first n bytes (fewer when the content is shorter).
  std::string Head(size_t n) const;
  // Stores the content at `dest` (replaced when present): a spooled file is
  // linked into place when it can be, else copied.
  std::error_code SaveAs(const std::string& dest) const;

  uint64_t size = 0;  // of a spooled file
  // False once the request's client has closed its connection (unset: always
  // true); a workbook opened from the upload stops reading then.
  std::function<bool()> keep_going;
};

// The workbook of an upload, opened from memory or from its temporary file;
// errors read the same either way ("xlsx: ..."). It stops reading once the
// upload's client has gone (keep_going).
Result<std::unique_ptr<XlsxReader>> OpenWorkbook(UploadedFile&& up);

// Reads the uploaded file and the text parameters of a request. `fields` are
// the form fields tried first (default "file", "req_file", "backup_file",
// "document"); an empty file part is passed over. Errors: "gagal membaca body
// JSON: ...", "format JSON tidak valid: ...", "payload JSON tidak memiliki field
// file_base64 / content / file", "gagal membaca upload berkas (multipart error:
// ...)", "berkas upload tidak ditemukan pada request".
Result<UploadedFile> ReadUploadedFile(const http::Request& req, std::vector<std::string> fields = {});

// The most JSON values of an upload sent as JSON (a few fields around the content).
inline constexpr int64_t kMaxJSONUploadValues = 64;

// A JSON object body: its string fields join `params`; the content is the first
// non-empty of file_base64, content, file, data (a data-URL head dropped),
// decoded as base64 (standard, then URL-safe) or else taken as it stands.
Result<UploadedFile> ParseJSONUpload(std::string_view body, std::map<std::string, std::string> params);

// Decodes padded base64 of the given alphabet; line breaks are ignored.
bool DecodeBase64(std::string_view text, bool url_safe, std::string* out);

}  // namespace tarvik::utils
