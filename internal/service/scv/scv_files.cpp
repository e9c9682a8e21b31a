// The SCV outputs and bulk input: the agency's four text files in a ZIP, the
// four-sheet workbook, and its import.
#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "internal/service/report/period.h"
#include "internal/service/report/workbook_io.h"
#include "internal/service/scv/scv_service.h"
#include "internal/service/sys_param_service.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/osx/files.h"
#include "pkg/osx/os.h"
#include "pkg/osx/zone.h"
#include "pkg/tablemap/tablemap.h"
#include "pkg/text/text.h"
#include "pkg/utils/date.h"
#include "pkg/utils/files.h"
#include "pkg/utils/decimal_text.h"
#include "pkg/utils/value.h"

namespace tarvik::service::scv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTag = "[SCV Export TXT]";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// An optional "-", digits, then ".00".
bool WholeWithCents(std::string_view s) {
  // Four characters is the shortest match, as in "0.00". "-.00" gets past this check and is
  // refused below, because nothing is left once the sign is gone.
  if (s.size() < 4 || s.substr(s.size() - 3) != ".00") return false;
  std::string_view d = s.substr(0, s.size() - 3);
  if (!d.empty() && d.front() == '-') d.remove_prefix(1);
  return !d.empty() && text::AllDigits(d);
}

// Text, Bytes and Decimal values give their own text, so FormatByType trims and matches exactly
// those characters; the other types are spelled by PlainText.
std::string Printed(const database::Value& v) {
  using T = database::Value::Type;
  if (v.type() == T::Text || v.type() == T::Bytes || v.type() == T::Decimal) return v.Text();
  return utils::PlainText(v);
}

// A name part from a request or a setting: letters, digits, ".", "_", "-".
bool SafeNamePart(std::string_view s) {
  // A slash or backslash fails, so a part cannot add a folder to the path it is joined into. The
  // lambda takes unsigned char because std::isalnum is undefined for negative values, which a
  // plain char above 127 can be.
  return !s.empty() && std::all_of(s.begin(), s.end(),
                                   [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '_' || c == '-'; });
}

// The month the files are of; Invalid "periode tidak valid: <text>" when it is none.
Result<report::Period> ExportMonth(std::string_view periode) {
  // The parsed month also supplies ymd and text for the file names, so both exports call this
  // before they create a folder.
  auto month = report::Period::Month(periode);
  if (!month) return Fail(fmt::Sprintf("periode tidak valid: %s", periode), ErrorKind::Invalid);
  return month;
}

// A report's files carry its registered period: CheckPrefix, and a requested
// period other than the report's is refused naming both.
Result<std::string> ReportPeriode(database::Executor& db, std::string_view prefix, std::string_view requested) {
  if (auto st = CheckPrefix(db, prefix); !st) return std::unexpected(st.error());
  return ScvLifecycle().ExportPeriode(db, prefix, requested);
}

