/*
 * Gives an export a folder that lives as long as its last holder, streams query rows into text
 * files, and finds stored attachments below the upload folder. A text file takes one of two paths:
 * header, rows and footer written straight through, or, when the header needs the line count, rows
 * first into a side file that is then copied behind the header. Both paths share one row writer,
 * and both check the stream after a flush, since writes fail silently until then.
 */
#include "internal/service/report/text_export.h"

#include <algorithm>
#include <fstream>

#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/osx/files.h"
#include "pkg/utils/files.h"

namespace tarvik::service::report {

namespace fs = std::filesystem;

Result<std::shared_ptr<WorkFolder>> WorkFolder::Create(std::string_view prefix) {
  auto dir = utils::NewWorkFolder(prefix);
  if (!dir) return std::unexpected(dir.error());
  // The constructor is private, so make_shared cannot reach it.
  return std::shared_ptr<WorkFolder>(new WorkFolder(*dir));
}

WorkFolder::~WorkFolder() {
  std::error_code ec;
  // The error_code form does not throw, which a destructor must not do; a failure is only logged.
  fs::remove_all(osx::Path(path_), ec);
  if (ec) logger::Printf("⚠️ [EXPORT] Gagal menghapus folder kerja %s: %v", path_, ec.message());
}

namespace {

constexpr size_t kBuffer = 256 * 1024;

// Streams the query's kept rows as lines into `out`; gives the lines written.
// A failed query fails: a file cut short must not look whole.
Result<int64_t> WriteRows(database::Executor& db, const TextFile& f, std::ostream& out, std::string_view log_tag) {
  utils::TextFileWriter w(out, f.line, f.format);
  if (f.query.empty()) return 0;
  auto st = db.QueryEachV(f.query, f.args, [&](const database::Row& r) {
    if (f.keep && !f.keep(r)) return true;
    w.WriteLine(r);
    // A broken stream stops the read early; the caller finds the failure in its own check after
    // the flush.
    return static_cast<bool>(out);
  });
  if (!st) {
    if (f.log_query_error)
      logger::Printf("⚠️ %s Query gagal untuk %s: %v", log_tag, osx::PathText(osx::Path(f.path).filename()),
                     st.error());
    return Fail(fmt::Errorf("query gagal: %w", st.error()));
  }
  return w.Lines();
}

}  // namespace

Status WriteTextFile(database::Executor& db, const TextFile& f, std::string_view log_tag) {
  // Declared before the stream, so the buffer outlives it, and set before the open, because
  // libstdc++ ignores a later one.
  std::vector<char> buf(kBuffer);
  std::ofstream out;
  out.rdbuf()->pubsetbuf(buf.data(), static_cast<std::streamsize>(buf.size()));

  if (f.header_of) {
    std::string data_path = f.path + ".tmp_data";
    // Removes the side file on every return from here on, failures included.
    struct Remove {
      std::string p;
      ~Remove() {
        std::error_code ec;
        fs::remove(osx::Path(p), ec);
      }
    } remove{data_path};
    int64_t lines = 0;
    {
      // This block closes the side file before it is read back.
      std::vector<char> dbuf(kBuffer);
      std::ofstream data;
      data.rdbuf()->pubsetbuf(dbuf.data(), static_cast<std::streamsize>(dbuf.size()));
      data.open(osx::Path(data_path), std::ios::binary | std::ios::trunc);
      if (!data) return Fail("gagal membuat file " + data_path);
      auto n = WriteRows(db, f, data, log_tag);
      if (!n) return std::unexpected(n.error());
      lines = *n;
      data.flush();
      if (!data) return Fail("gagal menulis file " + data_path);
    }
    out.open(osx::Path(f.path), std::ios::binary | std::ios::trunc);
    if (!out) return Fail("gagal membuat file " + f.path);
    std::string header = f.header_of(lines) + f.line.line_end;
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    // Inserting an empty streambuf sets failbit, so without this test an export of no rows would
    // fail below.
    if (lines > 0) {
      std::ifstream in(osx::Path(data_path), std::ios::binary);
      if (!in) return Fail("gagal membaca file " + data_path);
      out << in.rdbuf();
    }
    out.flush();
    if (!out) return Fail("gagal menulis file " + f.path);
    out.close();
    return {};
  }

  out.open(osx::Path(f.path), std::ios::binary | std::ios::trunc);
  if (!out) return Fail("gagal membuat file " + f.path);
  if (!f.header.empty()) {
    out.write(f.header.data(), static_cast<std::streamsize>(f.header.size()));
    out.write(f.line.line_end.data(), static_cast<std::streamsize>(f.line.line_end.size()));
  }
  if (auto n = WriteRows(db, f, out, log_tag); !n) return std::unexpected(n.error());
  if (!f.footer.empty()) {
    out.write(f.footer.data(), static_cast<std::streamsize>(f.footer.size()));
    out.write(f.line.line_end.data(), static_cast<std::streamsize>(f.line.line_end.size()));
  }
  out.flush();
  if (!out) return Fail("gagal menulis file " + f.path);
  out.close();
  return {};
}

std::optional<fs::path> ResolveStoredPath(const std::string& upload_dir, std::string_view stored,
                                          const std::vector<std::string>& strip, std::string_view log_tag) {
  std::string rest(stored);
  // With strip "/uploads/" then "files/", "/uploads/files/a.pdf" becomes "a.pdf"; in the reverse
  // order "files/" would stay.
  for (const auto& p : strip)
    if (rest.rfind(p, 0) == 0) rest = rest.substr(p.size());
  std::error_code ec;
  fs::path base = fs::weakly_canonical(osx::Path(upload_dir), ec);
  if (ec) return std::nullopt;
  fs::path rel = osx::Path(rest);
  fs::path full = rel.is_absolute() ? rel : base / rel;
  // Resolves ".." and symbolic links first, so the comparison below sees where the path really
  // leads.
  full = fs::weakly_canonical(full, ec);
  if (ec) return std::nullopt;
  // Compares whole components: "/data/up2/x" is not below "/data/up", though a plain text prefix
  // would match.
  auto [b, f] = std::mismatch(base.begin(), base.end(), full.begin(), full.end());
  if (b != base.end() || full == base) {
    logger::Printf("⚠️ %s Path lampiran di luar folder upload dilewati: %s", log_tag, std::string(stored));
    return std::nullopt;
  }
  if (!fs::is_regular_file(full, ec)) return std::nullopt;
  return full;
}

}  // namespace tarvik::service::report
