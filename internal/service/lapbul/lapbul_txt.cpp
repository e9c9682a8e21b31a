// The monthly report's regulator text files and their ZIP.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <map>

#include "internal/service/lapbul/form_registry.h"
#include "internal/service/lapbul/lapbul_export.h"
#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/report/period.h"
#include "internal/service/sys_param_service.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/osx/files.h"
#include "pkg/osx/os.h"
#include "pkg/osx/zone.h"
#include "pkg/tablemap/tablemap.h"
#include "pkg/text/text.h"
#include "pkg/utils/calendar.h"
#include "pkg/utils/decimal_text.h"
#include "pkg/utils/files.h"
#include "pkg/utils/text_writer.h"
#include "pkg/utils/value.h"

namespace tarvik::service::lapbul {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTag = "[LAPBUL Export TXT]";

// Names the innermost work folder. GenerateTxtFolder calls it once and reuses the path, because a
// call in a later second would give another folder.
std::string LocalStamp() { return osx::FormatJakartaNow("%Y%m%d_%H%M%S") + std::string(osx::kJakartaZone); }

// Rows of the ledger forms without an office or position are the template's
// headings, which the regulator does not take.
std::string RowFilter(const std::string& base) {
  static const std::vector<std::string> ledger = {"lbi_2018_01", "lbi_2018_01_1", "lbi_2018_02", "lbi_2018_09",
                                                  "lbi_2018_14"};
  if (std::find(ledger.begin(), ledger.end(), base) != ledger.end())
    return " WHERE `sandi_kantor` IS NOT NULL AND `sandi_kantor` <> '' AND `sandi_pos` IS NOT NULL AND "
           "`sandi_pos` <> ''";
  // This form is filtered by position alone, so its rows without an office are still written.
  // Forms named in neither test get no WHERE and are written whole.
  if (base == "lbi_2018_00_18") return " WHERE `sandi_pos` IS NOT NULL AND `sandi_pos` <> ''";
  return "";
}

// The balance-sheet and income-statement forms and their detail forms list a
// position (or its description) per office; a line without the position's
// amount gives the regulator no balance, so these lines carry `jumlah` last.
const tablemap::TableDef* TextLayout(const std::string& base) {
  // Built once, on the first call, and kept for the life of the program, so the pointers handed
  // out stay valid. Each form named here must have an entry in LapbulTableDefs, since the result
  // of Find is dereferenced directly. The definition is copied before the column is added, which
  // leaves the shared one, also used by LapbulFileLayout, unchanged.
  static const std::map<std::string, tablemap::TableDef> with_amount = [] {
    std::map<std::string, tablemap::TableDef> m;
    for (const char* form : {"lbi_2018_01", "lbi_2018_01_1", "lbi_2018_02", "lbi_2018_09", "lbi_2018_09_1",
                             "lbi_2018_10", "lbi_2018_14", "lbi_2018_14_1"}) {
      tablemap::TableDef def = *tablemap::LapbulTableDefs().Find(form);
      def.Columns.push_back({"jumlah", std::string(tablemap::kTypeDecimal)});
      m.emplace(form, std::move(def));
    }
    return m;
  }();
  auto it = with_amount.find(base);
  return it != with_amount.end() ? &it->second : tablemap::LapbulTableDefs().Find(base);
}

}  // namespace

std::string FormatFallbackValue(const database::Value& value) {
  return value.IsNull() ? std::string() : std::string(utils::TrimSpace(value.Text()));
}

