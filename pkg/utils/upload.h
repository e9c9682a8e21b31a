// One reader for every route that receives a file: a multipart form, a raw
// request body, or a JSON body carrying the content in base64.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/httpapi/api.h"
#include "pkg/errors/error.h"

namespace tarvik::utils {

struct UploadedFile {
  std::string filename;  // as the client named it, last path component; "upload.bin" when none
  std::string bytes;
  // The request's text parameters: URL query, then multipart text fields, then
  // the JSON body's string fields, a later source replacing an earlier value.
  std::map<std::string, std::string> params;

  // The parameter, or "" when there is none.
  std::string GetParam(std::string_view name) const;
};

// Reads the uploaded file and the text parameters of a request. `fields` are
// the form fields tried first (default "file", "req_file", "backup_file",
// "document"); an empty file part is passed over. Errors: "gagal membaca body
// JSON: ...", "format JSON tidak valid: ...", "payload JSON tidak memiliki field
// file_base64 / content / file", "gagal membaca upload berkas (multipart error:
// ...)", "berkas upload tidak ditemukan pada request".
Result<UploadedFile> ReadUploadedFile(const http::Request& req, std::vector<std::string> fields = {});

// A JSON object body: its string fields join `params`; the content is the first
// non-empty of file_base64, content, file, data (a data-URL head dropped),
// decoded as base64 (standard, then URL-safe) or else taken as it stands.
Result<UploadedFile> ParseJSONUpload(std::string_view body, std::map<std::string, std::string> params);

// Decodes padded base64 of the given alphabet; line breaks are ignored.
bool DecodeBase64(std::string_view text, bool url_safe, std::string* out);

}  // namespace tarvik::utils
