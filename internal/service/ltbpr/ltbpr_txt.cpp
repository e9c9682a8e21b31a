// The regulator files of one annual report: a text file per data form, the
// PDF of each attachment form, all in one ZIP.
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include "internal/service/ltbpr/ltbpr_service.h"
#include "internal/service/ltbpr/ltbpr_tables.h"
#include "internal/service/report/period.h"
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

namespace tarvik::service::ltbpr {

namespace fs = std::filesystem;
using T = database::Value::Type;

namespace {

constexpr const char* kTag = "[LTBPR Export TXT]";

std::string Printf2(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

bool IsDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The value's text form: stored characters for text and decimals, digits for
// integers, "YYYY-MM-DD hh:mm:ss +0700 WIB" for dates.
std::string TextForm(const database::Value& v) {
  if (v.type() == T::Date || v.type() == T::DateTime) {
    if (auto dt = utils::DateTimeOf(v)) {
      std::string s =
          fmt::Sprintf("%04d-%02d-%02d %02d:%02d:%02d", dt->year, dt->month, dt->day, dt->hour, dt->minute, dt->second);
      return s + " " + osx::FormatLocalNow("%z %Z");
    }
  }
  if (v.type() == T::Text || v.type() == T::Bytes || v.type() == T::Decimal) return v.Text();
  return utils::ToString(v);
}

bool ReadInt64(std::string_view s, int64_t* out) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return !s.empty() && ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

std::string FormatByType(const database::Value& v, std::string_view type) {
  if (v.IsNull()) return "";
  if (type == "date") {
    if (v.type() == T::Date || v.type() == T::DateTime) {
      if (auto ymd = utils::YmdOf(v)) return *ymd;
    }
    std::string s = TextForm(v);
    if (s.size() == 8 && IsDigits(s)) return utils::IsCalendarDay(s) ? s : "";
    if (s.size() == 10 && s[4] == '-' && s[7] == '-' && IsDigits(s.substr(0, 4)) && IsDigits(s.substr(5, 2)) &&
        IsDigits(s.substr(8, 2))) {
      int y = std::stoi(s.substr(0, 4)), m = std::stoi(s.substr(5, 2)), d = std::stoi(s.substr(8, 2));
      if (m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m))
        return s.substr(0, 4) + s.substr(5, 2) + s.substr(8, 2);
    }
    return "";
  }
  if (type == "number") {
    if (v.type() == T::Int || v.type() == T::Uint) return TextForm(v);
    if (v.type() == T::Double) return Printf2("%.0f", std::trunc(utils::ToFloat64(v)));
    std::string s(utils::TrimSpace(TextForm(v)));
    if (s.size() >= 3 && s.compare(s.size() - 3, 3, ".00") == 0) s.resize(s.size() - 3);
    int64_t n = 0;
    return ReadInt64(s, &n) ? std::to_string(n) : "0";
  }
  if (type == "decimal") {
    if (v.type() == T::Double) return Printf2("%.2f", utils::ToFloat64(v));
    double d = 0;
    std::string s(utils::TrimSpace(TextForm(v)));
    if (std::string out; utils::AppendFixed(out, s, 2)) return out;
    return utils::ParseFloat(s, &d) ? Printf2("%.2f", d) : "0.00";
  }
  if (type == "decimalkoma") {
    std::string s(utils::TrimSpace(TextForm(v))), t;
    for (char c : s) {
      if (c == '.') continue;
      t.push_back(c == ',' ? '.' : c);
    }
    if (std::string out; utils::AppendFixed(out, t, 2, ',')) return out;
    double d = 0;
    if (!utils::ParseFloat(t, &d)) return "0,00";
    std::string out = Printf2("%.2f", d);
    std::replace(out.begin(), out.end(), '.', ',');
    return out;
  }
  std::string raw = TextForm(v), out;
  bool blank = false;
  for (char c : raw) {
    if (c == '/') c = ' ';
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '\v') {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out.push_back(' ');
    blank = false;
    out.push_back(c);
  }
  static const std::regex kWholeHundredths(R"(^-?\d+\.00$)");
  if (std::regex_match(out, kWholeHundredths)) out.resize(out.size() - 3);
  return out;
}

namespace {

// The bank code becomes part of file names: only name characters pass.
std::string SafeBankCode(const std::string& sandi) {
  std::string bank;
  for (char c : sandi)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-') bank.push_back(c);
  return bank;
}

// The report's jenis as its registry row holds it; nullopt when unread or NULL.
std::optional<std::string> StoredJenis(database::Executor& db, std::string_view prefix) {
  auto r = db.QueryRow(
      "SELECT `jenis_pelaporan` FROM `status_pelaporan` WHERE `kode_laporan` = ? AND `prefix_table` = ? LIMIT 1",
      kKodeLtbpr, prefix);
  if (r && *r && !(**r)[0].IsNull()) return (**r)[0].Text();
  return std::nullopt;
}

// What names and heads every file of one export.
struct TxtExport {
  database::Executor& db;
  bool prefix_ok;
  std::string letter;  // "R" for a regular report, "K" for a correction
  std::string file_date, header_date, bank, jenis;
  std::string_view kode_surat;
  fs::path out_dir;
  std::string upload_dir;
};

// The row's stored path when it names a PDF.
std::optional<std::string> StoredPdfPath(const database::Rows& rows, const database::Row& r) {
  for (size_t i = 0; i < r.size(); ++i) {
    if (text::ToLower(rows.ColumnNames()[i]) != "path" || r[i].IsNull()) continue;
    std::string path = r[i].Text();
    if (!text::ToLower(path).ends_with(".pdf")) return std::nullopt;
    return path;
  }
  return std::nullopt;
}

// The attachment form's PDF, copied from the upload folder under the form's file
// name. `readable` as for WriteFormText: rows that cannot be read fail the export
// rather than leave the PDF out unsaid.
Status CopyAttachmentPdfs(const TxtExport& x, const std::string& t, const std::string& table, bool readable) {
  if (!readable) return {};
  std::string pdf = fmt::Sprintf("LTBPRK-%s-%s-A-%s-%s-01.pdf", FormCode(t), x.letter, x.file_date, x.bank);
  auto rows = x.db.Query("SELECT * FROM " + table);
  if (!rows) return Fail(fmt::Errorf("gagal membaca lampiran %s: %w", pdf, rows.error()));
  for (const auto& r : *rows) {
    auto path = StoredPdfPath(*rows, r);
    if (!path) continue;
    // Only a file inside the upload folder is copied (logged otherwise).
    auto src = report::ResolveStoredPath(x.upload_dir, *path, {"/", "uploads/", "uploads\\", "pdf/", "pdf\\"}, kTag);
    if (!src) {
      logger::Printf("❌ Source PDF tidak ditemukan untuk %s: %s", t, *path);
      continue;
    }
    if (utils::CopyFile(osx::PathText(*src), osx::PathText(x.out_dir / pdf)))
      logger::Printf("✅ LTBPR PDF copied: %s", pdf);
  }
  return {};
}

// The first non-blank keterangan closes the file.
std::string FooterOf(database::Executor& db, const std::string& table) {
  auto k = db.Query("SELECT `keterangan` FROM " + table);
  if (!k) return "";
  for (const auto& r : *k) {
    std::string s(utils::TrimSpace(r[0].IsNull() ? std::string() : r[0].Text()));
    if (!s.empty()) return "F01|" + s;
  }
  return "";
}

// One data form's text file. `readable`: the report holds the form's table, whose
// rows and footer are written; a file whose rows cannot all be read fails the
// export rather than pass as whole.
Status WriteFormText(const TxtExport& x, const std::string& t, const std::string& table, bool readable) {
  const std::string code = FormCode(t);
  const std::string name = fmt::Sprintf("LTBPRK-%s-%s-A-%s-%s-01.txt", code, x.letter, x.file_date, x.bank);
  report::TextFile f;
  f.path = osx::PathText(x.out_dir / name);
  f.header = fmt::Sprintf("H01|010201|%s|%s|LTBPRK|%s|%s|", x.bank, x.header_date, code, x.jenis);
  if (!x.kode_surat.empty()) f.header += std::string(x.kode_surat) + "|";
  if (readable) {
    f.query = "SELECT * FROM " + table;
    f.footer = FooterOf(x.db, table);
  }
  f.line.layout = tablemap::LtbprTableDefs().Find(t);
  f.line.trim_final_separator = true;
  f.line.fallback_include = [](std::string_view c) { return utils::IsDefaultTextColumn(c); };
  f.format = [](const database::Value& v, std::string_view type, std::string_view) { return FormatByType(v, type); };
  if (auto st = report::WriteTextFile(x.db, f, kTag); !st) {
    logger::Printf("⚠️ %s %v", kTag, st.error());
    return Fail(fmt::Errorf("gagal membuat file %s: %w", name, st.error()));
  }
  return {};
}

}  // namespace

Result<LtbprService::Bundle> LtbprService::GenerateTxtFolder(std::string_view periode, std::string_view prefix,
                                                             std::optional<std::string> jenis_sent,
                                                             std::string_view kode_surat) {
  // The period names every file: six digits, nothing else.
  if (periode.size() != 6 || !IsDigits(periode)) return Fail("periode harus YYYYMM (6 digit)", ErrorKind::Invalid);
  auto month = report::Period::Month(periode);
  if (!month) return Fail(month.error());
  std::string bank = sys_param_ ? SafeBankCode(sys_param_->GetVal("LBI_SANDI_BANK")) : "";
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return Fail(conn.error());
  auto& db = **conn;
  // The tables are read only under a registered annual report's prefix.
  bool prefix_ok = CheckPrefix(db, prefix).has_value();
  std::string jenis = jenis_sent.value_or("");
  if (!jenis_sent && prefix_ok) jenis = StoredJenis(db, prefix).value_or(jenis);
  const auto& lc = LtbprLifecycle();

  auto root = report::WorkFolder::Create("ltbpr_gen_");
  if (!root) return Fail(fmt::Errorf("Gagal membuat file ZIP: %w", root.error()));
  std::string stamp = osx::FormatJakartaNow("%Y%m%d_%H%M%S") + std::string(osx::kJakartaZone);
  fs::path out_dir = osx::Path((*root)->Path()) / stamp;
  std::error_code ec;
  fs::create_directories(out_dir, ec);
  if (ec) return Fail("Gagal membuat file ZIP: " + ec.message());

  const TxtExport x{db,
                    prefix_ok,
                    jenis.empty() || jenis == "0" ? "R" : "K",
                    month->ymd,
                    month->iso,
                    bank,
                    jenis,
                    kode_surat,
                    out_dir,
                    utils::GetPdfUploadDir()};
  for (const auto& t : LtbprTables()) {
    std::string table = lc.ReportTable(*ctx, prefix_ok ? prefix : "", t);
    // A form table the report lacks gives no PDF, or a text file with its header alone.
    bool readable = false;
    if (prefix_ok) {
      auto there = lc.ReportTableExists(db, *ctx, prefix, t);
      if (!there) return Fail(there.error());
      readable = *there;
    }
    Status st = IsAttachmentForm(t) ? CopyAttachmentPdfs(x, t, table, readable) : WriteFormText(x, t, table, readable);
    if (!st) return Fail(st.error());
  }

  std::string zip_name = fmt::Sprintf("LTBPR_%s_%s.zip", periode, stamp);
  std::string zip_path = osx::PathText(osx::Path((*root)->Path()) / zip_name);
  if (auto st = utils::ZipFolder(osx::PathText(out_dir), zip_path); !st)
    return Fail("Gagal membuat file ZIP: " + st.error().Message());
  return Bundle{report::ExportFile{*root, zip_path}, zip_name};
}

}  // namespace tarvik::service::ltbpr
