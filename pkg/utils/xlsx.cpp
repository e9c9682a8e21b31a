#include "pkg/utils/xlsx.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include <xlsxwriter.h>

#include "pkg/errors/format.h"
#include "pkg/osx/files.h"
#include "pkg/osx/os.h"
#include "pkg/utils/date.h"
#include "pkg/utils/export_slots.h"
#include "pkg/utils/value.h"

namespace fs = std::filesystem;

namespace tarvik::utils {

using database::Value;

namespace {

// A sheet shows 15 significant digits; longer integers would change on the way.
constexpr int64_t kMaxExactInt = 999999999999999;

Error LxwError(lxw_error e) { return Error(lxw_strerror(e)); }

}  // namespace

std::string CleanCellText(std::string_view s) {
  std::string clean = RemoveControlChars(s);
  return std::string(CutUTF8(clean, kXlsxMaxCellBytes));
}

std::string SheetName(std::string_view name) {
  if (name.empty()) return "Sheet1";
  return std::string(CutUTF8(name, 31));
}

XlsxCell CellOf(const Value& v) {
  auto intCell = [](int64_t i) {
    return (i > kMaxExactInt || i < -kMaxExactInt) ? XlsxCell::Text(std::to_string(i)) : XlsxCell::Int(i);
  };
  switch (v.type()) {
    case Value::Type::Null:
      return XlsxCell{};
    case Value::Type::Date:
    case Value::Type::DateTime:
      // The zero date the lenient server keeps is a missing date: an empty cell,
      // never 00000000 or a day of year 1.
      if (auto ymd = YmdOf(v)) return XlsxCell::Text(*ymd);
      return XlsxCell{};
    case Value::Type::Int:
      return intCell(v.AsInt());
    case Value::Type::Uint: {
      // Unsigned values beyond the signed range stay text.
      const std::string& t = v.Text();
      if (t.size() < 19 || (t.size() == 19 && t <= "9223372036854775807")) return intCell(v.AsInt());
      return XlsxCell::Text(CleanCellText(t));
    }
    case Value::Type::Double:
      return XlsxCell::Float(v.AsDouble());
    case Value::Type::Decimal: {
      double f = 0;
      if (ParseFloat(TrimSpace(v.Text()), &f)) return XlsxCell::Float(f);
      return XlsxCell::Text(CleanCellText(v.Text()));
    }
    case Value::Type::Text:
    case Value::Type::Bytes:
    case Value::Type::Time:
      return XlsxCell::Text(CleanCellText(v.Text()));
  }
  return XlsxCell::Text(CleanCellText(PlainText(v)));
}

// The library frees a workbook (lxw_workbook_free, or workbook_close when it
// fails) without closing the temporary stream each sheet holds in constant
// memory mode; those are closed here, or a few failed workbooks take every file
// handle of the process.
struct XlsxWriter::Impl {
  std::string tmpdir;  // kept for the library, which may hold the pointer
  std::string path;
  lxw_workbook* wb = nullptr;
  lxw_worksheet* ws = nullptr;
  lxw_format* empty_text = nullptr;  // an empty text's blank cell, kept in the file
  std::vector<std::FILE*> streams;   // each sheet's temporary stream, until the library closes it
  std::optional<ExportSlot> slot;
  ~Impl() { Discard(); }

