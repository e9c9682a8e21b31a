/*
 * Turns a request into one UploadedFile, choosing by Content-Type between a JSON body, the parts
 * of a form and the raw body. ReadUploadedFile wraps the real reader so that the client's
 * connection check is attached in one place, whichever way the file came in. An empty path means
 * that the content lies in bytes; the methods that read or store the content and OpenWorkbook all
 * branch on that, so a spooled file needs both its path and its size set.
 */
#include "pkg/utils/upload.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <spanstream>

#include <nlohmann/json.hpp>

#include "pkg/errors/format.h"
#include "pkg/osx/files.h"
#include "pkg/text/text.h"
#include "pkg/utils/json_shape.h"
#include "pkg/utils/value.h"
#include "pkg/utils/xlsx_reader.h"

namespace tarvik::utils {

namespace {

// Header lookup without the header map's comparator, so this package needs no
// link to the HTTP library.
std::string HeaderOf(const http::Request& req, std::string_view name) {
  for (const auto& [k, v] : req.headers)
    if (text::ToLower(k) == text::ToLower(name)) return v;
  return {};
}

// Cuts at either kind of slash, as a client may send a full Windows path: "C:\data\a.xlsx" gives
// "a.xlsx". A name that ends in a slash gives "", which the caller must replace.
std::string BaseName(std::string_view name) {
  size_t at = name.find_last_of("/\\");
  return std::string(at == std::string_view::npos ? name : name.substr(at + 1));
}

// The two alphabets differ only in the characters for 62 and 63. Padding is not a digit here:
// DecodeBase64 handles "=" before it calls this.
int Base64Index(char c, bool url_safe) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == (url_safe ? '-' : '+')) return 62;
  if (c == (url_safe ? '_' : '/')) return 63;
  return -1;
}

// Called once null and objects are ruled out, so what is left for the default is a number.
const char* KindName(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::array:
      return "array";
    case nlohmann::json::value_t::string:
      return "string";
    case nlohmann::json::value_t::boolean:
      return "bool";
    default:
      return "number";
  }
}

}  // namespace

std::string UploadedFile::GetParam(std::string_view name) const {
  auto it = params.find(std::string(name));
  return it == params.end() ? std::string() : it->second;
}

uint64_t UploadedFile::Size() const { return path.empty() ? bytes.size() : size; }

Result<std::unique_ptr<std::istream>> UploadedFile::Open() const {
  // The stream reads bytes in place without a copy, so this UploadedFile must outlive it and stay
  // unchanged meanwhile.
  if (path.empty()) return std::make_unique<std::ispanstream>(std::span<const char>(bytes.data(), bytes.size()));
  auto in = std::make_unique<std::ifstream>(osx::Path(path), std::ios::binary);
  if (!*in) return Fail("gagal membuka berkas upload: " + std::error_code(errno, std::generic_category()).message());
  return std::unique_ptr<std::istream>(std::move(in));
}

Result<std::string> UploadedFile::ReadAll() const {
  if (path.empty()) return bytes;
  auto in = Open();
  if (!in) return std::unexpected(in.error());
  std::string out;
  // The buffer is sized from the recorded size and then cut to what was really read, so a shorter
  // file leaves no zero bytes at the end.
  out.resize(static_cast<size_t>(size));
  (*in)->read(out.data(), static_cast<std::streamsize>(out.size()));
  out.resize(static_cast<size_t>((*in)->gcount()));
  return out;
}

std::string UploadedFile::Head(size_t n) const {
  if (path.empty()) return bytes.substr(0, n);
  // A file that can't be opened gives "" and no error, since the failed read leaves gcount at 0.
  std::string out(n, '\0');
  std::ifstream in(osx::Path(path), std::ios::binary);
  in.read(out.data(), static_cast<std::streamsize>(n));
  out.resize(static_cast<size_t>(in.gcount()));
  return out;
}

std::error_code UploadedFile::SaveAs(const std::string& dest) const {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!path.empty()) {
    // A second name for the spooled file: the server still removes its own name.
    fs::remove(osx::Path(dest), ec);
    // A hard link can't replace an existing name, hence the removal before it. This call also
    // overwrites ec, so a failed removal is not reported by itself.
    fs::create_hard_link(osx::Path(path), osx::Path(dest), ec);
    if (!ec) {
      // The mode belongs to the file and not to one of its names, so it changes for the spooled
      // name too. A failure here doesn't fail the save.
      fs::permissions(osx::Path(dest),
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                      ec);
      return {};
    }
    // Hard links don't reach across file systems, so a destination on another one ends up here.
    fs::copy_file(osx::Path(path), osx::Path(dest), fs::copy_options::overwrite_existing, ec);
    return ec;
  }
  std::ofstream out(osx::Path(dest), std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing writes out what is still buffered, so an error such as a full disk shows here; left to
  // the destructor it would be lost.
  if (out) out.close();
  if (!out) return std::error_code(errno, std::generic_category());
  return {};
}