// Writes one value by its column type: a date as eight characters, a number as a whole number, a
// decimal with no or two decimals, anything else as trimmed text. The table must be the bare form
// name, without a report prefix, or the rule for lbi_2018_05 does not match. The row may be null;
// only that rule looks at it.
std::string FormatColumnValue(std::string_view table, std::string_view column, const database::Value& value,
                              std::string_view type, const database::Row* row) {
  if (table == "lbi_2018_05" && text::ToLower(column) == "pend_bunga_dlm_penyelesaian") {
    // A kualitas of 1 leaves the field empty whatever amount is stored. Otherwise NULL or empty
    // text becomes 0, and other text goes out as read, neither rounded nor trimmed, whatever the
    // type says.
    if (row && row->Has("kualitas") && !(*row)["kualitas"].IsNull() && (*row)["kualitas"].Text() == "1") return "";
    if (value.IsNull() || value.Text().empty()) return "0";
    return value.Text();
  }
  std::string text = FormatFallbackValue(value);
  if (type == "date") {
    if (value.IsNull()) return "";
    std::string digits;
    // Dropping the separators and cutting at eight characters also removes a time part: 2024-03-31
    // 00:00:00 gives 20240331. When fewer than eight characters are left, the trimmed text is
    // returned with its separators.
    for (char c : text)
      if (c != '-' && c != '/') digits.push_back(c);
    if (digits.size() < 8) return text;
    digits.resize(8);
    // The zero date stands for a missing one: the field stays empty, as in the
    // SLIK files; the stored value is left as posted.
    return digits == "00000000" ? std::string() : digits;
  }
  if (type == "number") {
    if (value.IsNull()) return "0";
    std::string_view t = text;
    // std::from_chars does not accept a leading plus sign, so it is dropped first: +12 gives 12.
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    int64_t v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The whole text has to be an integer that fits 64 bits. Empty text, 12.5 and 12a all give 0,
    // while 007 gives 7, because the parsed value is printed and not the text.
    if (t.empty() || ec != std::errc() || p != t.data() + t.size()) return "0";
    return std::to_string(v);
  }
  if (type == "decimal") {
    if (value.IsNull()) return "0";
    // Whole amounts without decimals, others with two.
    if (auto plain = utils::ReadPlainDecimal(text)) {
      std::string out;
      if (utils::AppendFixed(out, *plain, plain->fraction.empty() ? 0 : 2)) return out;
    }
    double d = 0;
    // Text that does not parse, infinities and NaN become 0. Otherwise a double of 1500 prints as
    // 1500 and one of 1234.5 as 1234.50.
    if (!utils::ParseFloat(text, &d) || !std::isfinite(d)) return "0";
    return d == std::trunc(d) ? fmt::Sprintf("%.0f", d) : fmt::Sprintf("%.2f", d);
  }
  return text;
}

// Number 0100, mark R, ymd 20240331, bank 000000 and ext txt give
// LBBPRK-0100-R-M-20240331-000000-01.txt. Attachments use the same pattern and differ only in the
// extension.
std::string TxtFileName(std::string_view number, std::string_view mark, std::string_view ymd, std::string_view bank,
                        std::string_view ext) {
  return fmt::Sprintf("LBBPRK-%s-%s-M-%s-%s-01.%s", number, mark, ymd, bank, ext);
}

// A missing parameter service and a blank parameter both give 000000, so the bank field of the
// header and the file names is never empty.
std::string LapbulService::BankCode() const {
  std::string bank = sys_param_ ? std::string(utils::TrimSpace(sys_param_->GetVal("LBI_SANDI_BANK"))) : "";
  return bank.empty() ? "000000" : bank;
}

// The form of the prefix is checked before a connection is asked for. No matching row is NotFound,
// while a row whose no_surat is NULL gives an empty string, so a caller can tell an unknown report
// from one without a letter number.
Result<std::string> LapbulService::LetterNumber(std::string_view prefix) {
  const auto& lc = LapbulLifecycle();
  if (!lc.PrefixWellFormed(prefix))
    return Fail(fmt::Sprintf("prefix laporan tidak valid: %s", prefix), ErrorKind::Invalid);
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return std::unexpected(conn.error());
  auto row = (*conn)->QueryRow("SELECT `no_surat` FROM status_pelaporan WHERE `prefix_table` = ? AND kode_laporan = ?",
                               std::string(prefix), std::string(kKodeLapbul));
  if (!row) return std::unexpected(row.error());
  if (!*row) return Fail(fmt::Sprintf("laporan dengan prefix %s tidak ditemukan", prefix), ErrorKind::NotFound);
  return (**row)[0].IsNull() ? std::string() : (**row)[0].Text();
}

