#include "internal/delivery/http/pdf_upload_handler.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

#include <nlohmann/json.hpp>

#include "pkg/errors/format.h"
#include "pkg/osx/files.h"
#include "pkg/response/response.h"
#include "pkg/utils/files.h"
#include "pkg/utils/upload.h"

namespace fs = std::filesystem;

namespace tarvik::http {

namespace {

void Refuse(Response& res, int status, const std::string& message) {
  response::WriteJSON(res, status, nlohmann::json{{"success", false}, {"error", message}});
}

// The extension after the last "." of the last path component, lower-cased.
std::string Extension(const std::string& name) {
  size_t slash = name.find_last_of("/\\");
  size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = name.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

// Stored names keep only [A-Za-z0-9._-]; any other character, a multi-byte one
// included, becomes one "_".
std::string SafeName(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    if (std::isalnum(c) || c == '.' || c == '_' || c == '-') {
      out += static_cast<char>(c);
      continue;
    }
    out += '_';
    if (c >= 0x80)
      while (i + 1 < name.size() && (static_cast<unsigned char>(name[i + 1]) & 0xC0) == 0x80) ++i;
  }
  return out;
}

// Eight hex digits from the system's secure random source, so that two uploads
// of one name in one millisecond still differ.
std::string RandomHex() {
  std::random_device rd;
  uint32_t v = rd();
  return fmt::Sprintf("%08x", v);
}

}  // namespace

void PdfUploadHandler::RegisterRoutes(Routes& api) {
  api.Post("/upload-pdf", [this](Request& req, Response& res) { UploadPDF(req, res); });
}

void PdfUploadHandler::UploadPDF(Request& req, Response& res) {
  res.SetHeader("Content-Type", "application/json");
  auto file = utils::ReadUploadedFile(req, {"file"});
  if (!file) return Refuse(res, 400, "Gagal membaca berkas: " + file.error().Message());
  if (file->Size() > kMaxBytes) return Refuse(res, 413, "Ukuran berkas melebihi batas 100 MiB");
  // The name alone proves nothing: a page saved as .pdf would later be served
  // from the server's own origin.
  if (Extension(file->filename) != ".pdf" || file->Head(5) != "%PDF-")
    return Refuse(res, 400, "Hanya file PDF yang diperbolehkan");

  fs::path dir = osx::Path(utils::GetPdfUploadDir());
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir, ec)) return Refuse(res, 500, "Gagal menyiapkan direktori upload");

  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  std::string stored = fmt::Sprintf("%d-%s-%s", static_cast<int64_t>(ms), RandomHex(), SafeName(file->filename));
  // A name the file system cannot hold is the client's to shorten.
  constexpr size_t kMaxStoredName = 255;
  if (stored.size() > kMaxStoredName)
    return Refuse(
        res, 400,
        fmt::Sprintf("Nama berkas terlalu panjang (maksimal %d karakter)",
                     static_cast<int64_t>(kMaxStoredName - (stored.size() - SafeName(file->filename).size()))));
  fs::path full = dir / stored;
  if (std::error_code why = file->SaveAs(osx::PathText(full)))
    // The reply names the stored file, never the server's folders.
    return Refuse(res, 500, fmt::Sprintf("Gagal menyimpan konten file PDF: %s: %s", stored, why.message()));
  // The address to read it back by; the server's own folders stay its own.
  response::WriteJSON(res, 200, nlohmann::json{{"success", true}, {"path", "/uploads/pdf/" + stored}});
}

}  // namespace tarvik::http