Result<std::unique_ptr<XlsxReader>> OpenWorkbook(UploadedFile&& up) {
  if (up.path.empty()) return XlsxReader::OpenBytes(std::move(up.bytes), std::move(up.keep_going));
  return XlsxReader::OpenUpload(up.path, std::move(up.keep_going));
}

// *out is set only on success, so a caller can try one alphabet after the other on the same
// target. Empty text succeeds with empty output.
bool DecodeBase64(std::string_view text, bool url_safe, std::string* out) {
  std::string s;
  s.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') s += c;
  if (s.size() % 4 != 0) return false;
  std::string res;
  res.reserve(s.size() / 4 * 3);
  for (size_t i = 0; i < s.size(); i += 4) {
    bool last = i + 4 == s.size();
    int pad = 0;
    uint32_t acc = 0;
    for (size_t k = 0; k < 4; ++k) {
      char c = s[i + k];
      if (c == '=') {
        // Padding only closes the text: "xx==" or "xxx=".
        if (!last || k < 2) return false;
        ++pad;
        // Padding shifts in six zero bits, which keeps the real digits at the same places as in a
        // full group.
        acc <<= 6;
        continue;
      }
      if (pad > 0) return false;
      int v = Base64Index(c, url_safe);
      if (v < 0) return false;
      acc = (acc << 6) | static_cast<uint32_t>(v);
    }
    // "TWE=" holds the digits 19, 22 and 4 and one pad, so the first two bytes are written: "Ma".
    // With two pads, as in "TQ==", only "M" is.
    res += static_cast<char>((acc >> 16) & 0xFF);
    if (pad < 2) res += static_cast<char>((acc >> 8) & 0xFF);
    if (pad < 1) res += static_cast<char>(acc & 0xFF);
  }
  *out = std::move(res);
  return true;
}

namespace {

// Fills `params` with the body's string fields before it looks for the
// content, so that a body without content still names the file.
Result<UploadedFile> ParseJSONInto(std::string_view body, std::map<std::string, std::string>& params) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(fmt::Errorf("format JSON tidak valid: %w", Error(e.what())));
  }
  // A body of just null counts as an empty object, so it fails for its missing content and not for
  // its format.
  if (doc.is_null()) doc = nlohmann::json::object();
  if (!doc.is_object())
    return std::unexpected(fmt::Errorf("format JSON tidak valid: %w",
                                       Error(fmt::Sprintf("json: cannot unmarshal %s into an object", KindName(doc)))));
  // Numbers, booleans and nested values are left out. The content field is a string as well, so
  // its encoded text also ends up in params.
  for (auto it = doc.begin(); it != doc.end(); ++it)
    if (it->is_string()) params[it.key()] = it->get<std::string>();

  std::string content;
  for (const char* key : {"file_base64", "content", "file", "data"}) {
    auto it = doc.find(key);
    if (it != doc.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
      content = it->get<std::string>();
      break;
    }
  }
  if (content.empty()) return Fail("payload JSON tidak memiliki field file_base64 / content / file");
  // Neither base64 alphabet has a comma, so plain base64 stays whole, while
  // "data:text/plain;base64,TWE=" is cut to "TWE=".
  if (size_t comma = content.find(','); comma != std::string::npos) content.erase(0, comma + 1);

  UploadedFile f;
  // Text without its padding, or with characters of both alphabets, decodes in neither and is kept
  // as the content itself.
  if (!DecodeBase64(content, false, &f.bytes) && !DecodeBase64(content, true, &f.bytes)) f.bytes = content;
  f.params = params;
  f.filename = f.GetParam("filename");
  if (f.filename.empty()) f.filename = f.GetParam("name");
  if (f.filename.empty()) f.filename = "upload.bin";
  return f;
}

}  // namespace

// params is this function's own copy, so merged fields reach the caller only in a successful
// result. ReadUploadedFileOf calls ParseJSONInto directly where it needs them after a failure too.
Result<UploadedFile> ParseJSONUpload(std::string_view body, std::map<std::string, std::string> params) {
  return ParseJSONInto(body, params);
}

namespace {

Result<UploadedFile> ReadUploadedFileOf(const http::Request& req, std::vector<std::string> fields);

}  // namespace