// Milliseconds since the epoch, the number that ends the workbook's name in GenerateExcelFolder.
int64_t NowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// The type word picks the branch by exact comparison; a word that matches none of them, in another
// case for instance, is handled as plain text at the end.
std::string FormatByType(const database::Value& v, std::string_view type) {
  if (v.IsNull()) return "";
  using T = database::Value::Type;
  if (type == "date") {
    if (v.type() == T::Date || v.type() == T::DateTime) {
      auto ymd = utils::YmdOf(v);
      return ymd ? *ymd : "";
    }
    // A number is not read as a date, even if its digits would spell one.
    if (v.type() != T::Text && v.type() != T::Bytes) return "";
    std::string s(utils::TrimSpace(v.Text()));
    // "2024-01-31" becomes "20240131". Only the length and the two dashes are looked at here; the
    // size and calendar test below turns down whatever else got through.
    if (s.size() == 10 && s[4] == '-' && s[7] == '-') s = s.substr(0, 4) + s.substr(5, 2) + s.substr(8, 2);
    // Eight digits that name no day (00000000) are a missing date too.
    return s.size() == 8 && utils::IsCalendarDay(s) ? s : "";
  }
  if (type == "number") {
    if (v.type() == T::Int) return std::to_string(v.AsInt());
    // A Uint may be larger than int64_t can hold, so it does not go through AsInt like the branch
    // above.
    if (v.type() == T::Uint) return utils::PlainText(v);
    if (v.type() == T::Double) {
      double d = std::round(utils::ToFloat64(v));  // halves away from zero
      char buf[64];
      // The d == 0 test also catches negative zero: -0.4 rounds to -0.0, which "%.0f" would print
      // as "-0".
      std::snprintf(buf, sizeof buf, "%.0f", d == 0 ? 0.0 : d);
      return buf;
    }
    std::string s(utils::TrimSpace(Printed(v)));
    // From here a text is worked down in steps: "-007.00" loses its cents to give "-007", then its
    // sign and leading zeros, and comes out as "-7".
    if (s.size() >= 3 && s.substr(s.size() - 3) == ".00") s.resize(s.size() - 3);
    std::string_view d = s;
    // True for a plus as well, so it only says that there is a sign to strip. Whether a minus is
    // printed is decided at the return, from s, which still holds the sign; d is a view into s, so
    // s must not change after this.
    bool neg = !d.empty() && (d.front() == '-' || d.front() == '+');
    if (neg) d.remove_prefix(1);
    if (d.empty() || !text::AllDigits(d)) return "0";
    // For "000" the search finds nothing and gives npos, so the cap at size - 1 keeps the last
    // zero and the result is "0" instead of an empty field.
    d.remove_prefix(std::min(d.find_first_not_of('0'), d.size() - 1));
    // The d != "0" test prints "-0" and "-000" without their sign.
    return (s.front() == '-' && d != "0" ? "-" : "") + std::string(d);
  }
  if (type == "decimal" || type == "decimalkoma") {
    if (std::string out; utils::AppendFixedOf(out, v, 2, type == "decimalkoma" ? ',' : '.')) return out;
    // Reached when AppendFixedOf gave no text: the value goes through a double and "%.2f", and for
    // decimalkoma the point is swapped for a comma afterwards.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", utils::ToFloat64(v));
    std::string out = buf;
    if (type == "decimalkoma") std::replace(out.begin(), out.end(), '.', ',');
    return out;
  }
  // Any other type word is text. A slash counts as a blank, runs of blanks shrink to one, and
  // blanks at either end go: " A/ B " becomes "A B". This also takes line breaks out of the value,
  // which would otherwise split a detail line.
  std::string raw = Printed(v);
  std::string out;
  bool blank = false;
  for (char c : raw) {
    if (c == '/') c = ' ';
    if (IsBlank(c)) {
      blank = true;
      continue;
    }
    // A blank is written only once a further character follows, and not before the first one; that
    // is what drops the leading and trailing ones.
    if (blank && !out.empty()) out.push_back(' ');
    blank = false;
    out.push_back(c);
  }
  // An amount kept as text loses its cents when they are zero: "1500.00" goes out as "1500", while
  // "1500.50" stays as it is.
  if (WholeWithCents(out)) out.resize(out.size() - 3);
  return out;
}

namespace {

// The registry's type and sending period of the SCV report of `prefix` (not
// another module's report sharing it), for those the request left empty. A
// failed or empty lookup leaves them empty.
void FillFromRegistry(database::Executor& db, const std::string& prefix, std::string& versi, std::string& pengiriman) {
  // With both values given by the request there is nothing to look up, and the query is spared.
  if (!versi.empty() && !pengiriman.empty()) return;
  auto row = db.QueryRow(
      "SELECT jenis_pelaporan, periode_pengiriman FROM status_pelaporan WHERE prefix_table = ? AND kode_laporan = ? "
      "LIMIT 1",
      prefix, std::string(kKodeScv));
  if (!row || !*row) return;
  // A NULL column leaves the value empty, so the caller's defaults can still apply.
  if (versi.empty() && !(**row)["jenis_pelaporan"].IsNull()) versi = (**row)["jenis_pelaporan"].Text();
  if (pengiriman.empty() && !(**row)["periode_pengiriman"].IsNull()) pengiriman = (**row)["periode_pengiriman"].Text();
}

// The names every file carries: participant code, month end, sending period, version.
struct TxtNames {
  // The same four values go into the file name and the header line, so they are built once for all
  // the tables.
  std::string bank, date, pengiriman, version;
};

// One table's text file: its header counts the rows, the detail lines follow
// the layout in the order the rows were numbered.
report::TextFile TableText(const ScvTable& t, const std::string& source, int64_t count, const TxtNames& n,
                           const fs::path& work) {
  // With a count of 0 the query stays unset and the header carries the 0. Example of a name, for
  // code DN without a participant code: DN_000000_20240131_M_R.txt.
  report::TextFile f;
  f.path = osx::PathText(work / fmt::Sprintf("%s_%s_%s_%s_%s.txt", t.code, n.bank, n.date, n.pengiriman, n.version));
  f.header = fmt::Sprintf("H|%s|%s|%s|%s|%d", n.bank, n.date, n.pengiriman, n.version, count);
  // In the order the rows were numbered: the same report gives the same file.
  if (count > 0) f.query = "SELECT * FROM " + source + " ORDER BY `id`";
  // The layout is found by the table's code, not by its table name.
  f.line.layout = tablemap::ScvTableDefs().Find(t.code);
  // The line end leads each detail line; the file ends without one.
  f.line.line_start = "\r\n";
  f.line.line_end = "";
  bool simpanan = t.table == "scv_simpanan";
  // A text returned here is the field's content; nullopt leaves the field to f.format below.
  // simpanan is captured by value because the lambda leaves this function inside f, after the
  // local is gone.
  f.line.row_field = [simpanan](const database::Row& row, const database::Value&,
                                std::string_view column) -> std::optional<std::string> {
    // The "detail" column is a fixed marker: the file gets "D" whatever the row holds.
    if (text::ToLower(column) == "detail") return std::string("D");
    // The owner count is sent only for rows whose klasifikasi_rekening is "J"; with NULL or
    // another value the field is empty. The column is searched by lower-cased name, since the row
    // spells it as the database does.
    if (simpanan && column == "jml_pemilik") {
      const auto& names = row.ColumnNames();
      for (size_t i = 0; i < names.size(); ++i)
        if (text::ToLower(names[i]) == "klasifikasi_rekening")
          return row[i].IsNull() || Printed(row[i]) != "J" ? std::optional<std::string>("") : std::nullopt;
    }
    return std::nullopt;
  };
  f.format = [](const database::Value& v, std::string_view type, std::string_view) { return FormatByType(v, type); };
  return f;
}

}  // namespace