namespace {

// A line break or a separator inside a header field would forge header lines.
Status CheckHeaderFields(std::string_view no_surat, std::string_view jenis, std::string_view bank) {
  for (auto [name, value] : {std::pair<const char*, std::string_view>{"nomor surat", no_surat},
                             {"jenis laporan", jenis},
                             {"sandi bank", bank}}) {
    if (value.find_first_of("\r\n|") != std::string_view::npos)
      return Fail(fmt::Sprintf("%s tidak boleh memuat baris baru atau karakter '|'", name), ErrorKind::Invalid);
  }
  return {};
}

// The period's files zipped beside their folder; the ZIP's path.
Result<std::string> ZipTxtFolder(const std::string& root, const fs::path& work, std::string_view periode) {
  // The ZIP lies in the root and the zipped folder two levels below it, so the archive does not
  // take itself in.
  std::string zip_name = fmt::Sprintf("LAPBUL_%s.zip", periode);
  std::string zip_path = osx::PathText(osx::Path(root) / zip_name);
  if (auto st = utils::ZipFolder(osx::PathText(work), zip_path); !st) {
    logger::Printf("❌ %s Gagal membuat zip: %v", kTag, st.error());
    return Fail(fmt::Errorf("gagal membuat zip: %w", st.error()));
  }
  logger::Printf("✅ %s Berhasil membuat zip TXT: %s (%s)", kTag, zip_name, zip_path);
  return zip_path;
}

// The PDF attachments a table lists, copied under the form's file name.
Status CopyAttachments(database::Executor& db, const report::TableRef& ref, const std::string& name,
                       const fs::path& dst, const std::string& pdf_dir) {
  auto paths = db.Query("SELECT `path` FROM " + ref.Qualified() + " WHERE `path` IS NOT NULL AND `path` <> ''");
  if (!paths) return Fail(fmt::Errorf("gagal membaca lampiran %s: %w", name, paths.error()));
  for (const auto& r : *paths) {
    std::string stored = r[0].Text();
    // Paths that do not end in .pdf (in any case), and those ResolveStoredPath gives nothing for,
    // are skipped without failing the export. A copy that fails does fail it.
    if (!text::ToLower(stored).ends_with(".pdf")) continue;
    auto src = report::ResolveStoredPath(pdf_dir, stored, {"/uploads/", "uploads/", "pdf/"}, kTag);
    if (!src) continue;
    if (auto st = utils::CopyFile(osx::PathText(*src), osx::PathText(dst)); !st)
      return Fail(fmt::Errorf("gagal menyalin lampiran %s: %w", stored, st.error()));
  }
  return {};
}

// A form's text file: its header, and its rows when the table is usable, each
// value in the form's layout (a table without one writes its values as read).
report::TextFile FormTextFile(const std::string& base, const report::TableRef& ref, bool usable, std::string path,
                              std::string header) {
  const tablemap::TableDef* layout = TextLayout(base);
  report::TextFile f;
  f.path = std::move(path);
  f.header = std::move(header);
  if (usable) f.query = "SELECT * FROM " + ref.Qualified() + RowFilter(base);
  f.line.layout = layout;
  f.line.fallback_include = utils::IsDefaultTextColumn;
  std::string table = base;
  // Works on the whole row because this amount depends on the row's kualitas; for every other
  // table and column it returns nullopt. The table name is captured by value, since the lambda
  // outlives this call inside the returned TextFile.
  f.line.row_field = [table](const database::Row& row, const database::Value& v,
                             std::string_view column) -> std::optional<std::string> {
    if (table != "lbi_2018_05" || text::ToLower(column) != "pend_bunga_dlm_penyelesaian") return std::nullopt;
    return FormatColumnValue(table, column, v, "decimal", &row);
  };
  bool has_layout = layout && !layout->Columns.empty();
  f.format = [table, has_layout](const database::Value& v, std::string_view type, std::string_view column) {
    return has_layout ? FormatColumnValue(table, column, v, type, nullptr) : FormatFallbackValue(v);
  };
  return f;
}

}  // namespace

