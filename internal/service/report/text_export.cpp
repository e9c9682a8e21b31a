#include "internal/service/report/text_export.h"

#include <algorithm>
#include <fstream>

#include "pkg/logger/logger.h"
#include "pkg/utils/files.h"

namespace tarvik::service::report {

namespace fs = std::filesystem;

Result<std::shared_ptr<WorkFolder>> WorkFolder::Create(std::string_view prefix) {
  auto dir = utils::NewWorkFolder(prefix);
  if (!dir) return std::unexpected(dir.error());
  return std::shared_ptr<WorkFolder>(new WorkFolder(*dir));
}

WorkFolder::~WorkFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
  if (ec) logger::Printf("⚠️ [EXPORT] Gagal menghapus folder kerja %s: %v", path_, ec.message());
}

Status WriteTextFile(database::Executor& db, const TextFile& f, std::string_view log_tag) {
  static constexpr size_t kBuffer = 256 * 1024;
  std::vector<char> buf(kBuffer);
  std::ofstream out;
  out.rdbuf()->pubsetbuf(buf.data(), static_cast<std::streamsize>(buf.size()));
  out.open(f.path, std::ios::binary | std::ios::trunc);
  if (!out) return Fail("gagal membuat file " + f.path);
  utils::TextFileWriter w(out, f.line, f.format);
  if (!f.header.empty()) w.WriteText(f.header);
  if (!f.query.empty()) {
    auto st = db.QueryEachV(f.query, f.args, [&](const database::Row& r) {
      w.WriteLine(r);
      return static_cast<bool>(out);
    });
    if (!st) logger::Printf("⚠️ %s Query gagal untuk %s: %v", log_tag, fs::path(f.path).filename().string(), st.error());
  }
  if (!f.footer.empty()) w.WriteText(f.footer);
  out.flush();
  if (!out) return Fail("gagal menulis file " + f.path);
  out.close();
  return {};
}

std::optional<fs::path> ResolveStoredPath(const std::string& upload_dir, std::string_view stored,
                                          const std::vector<std::string>& strip, std::string_view log_tag) {
  std::string rest(stored);
  for (const auto& p : strip)
    if (rest.rfind(p, 0) == 0) rest = rest.substr(p.size());
  std::error_code ec;
  fs::path base = fs::weakly_canonical(fs::path(upload_dir), ec);
  if (ec) return std::nullopt;
  fs::path rel = fs::path(rest);
  fs::path full = rel.is_absolute() ? rel : base / rel;
  full = fs::weakly_canonical(full, ec);
  if (ec) return std::nullopt;
  auto [b, f] = std::mismatch(base.begin(), base.end(), full.begin(), full.end());
  if (b != base.end() || full == base) {
    logger::Printf("⚠️ %s Path lampiran di luar folder upload dilewati: %s", log_tag, std::string(stored));
    return std::nullopt;
  }
  if (!fs::is_regular_file(full, ec)) return std::nullopt;
  return full;
}

}  // namespace tarvik::service::report