Result<UploadedFile> ReadUploadedFile(const http::Request& req, std::vector<std::string> fields) {
  auto up = ReadUploadedFileOf(req, std::move(fields));
  if (up && req.client_connected) up->keep_going = req.client_connected;
  return up;
}

namespace {

Result<UploadedFile> ReadUploadedFileOf(const http::Request& req, std::vector<std::string> fields) {
  if (fields.empty()) fields = {"file", "req_file", "backup_file", "document"};
  std::map<std::string, std::string> params;
  // try_emplace keeps the first value of a repeated query parameter.
  for (const auto& [k, v] : req.query) params.try_emplace(k, v);

  std::string contentType = text::ToLower(HeaderOf(req, "Content-Type"));
  // The server could not read the body (too large or broken off).
  std::string unread = req.body_status == 413 ? "http: request body too large" : "unexpected EOF";
  if (contentType.find("application/json") != std::string::npos) {
    if (req.body_status != 0) return std::unexpected(fmt::Errorf("gagal membaca body JSON: %w", Error(unread)));
    // A body declared as JSON has to be a valid upload and its errors are returned; JSON under
    // another type falls back to a raw file further down.
    return ParseJSONUpload(req.body, std::move(params));
  }

  // "multipart/form-data; boundary=x" is reduced to "multipart/form-data". The std::string is made
  // in the same expression because TrimSpace returns a view, which must not outlive the temporary
  // from substr.
  std::string mediaType = std::string(TrimSpace(contentType.substr(0, contentType.find(';'))));
  if (req.body_status != 0) return Fail(fmt::Sprintf("gagal membaca upload berkas (multipart error: %v)", unread));
  if (mediaType == "multipart/form-data") {
    // Collected apart first, so that the first value of a repeated field wins among the form's and
    // then replaces the query's: a=1 in the query with a=2 and a=3 in the form gives a=2.
    std::map<std::string, std::string> formFields;
    for (const auto& [k, v] : req.form) formFields.try_emplace(k, v);
    for (auto& [k, v] : formFields) params[k] = v;
    auto usable = [&](const http::FormFile& part) -> std::optional<UploadedFile> {
      if (part.content.empty() && part.path.empty()) return std::nullopt;
      std::string name = BaseName(part.filename);
      // The values follow the order of the struct's members, so filename, bytes, path and params
      // must keep their places there.
      UploadedFile f{name.empty() ? "upload.bin" : name, part.content, part.path, params};
      f.size = part.path.empty() ? part.content.size() : part.size;
      return f;
    };
    // Only the first part of a field counts.
    auto firstOf = [&](std::string_view field) -> const http::FormFile* {
      for (const auto& part : req.files)
        if (part.field == field) return &part;
      return nullptr;
    };
    // The order of the names in fields decides, not the order of the parts in the request.
    for (const auto& field : fields)
      if (const auto* part = firstOf(field))
        if (auto f = usable(*part)) return *f;
    // Then any other field's file is accepted. Comparing addresses skips the later parts of a
    // field, so an empty first part is not made good by a second one of the same name.
    for (const auto& part : req.files)
      if (firstOf(part.field) == &part)
        if (auto f = usable(part)) return *f;
    // The form consumed the whole body.
    return Fail("berkas upload tidak ditemukan pada request");
  }

  // Not a multipart request: a url-encoded form has been consumed by the form
  // parse, anything else is still there to be read as the file.
  const std::string multipartError = "request Content-Type isn't multipart/form-data";
  bool consumed = mediaType == "application/x-www-form-urlencoded";
  if (consumed || req.body.empty())
    return Fail(fmt::Sprintf("gagal membaca upload berkas (multipart error: %v)", multipartError));

  std::string_view trimmed = TrimSpace(req.body);
  // A JSON upload is a few fields around the content; a raw file that only
  // looks like JSON (a backup) is never built into a document.
  if ((trimmed.starts_with('{') || trimmed.starts_with('[')) &&
      JSONShapeOf(req.body, kMaxJSONNesting, kMaxJSONUploadValues) == JSONShape::kWithin) {
    // On failure params keeps the string fields read so far: {"filename":"a.json"} has no content,
    // so the whole body is returned below as a raw file named a.json.
    if (auto f = ParseJSONInto(req.body, params)) return f;
  }
  UploadedFile f;
  f.bytes = req.body;
  f.params = std::move(params);
  f.filename = f.GetParam("filename");
  if (f.filename.empty()) f.filename = "upload.bin";
  return f;
}

}  // namespace

}  // namespace tarvik::utils