// Settles the period and checks the header fields first, then creates the work folder, walks
// ReportTableSet writing a text file or copying the attachments of each form that is due, and zips
// the result. An error on the way returns before the ZIP is made.
Result<report::ExportFile> LapbulService::GenerateTxtFolder(std::string_view prefix, std::string_view periode,
                                                            std::string_view jenis, std::string_view no_surat) {
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return std::unexpected(conn.error());
  database::Handle db = *conn;
  // A report's files carry the report's period, never another the request names.
  std::string registered;
  if (!prefix.empty()) {
    auto p = LapbulLifecycle().ExportPeriode(*db, prefix, periode);
    if (!p) return std::unexpected(p.error());
    // The parameter periode is a view, so registered is declared outside this block to keep the
    // text alive for as long as the view is used.
    registered = std::move(*p);
    periode = registered;
  }
  if (periode.empty()) return Fail("periode wajib diisi", ErrorKind::Invalid);
  auto period = report::Period::Month(periode);
  if (!period) return Fail(fmt::Sprintf("periode harus 6 digit angka: %s", periode), ErrorKind::Invalid);
  logger::Printf("📤 %s Memulai pembuatan file TXT OJK periode %s (prefix: %s, jenis: %s)...", kTag, period->text,
                 prefix, jenis);

  const std::string& ymd = period->ymd;
  const std::string& ymd_dash = period->iso;
  const std::string bank = BankCode();
  if (auto st = CheckHeaderFields(no_surat, jenis, bank); !st) return Fail(st.error());
  // An empty jenis and 0 are marked R, any other value K. The header line carries jenis itself,
  // not the mark.
  std::string mark = jenis.empty() || jenis == "0" ? "R" : "K";

  auto root = report::WorkFolder::Create("lapbul_gen_");
  if (!root) return Fail(fmt::Errorf("gagal membuat direktori temporer: %w", root.error()));
  fs::path work = osx::Path((*root)->Path()) / period->text / LocalStamp();
  std::error_code ec;
  fs::create_directories(work, ec);
  if (ec) return Fail(ec.message());

  std::string pdf_dir = utils::GetPdfUploadDir();

  for (const auto& base : ReportTableSet()) {
    std::string name = prefix.empty() ? base : std::string(prefix) + "_" + base;
    report::TableRef ref{ctx->pelaporan_name, name};
    // A prefix reaching here is a registered report's (ExportPeriode).
    auto live = report::LiveColumns(*db, ref);
    if (!live) return Fail(fmt::Errorf("gagal membaca kolom %s: %w", name, live.error()));
    const bool usable = !live->empty();
    std::string number = FormNumber(base).value_or(base);

    if (IsAttachmentTable(base)) {
      // A missing attachment table adds nothing to the export, whereas a missing text table still
      // gives a file, with its header and no query for rows.
      if (!usable) continue;
      if (auto st = CopyAttachments(*db, ref, name, work / TxtFileName(number, mark, ymd, bank, "pdf"), pdf_dir); !st)
        return Fail(st.error());
      continue;
    }
    // Due only in March, June, September and December; the two forms below only in December.
    if (base == "lbi_2018_00_8" && period->month % 3 != 0) continue;
    if ((base == "lbi_2018_00_17" || base == "lbi_2018_00_18") && period->month != 12) continue;

    report::TextFile f =
        FormTextFile(base, ref, usable, osx::PathText(work / TxtFileName(number, mark, ymd, bank, "txt")),
                     fmt::Sprintf("H01|010201|%s|%s|LBBPRK|%s|%s|%s", bank, ymd_dash, number, jenis, no_surat));
    // A ZIP without one of its files, or with a file cut short, would be sent
    // to the regulator as if whole.
    if (auto st = report::WriteTextFile(*db, f, kTag); !st) {
      logger::Printf("[Lapbul Txt] Gagal membuat file %s: %v", osx::PathText(osx::Path(f.path).filename()), st.error());
      return Fail(fmt::Errorf("gagal membuat file %s: %w", osx::PathText(osx::Path(f.path).filename()), st.error()));
    }
  }

  auto zip_path = ZipTxtFolder((*root)->Path(), work, period->text);
  if (!zip_path) return Fail(zip_path.error());
  // The ZIP lies inside the root, so the work folder is handed over together with the path.
  return report::ExportFile{*root, *zip_path};
}

}  // namespace tarvik::service::lapbul