// The order matters: the report's registered values are settled first, then every part of a file
// name is checked, and only then are the folder and files made. Any failure after that ends the
// export, so a ZIP with some of the tables missing is not handed out.
Result<Download> ScvService::GenerateTxtFolder(std::string periode, std::string prefix, std::string versi,
                                               std::string pengiriman) {
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return Fail(conn.error());
  auto& db = **conn;
  if (!prefix.empty()) {
    auto registered = ReportPeriode(db, prefix, periode);
    if (!registered) return std::unexpected(registered.error());
    // From here the registered period counts, in the names and in the headers.
    periode = *registered;
    FillFromRegistry(db, prefix, versi, pengiriman);
  }
  logger::Printf("📤 %s Memulai pembuatan file TXT OJK SCV periode %s (prefix: %s)...", kTag, periode, prefix);
  // The period names the files and the ZIP.
  auto month = ExportMonth(periode);
  if (!month) return Fail(month.error());
  // The defaults come last: a value from the request wins, then the registry's, then "0" and "M".
  if (versi.empty()) versi = "0";
  if (pengiriman.empty()) pengiriman = "M";
  if (versi.size() != 1 || !text::AllDigits(versi))
    return Fail(fmt::Sprintf("versi laporan tidak valid: %s", versi), ErrorKind::Invalid);
  if (!SafeNamePart(pengiriman))
    return Fail(fmt::Sprintf("periode pengiriman tidak valid: %s", pengiriman), ErrorKind::Invalid);
  // Version "0" is written as "R" and any other digit as "K" and the digit, so "2" gives "K2". The
  // bank code is filled in next.
  TxtNames names{"", month->ymd, pengiriman, versi == "0" ? "R" : "K" + versi};
  // Without a parameter service, or with a blank setting, the code falls back to six zeros below.
  names.bank = sys_param_ ? std::string(utils::TrimSpace(sys_param_->Get("SCV_KODE_KEPESERTAAN_LPS"))) : "";
  if (names.bank.empty()) names.bank = "000000";
  if (!SafeNamePart(names.bank)) {
    logger::Printf("⚠️ %s Kode kepesertaan LPS tidak valid untuk nama file: %s", kTag, names.bank);
    return Fail("kode kepesertaan LPS (SCV_KODE_KEPESERTAAN_LPS) tidak valid untuk nama file", ErrorKind::Invalid);
  }

  auto root = report::WorkFolder::Create("scv_gen_");
  if (!root) return Fail(root.error());
  // One stamp names both the inner folder and the ZIP.
  std::string stamp = osx::FormatJakartaNow("%Y%m%d_%H%M%S") + std::string(osx::kJakartaZone);
  fs::path work = osx::Path((*root)->Path()) / stamp;
  // With an error_code the call reports a failure here instead of throwing.
  std::error_code ec;
  fs::create_directories(work, ec);
  if (ec) return Fail("gagal membuat folder kerja: " + ec.message());

  const auto& lc = ScvLifecycle();
  for (const auto& t : Tables()) {
    std::string source = prefix.empty() ? lc.TemplateTable(*ctx, t.table) : lc.ReportTable(*ctx, prefix, t.table);
    // A table that cannot be read would go out as a file of no rows: the ZIP is not made.
    auto n = db.QueryRow("SELECT COUNT(*) FROM " + source);
    if (!n) {
      logger::Printf("❌ %s Gagal membaca tabel %s: %v", kTag, t.table, n.error());
      return Fail(fmt::Errorf("gagal membaca tabel %s: %w", t.table, n.error()));
    }
    // A query that succeeds but yields no row counts as 0.
    report::TextFile f = TableText(t, source, *n ? (**n)[0].AsInt() : 0, names, work);
    if (auto st = report::WriteTextFile(db, f, kTag); !st) {
      std::string file = osx::PathText(osx::Path(f.path).filename());
      logger::Printf("❌ %s Gagal membuat file %s: %v", kTag, file, st.error());
      return Fail(fmt::Errorf("gagal membuat file %s: %w", file, st.error()));
    }
  }

  std::string zip_name = fmt::Sprintf("SCV_%s_%s.zip", month->text, stamp);
  // The ZIP is written beside the stamped folder, not in it, so the archive does not take itself
  // in.
  std::string zip_path = osx::PathText(osx::Path((*root)->Path()) / zip_name);
  if (auto st = utils::ZipFolder(osx::PathText(work), zip_path); !st) {
    logger::Printf("❌ %s Gagal membuat file zip: %v", kTag, st.error());
    return Fail(st.error());
  }
  logger::Printf("✅ %s Berhasil membuat zip TXT: %s (%s)", kTag, zip_name, zip_path);
  // The work folder is handed over with the path because the ZIP lies inside it and must still be
  // there when it is sent.
  return Download{report::ExportFile{*root, zip_path}, zip_name};
}