  // Never saved: closes the sheets' streams, then frees the workbook.
  void Discard() {
    if (wb != nullptr) {
      lxw_workbook_free(wb);
      wb = nullptr;
    }
    CloseStreams();
  }
  void CloseStreams() {
    for (std::FILE* f : streams) std::fclose(f);
    streams.clear();
  }
};

namespace {

// Why the system refused a file: the library's own errors leave it out.
std::string SystemReason() { return errno != 0 ? std::strerror(errno) : "unknown"; }

// The files the library opens while it saves (the workbook, one temporary part at
// a time), tried first: a save that fails half way cannot tell which of the
// sheets' streams it already closed.
Status CanSave(const std::string& path, const std::string& tmpdir) {
  errno = 0;
  std::FILE* out = std::fopen(osx::NarrowPath(path).c_str(), "ab");
  if (out == nullptr) return Fail(fmt::Sprintf("cannot open %s: %s", path, SystemReason()));
  std::FILE* parts[2] = {lxw_tmpfile(const_cast<char*>(tmpdir.c_str())), nullptr};
  if (parts[0] != nullptr) parts[1] = lxw_tmpfile(const_cast<char*>(tmpdir.c_str()));
  std::string why = parts[1] == nullptr ? SystemReason() : "";
  for (std::FILE* f : parts)
    if (f != nullptr) std::fclose(f);
  std::fclose(out);
  if (!why.empty()) return Fail(fmt::Sprintf("cannot create temporary file: %s", why));
  return {};
}

}  // namespace

Result<std::unique_ptr<XlsxWriter>> XlsxWriter::Create(const std::string& path) {
  std::unique_ptr<XlsxWriter> w(new XlsxWriter());
  w->impl_ = std::make_unique<Impl>();
  auto slot = ExportSlot::Take();
  if (!slot) return std::unexpected(slot.error());
  w->impl_->slot.emplace(std::move(*slot));
  lxw_workbook_options opts{};
  opts.constant_memory = LXW_TRUE;
  opts.use_zip64 = LXW_TRUE;
  // The library's default, tmpfile(), lands in the drive's root on Windows,
  // where a normal user may not write.
  w->impl_->tmpdir = osx::NarrowPath(osx::TempDir());
  w->impl_->path = path;
  opts.tmpdir = w->impl_->tmpdir.data();
  errno = 0;
  w->impl_->wb = workbook_new_opt(osx::NarrowPath(path).c_str(), &opts);
  if (w->impl_->wb == nullptr) return Fail(fmt::Sprintf("cannot create workbook %s: %s", path, SystemReason()));
  // A blank cell is written only with a format: the text format marks an empty
  // text apart from a null, which has no cell.
  w->impl_->empty_text = workbook_add_format(w->impl_->wb);
  if (w->impl_->empty_text != nullptr) format_set_num_format(w->impl_->empty_text, "@");
  return w;
}

XlsxWriter::~XlsxWriter() = default;

Status XlsxWriter::AddSheet(std::string_view name) {
  if (impl_->wb == nullptr) return Fail("workbook closed");
  std::string sheet = SheetName(name);
  lxw_error why = workbook_validate_sheet_name(impl_->wb, sheet.c_str());
  if (why != LXW_NO_ERROR) return std::unexpected(LxwError(why));
  errno = 0;
  impl_->ws = workbook_add_worksheet(impl_->wb, sheet.c_str());
  if (impl_->ws == nullptr) return Fail(fmt::Sprintf("cannot add sheet %s: %s", sheet, SystemReason()));
  if (impl_->ws->optimize_tmpfile != nullptr) impl_->streams.push_back(impl_->ws->optimize_tmpfile);
  next_row_ = 0;
  return {};
}

Status XlsxWriter::WriteRow(const std::vector<XlsxCell>& cells) {
  if (impl_->ws == nullptr) return Fail("no sheet");
  if (next_row_ >= kXlsxLastRow + 1) return Fail("sheet row limit reached");
  auto row = static_cast<lxw_row_t>(next_row_);
  for (size_t c = 0; c < cells.size(); ++c) {
    const XlsxCell& cell = cells[c];
    auto col = static_cast<lxw_col_t>(c);
    lxw_error e = LXW_NO_ERROR;
    switch (cell.kind) {
      case XlsxCell::Kind::Empty:
        break;
      case XlsxCell::Kind::Text:
        e = cell.text.empty() ? worksheet_write_blank(impl_->ws, row, col, impl_->empty_text)
                              : worksheet_write_string(impl_->ws, row, col, cell.text.c_str(), nullptr);
        break;
      case XlsxCell::Kind::Int:
        e = worksheet_write_number(impl_->ws, row, col, static_cast<double>(cell.i), nullptr);
        break;
      case XlsxCell::Kind::Float:
        e = worksheet_write_number(impl_->ws, row, col, cell.f, nullptr);
        break;
    }
    if (e != LXW_NO_ERROR) return std::unexpected(LxwError(e));
  }
  ++next_row_;
  return {};
}

Status XlsxWriter::Close() {
  if (impl_->wb == nullptr) return Fail("workbook closed");
  if (auto can = CanSave(impl_->path, impl_->tmpdir); !can) {
    impl_->Discard();
    return can;
  }
  lxw_workbook* wb = impl_->wb;
  impl_->wb = nullptr;
  impl_->ws = nullptr;
  errno = 0;
  lxw_error e = workbook_close(wb);
  if (e == LXW_NO_ERROR) {
    impl_->streams.clear();  // each closed as its sheet was saved
    return {};
  }
  std::string why = SystemReason();
  // The workbook file could not be made: no sheet was saved, every stream is
  // still open. Past that point the library closed some of them itself.
  if (e == LXW_ERROR_CREATING_XLSX_FILE) impl_->CloseStreams();
  impl_->streams.clear();
  return Fail(fmt::Sprintf("%s: %s", lxw_strerror(e), why));
}

namespace {

// Streams one query into the writer's current sheet: the column names, then
// the rows up to the sheet's last row.
Status WriteQuerySheet(database::Executor& db, XlsxWriter& w, std::string_view query,
                       const std::vector<database::Param>& args, SheetExport* out) {
  bool header = false;
  std::optional<Error> failed;
  std::vector<XlsxCell> cells;
  auto each = [&](const database::Row& row) -> bool {
    if (!header) {
      std::vector<XlsxCell> names;
      for (const auto& n : row.ColumnNames()) names.push_back(XlsxCell::Text(n));
      if (auto st = w.WriteRow(names); !st) {
        failed = fmt::Errorf("failed to write header row: %w", st.error());
        return false;
      }
      header = true;
    }
    int64_t r = w.RowsWritten() + 1;
    if (r > kXlsxLastRow) {
      out->truncated = true;
      return false;
    }
    cells.clear();
    for (const auto& v : row.Values()) cells.push_back(CellOf(v));
    if (auto st = w.WriteRow(cells); !st) {
      failed = fmt::Errorf("failed to write data row %d: %w", r, st.error());
      return false;
    }
    ++out->data_rows;
    return true;
  };
  auto st = db.QueryEachV(query, args, each);
  if (!st) return std::unexpected(fmt::Errorf("query error: %w", st.error()));
  if (failed) return std::unexpected(*failed);
  if (!header) {
    // No rows, so no names came with them: the empty result still carries them.
    auto names = db.QueryV(query, args);
    if (!names) return std::unexpected(fmt::Errorf("columns error: %w", names.error()));
    std::vector<XlsxCell> row;
    for (const auto& n : names->ColumnNames()) row.push_back(XlsxCell::Text(n));
    if (auto hs = w.WriteRow(row); !hs)
      return std::unexpected(fmt::Errorf("failed to write header row: %w", hs.error()));
  }
  return {};
}

}  // namespace

Result<std::vector<SheetExport>> WriteQueriesToXlsx(database::Executor& db, const std::vector<SheetQuery>& sheets,
                                                    const std::string& path) {
  auto writer = XlsxWriter::Create(path);
  if (!writer) return std::unexpected(fmt::Errorf("failed to create stream writer: %w", writer.error()));
  std::vector<SheetExport> out;
  for (const auto& s : sheets) {
    if (auto st = (*writer)->AddSheet(s.sheet); !st)
      return std::unexpected(fmt::Errorf("failed to create stream writer: %w", st.error()));
    SheetExport e;
    e.sheet = SheetName(s.sheet);
    if (auto st = WriteQuerySheet(db, **writer, s.query, s.args, &e); !st) return std::unexpected(st.error());
    out.push_back(e);
  }
  if (auto cs = (*writer)->Close(); !cs) return std::unexpected(fmt::Errorf("failed to save excel: %w", cs.error()));
  return out;
}

Result<XlsxExport> StreamQueryToXlsx(database::Executor& db, std::string_view query,
                                     const std::vector<database::Param>& args, std::string_view sheet_name,
                                     std::string_view sub_folder, std::string_view file_prefix) {
  fs::path dir = osx::Path(osx::TempDir()) / osx::Path(std::string(sub_folder));
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Fail(fmt::Sprintf("mkdir %s: %s", osx::PathText(dir), ec.message()));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  XlsxExport out;
  // Two exports in one millisecond must not share a file: claim the name first.
  for (int n = 0;; ++n) {
    std::string name = n == 0 ? fmt::Sprintf("%s_%d.xlsx", file_prefix, static_cast<int64_t>(ms))
                              : fmt::Sprintf("%s_%d_%d.xlsx", file_prefix, static_cast<int64_t>(ms), n);
    out.path = osx::PathText(dir / osx::Path(name));
    if (std::FILE* f = osx::CreateNewFile(out.path)) {
      std::fclose(f);
      break;
    }
    if (n > 1000) return Fail(fmt::Sprintf("create %s: %s", out.path, std::strerror(errno)));
  }
  auto sheets = WriteQueriesToXlsx(db, {SheetQuery{std::string(sheet_name), std::string(query), args}}, out.path);
  if (!sheets) return std::unexpected(sheets.error());
  out.data_rows = sheets->front().data_rows;
  out.truncated = sheets->front().truncated;
  return out;
}

}  // namespace tarvik::utils
