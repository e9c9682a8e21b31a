/*
 * Keeps uploaded documents in step between two places: a file in the upload folder and a row in
 * the report's attachment table. Upload, Delete and List each take the current context and resolve
 * the table from the report prefix through AttachmentTable. Upload makes its checks and finds the
 * table before it writes the file, then inserts the row and removes the file again if the insert
 * fails. Delete goes the other way: it first proves that a row exists, then removes the file, then
 * the rows.
 */
#include "internal/service/obox/unstructured_service.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "internal/service/obox/obox_tables.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/osx/files.h"
#include "pkg/text/text.h"
#include "pkg/utils/files.h"

namespace tarvik::service::obox {

namespace fs = std::filesystem;

namespace {

// Cuts at both kinds of separator whatever the platform, since a client may send a full path of
// its own: "C:\docs\a.pdf" gives "a.pdf". A name that ends in a separator gives "".
std::string LastComponent(std::string_view name) {
  size_t cut = name.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

// Compares exactly, so it relies on AttachmentExtension having lowered the case and kept the dot.
// A name without an extension arrives as "" and is refused.
bool Allowed(const std::string& ext) {
  for (const char* a : {".jpg", ".jpeg", ".pdf", ".xls", ".xlsx", ".doc", ".docx"})
    if (ext == a) return true;
  return false;
}

// Accepts 1 to 30 letters, digits and hyphens. The lambda takes unsigned char because std::isalnum
// is undefined for negative char values, which bytes above 127 can be.
bool SafeUploadReference(std::string_view s) {
  if (s.empty() || s.size() > 30) return false;
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

// The report's attachment table, when the prefix is a registered OBOX report's
// and the table exists.
Result<report::TableRef> AttachmentTable(database::Executor& db, const report::DbContext& ctx,
                                         std::string_view prefix) {
  auto t = OpenOboxTable(db, ctx, "", prefix, "obx_unstructured");
  if (!t) return std::unexpected(t.error());
  if (prefix.empty() || !t->Exists()) return Fail(fmt::Sprintf("tabel lampiran %s tidak ditemukan", prefix));
  return t->ref;
}

// Counted in characters, unlike the path limit below, which is compared with a size in bytes.
constexpr int64_t kMaxNamaLampiran = 50;
constexpr size_t kMaxStoredPath = 255;  // `path` and `filename` are VARCHAR(255)

}  // namespace

std::string AttachmentExtension(std::string_view name) {
  std::string last = LastComponent(name);
  size_t dot = last.find_last_of('.');
  if (dot == std::string::npos) return "";
  return text::ToLower(last.substr(dot));
}

// For example, "Laporan Mei (1).pdf" at 1700000000000 becomes "1700000000000_Laporan_Mei_1.pdf".
// The time prefix keeps uploads of the same name in different milliseconds apart.
std::string StoredAttachmentName(std::string_view uploaded, int64_t unix_ms) {
  std::string out;
  for (unsigned char c : LastComponent(uploaded)) {
    if (c == ' ') c = '_';
    if (std::isalnum(c) || c == '.' || c == '_' || c == '-') out.push_back(static_cast<char>(c));
  }
  return std::to_string(unix_ms) + "_" + out;
}

std::expected<StoredAttachment, AttachmentError> UnstructuredService::Upload(const AttachmentUpload& up) {
  std::string dir = utils::GetUnstructuredUploadDir();
  std::error_code ec;
  fs::create_directories(osx::Path(dir), ec);
  // create_directories reports no error for a folder that already exists; the second test covers a
  // path that still is not a directory.
  if (ec || !fs::is_directory(osx::Path(dir), ec))
    return std::unexpected(AttachmentError{500, "Gagal membuat direktori upload", ""});
  std::string ext = AttachmentExtension(up.filename);
  if (!Allowed(ext)) return std::unexpected(AttachmentError{400, "Tipe file tidak diperbolehkan (" + ext + ")", ""});
  if (up.file.Size() > kMaxAttachmentBytes)
    return std::unexpected(AttachmentError{400, "Ukuran berkas melebihi batas 25 MB", ""});
  // A file without its record would be listed nowhere and never sent.
  for (const auto& [key, value] :
       {std::pair{"prefixTable", &up.prefix}, std::pair{"no_referensi", &up.no_referensi}, std::pair{"form", &up.form}})
    if (value->empty()) return std::unexpected(AttachmentError{400, std::string(key) + " wajib disertakan", ""});
  // The reference and the form name the attachment ZIPs of the text export.
  if (!SafeUploadReference(up.no_referensi))
    return std::unexpected(AttachmentError{400, "No referensi tidak valid: " + up.no_referensi, ""});
  if (!IsLayoutCode(up.form))
    return std::unexpected(AttachmentError{400, "Form lampiran tidak dikenali: " + up.form, ""});
  // The column holds 50 characters; a longer name would be cut without a word.
  if (static_cast<int64_t>(text::CharCount(up.nama_lampiran)) > kMaxNamaLampiran)
    return std::unexpected(AttachmentError{
        400, fmt::Sprintf("Nama lampiran terlalu panjang (maksimal %d karakter)", kMaxNamaLampiran), ""});

  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  StoredAttachment out;
  out.filename = StoredAttachmentName(up.filename, static_cast<int64_t>(ms));
  out.path = "/uploads/unstructured/" + out.filename;
  // One check covers both columns, because the path is the file name plus a 22-character folder
  // part. With a 13-digit time and its underscore, 219 characters remain for the cleaned name.
  if (out.path.size() > kMaxStoredPath) return std::unexpected(AttachmentError{400, "Nama berkas terlalu panjang", ""});
  // Allowed has already refused an empty extension, so this only strips the dot: ".pdf" is
  // recorded as "pdf".
  out.ekstensi = ext.empty() ? "" : ext.substr(1);

  auto ctx = ctx_->Get();
  // Shared by each database failure below: it logs the detail and returns it beside a fixed
  // message with status 500.
  auto fail = [&](const std::string& detail) {
    logger::Printf("⚠️ [Upload UNS] Database insert error: %v", detail);
    return std::unexpected(AttachmentError{500, "Gagal mencatat lampiran ke database", detail});
  };
  // The record's table is found before the file is written, so a refusal leaves no file behind.
  if (!ctx->db) return fail("koneksi database utama tidak tersedia");
  auto table = AttachmentTable(*ctx->db, *ctx, up.prefix);
  if (!table) return fail(table.error().Message());

  fs::path file = osx::Path(dir) / osx::Path(out.filename);
  // A true result from SaveAs means the write failed.
  if (up.file.SaveAs(osx::PathText(file)))
    return std::unexpected(AttachmentError{500, "Gagal menyimpan file ke disk: gagal menulis " + out.filename, ""});
  // Owner may read and write, group and others may read. The error code is not looked at, so a
  // failure here does not stop the upload.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                  ec);

  {
    // Lives only in this block, so it is gone before the INSERT, whose failure must be reported.
    database::ExpectFailures optional_column;
    // Older attachment tables lack the column; an existing one refuses this, harmlessly.
    (void)ctx->db->Exec("ALTER TABLE " + table->Qualified() + " ADD COLUMN `filename` VARCHAR(255) DEFAULT NULL");
  }
  auto r = ctx->db->Exec("INSERT INTO " + table->Qualified() +
                             " (`no_referensi`, `form`, `path`, `nama_lampiran`, `filename`, `ekstensi`) "
                             "VALUES (?, ?, ?, ?, ?, ?)",
                         up.no_referensi, up.form, out.path, up.nama_lampiran, out.filename, out.ekstensi);
  if (!r) {
    // The error code of the removal is dropped, so the caller gets the database's reason for the
    // failed insert.
    fs::remove(file, ec);
    return fail(r.error().Message());
  }
  return out;
}

Status UnstructuredService::Delete(std::string_view prefix, std::string_view no_referensi, std::string_view form,
                                   std::string_view filename) {
  auto ctx = ctx_->Get();
  if (!ctx->db) return Fail("File not found", ErrorKind::NotFound);
  auto table = AttachmentTable(*ctx->db, *ctx, prefix);
  if (!table) return Fail("File not found", ErrorKind::NotFound);
  // The row must exist before the disk is touched, so a file name that is not recorded under this
  // reference and form removes nothing.
  auto row = ctx->db->QueryRow(
      "SELECT `id` FROM " + table->Qualified() + " WHERE `no_referensi` = ? AND `form` = ? AND `filename` = ? LIMIT 1",
      no_referensi, form, filename);
  if (!row || !*row) return Fail("File not found", ErrorKind::NotFound);
  std::string name = LastComponent(filename);
  // These names would stand for the upload folder itself or its parent. The file is then skipped,
  // but the rows are still deleted.
  if (!name.empty() && name != "." && name != "..") {
    std::error_code ec;
    // A file that is already gone or cannot be removed does not keep its rows from being deleted.
    fs::remove(osx::Path(utils::GetUnstructuredUploadDir()) / osx::Path(name), ec);
  }
  // Removes every row that matches the three values, although the lookup above needed just one.
  auto del =
      ctx->db->Exec("DELETE FROM " + table->Qualified() + " WHERE `no_referensi` = ? AND `form` = ? AND `filename` = ?",
                    no_referensi, form, filename);
  if (!del) return Fail(del.error());
  return {};
}

nlohmann::ordered_json UnstructuredService::List(std::string_view prefix, std::string_view no_referensi,
                                                 std::string_view form) {
  // Made an array explicitly, so a reply without rows is [] and not null, which a
  // default-constructed value would be.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  auto ctx = ctx_->Get();
  if (!ctx->db) return out;
  auto table = AttachmentTable(*ctx->db, *ctx, prefix);
  if (!table) return out;
  // COALESCE turns NULL into "", for instance in rows recorded before the filename column was
  // added.
  auto rows = ctx->db->Query(
      "SELECT `id`, COALESCE(`nama_lampiran`, '') AS nama_lampiran, COALESCE(`filename`, '') "
      "AS filename, COALESCE(`path`, '') AS path FROM " +
          table->Qualified() + " WHERE `no_referensi` = ? AND `form` = ? ORDER BY `id`",
      no_referensi, form);
  if (!rows) return out;
  for (const auto& r : *rows) {
    nlohmann::ordered_json o;
    o["id"] = r["id"].AsInt();
    o["nama_lampiran"] = r["nama_lampiran"].Text();
    o["filename"] = r["filename"].Text();
    o["path"] = r["path"].Text();
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace tarvik::service::obox