// Either argument is enough: a prefix brings its registered period, while a period alone exports
// the templates.
Result<Download> ScvService::GenerateExcelFolder(std::string_view requested, std::string_view prefix) {
  if (requested.empty() && prefix.empty()) return Fail("Periode wajib disertakan", ErrorKind::Invalid);
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return Fail(conn.error());
  auto& db = **conn;
  std::string periode(requested);
  if (!prefix.empty()) {
    auto registered = ReportPeriode(db, prefix, periode);
    if (!registered) return std::unexpected(registered.error());
    periode = *registered;
  }
  auto month = ExportMonth(periode);
  if (!month) return Fail(month.error());
  const auto& lc = ScvLifecycle();
  // Only the queries are gathered in this loop; they run in WriteWorkbook.
  std::vector<report::SheetSpec> sheets;
  for (const auto& t : Tables()) {
    std::string source = prefix.empty() ? lc.TemplateTable(*ctx, t.table) : lc.ReportTable(*ctx, prefix, t.table);
    // A table that cannot be read shows its error in its sheet.
    report::SheetSpec sheet{t.table, "SELECT * FROM " + source + " ORDER BY `id`", {}};
    sheet.as_text = true;
    sheet.error_sheet = true;
    sheet.error_in_a1 = true;
    sheets.push_back(std::move(sheet));
  }
  auto folder = report::WorkFolder::Create("scv_excel_");
  if (!folder) return Fail(folder.error());
  std::string name = fmt::Sprintf("scv_%s_%d.xlsx", month->ymd, NowMillis());
  std::string path = osx::PathText(osx::Path((*folder)->Path()) / name);
  auto made = report::WriteWorkbook(db, sheets, path);
  if (!made) return Fail("Gagal generate Excel: " + made.error().Message());
  // A table with more rows than a sheet can hold fails the export here, after the workbook is
  // written, so a shortened sheet is not delivered.
  if (auto st = report::WholeSheets(*made); !st) return Fail("Gagal generate Excel: " + st.error().Message());
  return Download{report::ExportFile{*folder, path}, name};
}

// The shared import does the work; this supplies what is particular to SCV: the column layout for
// a sheet name, trimmed first, and the test whether a name is one of the module's tables.
Result<report::ImportSummary> ScvService::ImportExcelFolder(utils::XlsxReader& book, std::string_view prefix) {
  report::ImportRules rules;
  rules.file_layout = [](std::string_view sheet) { return ScvFileLayout(text::Trim(sheet)); };
  auto is_table = [](std::string_view name) { return FindTable(name) != nullptr; };
  return report::ImportReportWorkbook(*ctx_->Get(), ScvLifecycle(), book, prefix, is_table, rules, "SCV");
}

}  // namespace tarvik::service::scv
