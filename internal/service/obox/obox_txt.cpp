// The regulator files of one OBOX report: a text file and its ready marker per
// form, a ZIP of documents and its marker per reference, all in one bundle.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>

#include "internal/service/obox/form_registry.h"
#include "internal/service/obox/obox_service.h"
#include "internal/service/obox/obox_tables.h"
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

namespace tarvik::service::obox {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTag = "[OBOX Export TXT]";

std::string Printf(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Reference numbers name files: letters, digits and "-", at most 30.
bool SafeReference(std::string_view s) {
  if (s.empty() || s.size() > 30) return false;
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

// A name part from a setting, reduced to what a file name may hold.
std::string SafeNamePart(std::string_view s) {
  std::string out;
  for (unsigned char c : s)
    if (std::isalnum(c) || c == '.' || c == '_' || c == '-') out.push_back(static_cast<char>(c));
  return out;
}

}  // namespace

std::string FormatOboxVal(const database::Value& v, std::string_view type) {
  if (v.IsNull()) return "";
  using T = database::Value::Type;
  if (type == "date") {
    // A date that names no day (the zero date) is a missing one: an empty field.
    if (v.type() == T::Date || v.type() == T::DateTime) return utils::YmdOf(v).value_or("");
    std::string digits;
    for (char c : v.Text())
      if (c >= '0' && c <= '9') digits.push_back(c);
    if (digits.size() < 8) return std::string();
    digits.resize(8);
    return utils::IsCalendarDay(digits) ? digits : std::string();
  }
  if (type == "number" || type == "decimal" || type == "decimalkoma") {
    std::string s;
    if (utils::AppendFixedOf(s, v, type == "number" ? 0 : 2, type == "decimalkoma" ? ',' : '.')) return s;
  }
  if (type == "number") return Printf("%.0f", utils::ToFloat64(v));
  if (type == "decimal") return Printf("%.2f", utils::ToFloat64(v));
  if (type == "decimalkoma") {
    std::string s = Printf("%.2f", utils::ToFloat64(v));
    std::replace(s.begin(), s.end(), '.', ',');
    return s;
  }
  std::string raw =
      v.type() == T::Text || v.type() == T::Bytes || v.type() == T::Decimal ? v.Text() : utils::ToString(v);
  // "|" separates the fields: inside a value it would shift every later field.
  std::string out;
  bool blank = false;
  for (char c : raw) {
    if (c == '/' || c == '|') c = ' ';
    if (IsBlank(c)) {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out.push_back(' ');
    blank = false;
    out.push_back(c);
  }
  if (out.size() >= 3 && out.compare(out.size() - 3, 3, ".00") == 0) out.resize(out.size() - 3);
  return out;
}

namespace {

// Where one export writes: the report's tables, and the folder the bundle is made of.
struct ExportTarget {
  database::Executor& db;
  const report::DbContext& ctx;
  std::string_view prefix;
  const std::string& bank;
  const PeriodeDate& date;
  fs::path root;  // the work folder, for the attachments' staging
  fs::path work;  // what the bundle holds
};

// A text file and its ready marker per form; a form whose table is missing gets
// a header with no records.
Status WriteFormFiles(const ExportTarget& x) {
  const auto& lc = OboxLifecycle();
  for (const auto& form : Forms()) {
    if (form.layout.empty()) continue;
    std::string base = fmt::Sprintf("01020101.%s.%s.%s", x.bank, form.layout, x.date.ymd);
    auto usable = lc.ReportTableExists(x.db, x.ctx, x.prefix, form.table);
    if (!usable) return Fail(usable.error());
    std::string table = lc.ReportTable(x.ctx, x.prefix, form.table);
    int64_t count = 0;
    if (*usable) {
      auto n = x.db.QueryRow("SELECT COUNT(*) FROM " + table);
      if (!n) return Fail(n.error());
      if (*n) count = (**n)[0].AsInt();
    }
    report::TextFile f;
    f.path = osx::PathText(x.work / (base + ".txt"));
    f.header = fmt::Sprintf("H|01020101|%s|A|%s|%d", x.bank, x.date.ymd, count);
    if (count > 0) f.query = "SELECT * FROM " + table;
    f.line.layout = TextLayouts().Find(form.layout);
    f.format = [](const database::Value& v, std::string_view type, std::string_view) { return FormatOboxVal(v, type); };
    if (auto st = report::WriteTextFile(x.db, f, kTag); !st) {
      logger::Printf("⚠️ %s Gagal membuat file %s: %v", kTag, base + ".txt", st.error());
      return Fail(fmt::Errorf("gagal membuat file %s: %w", base + ".txt", st.error()));
    }
    if (auto st = utils::CopyFile(f.path, osx::PathText(x.work / (base + ".ready"))); !st)
      logger::Printf("⚠️ %s Gagal membuat file %s: %v", kTag, base + ".ready", st.error());
  }
  return {};
}

// The reference as it stands in an attachment ZIP's name: for OP001-A and
// OP003-A the part between its first two dashes.
std::string AttachmentRefPart(const std::string& ref, const std::string& form) {
  if ((form != "OP001-A" && form != "OP003-A") || ref.find('-') == std::string::npos) return ref;
  size_t a = ref.find('-');
  size_t b = ref.find('-', a + 1);
  std::string part = ref.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
  return part.empty() ? ref : part;
}

// One reference's documents, numbered in row order, zipped with a ready marker.
// A document or group that cannot be staged is passed over.
void WriteAttachmentZip(const ExportTarget& x, const std::string& ref, const std::vector<const database::Row*>& list,
                        const std::string& upload_dir, int& group_no) {
  std::string form = utils::GetString(*list.front(), "form");
  if (!SafeReference(ref) || !IsLayoutCode(form)) {
    logger::Printf("⚠️ %s Lampiran dengan referensi '%s' form '%s' dilewati: referensi atau form tidak valid", kTag,
                   ref, form);
    return;
  }
  std::string base =
      fmt::Sprintf("01020101.%s.%sUN-A.%s.%s", x.bank, form.substr(0, 5), x.date.ymd, AttachmentRefPart(ref, form));
  fs::path stage = x.root / ("att_" + std::to_string(++group_no));
  std::error_code ec;
  fs::create_directories(stage, ec);
  if (ec) return;
  int n = 1;
  for (const auto* r : list) {
    std::string name = utils::GetString(*r, "filename");
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) continue;
    auto src = report::ResolveStoredPath(upload_dir, name, {}, kTag);
    if (!src) continue;
    std::string ext = osx::PathText(osx::Path(name).extension());
    if (utils::CopyFile(osx::PathText(*src), osx::PathText(stage / fmt::Sprintf("%s-%d%s", ref, n, ext)))) ++n;
  }
  std::string zip = osx::PathText(x.work / (base + ".ZIP"));
  if (auto st = utils::ZipFolder(osx::PathText(stage), zip); !st) {
    logger::Printf("⚠️ %s Gagal membuat zip lampiran %s: %v", kTag, base, st.error());
    return;
  }
  if (auto st = utils::CopyFile(zip, osx::PathText(x.work / (base + ".ready"))); !st)
    logger::Printf("⚠️ %s Gagal membuat file ready lampiran %s: %v", kTag, base, st.error());
}

// Attachments, one ZIP per reference number, in the order the references first appear.
Status WriteAttachmentZips(const ExportTarget& x) {
  const auto& lc = OboxLifecycle();
  auto attachments = lc.ReportTableExists(x.db, x.ctx, x.prefix, "obx_unstructured");
  if (!attachments) return Fail(attachments.error());
  if (!*attachments) return {};
  auto rows = x.db.Query("SELECT * FROM " + lc.ReportTable(x.ctx, x.prefix, "obx_unstructured") + " ORDER BY `id`");
  if (!rows) return Fail(rows.error());
  std::vector<std::string> order;
  std::map<std::string, std::vector<const database::Row*>> groups;
  for (const auto& r : *rows) {
    std::string ref = utils::GetString(r, "no_referensi");
    if (!groups.count(ref)) order.push_back(ref);
    groups[ref].push_back(&r);
  }
  std::string upload_dir = utils::GetUnstructuredUploadDir();
  int group_no = 0;
  for (const auto& ref : order) WriteAttachmentZip(x, ref, groups[ref], upload_dir, group_no);
  return {};
}

}  // namespace

Result<OboxService::Bundle> OboxService::GenerateTxtFolder(std::string_view periode, std::string_view prefix,
                                                           std::string_view jenis) {
  std::string bank = sys_param_ ? SafeNamePart(utils::TrimSpace(sys_param_->GetVal("LBI_SANDI_BANK"))) : "";
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return Fail(conn.error());
  auto& db = **conn;
  // Refused as the other modules' exports are: a prefix that names no report
  // (or a database that cannot say) would give header-only files. The files'
  // date is the report's, whatever the request says or leaves out.
  if (auto st = CheckPrefix(db, prefix); !st) return Fail(st.error());
  auto registered = OboxLifecycle().ExportPeriode(db, prefix, periode);
  if (!registered) return Fail(registered.error());
  PeriodeDate date = ParsePeriodeDate(*registered);
  logger::Printf("📤 %s Memulai pembuatan file TXT OJK OBOX periode %s (prefix: %s, jenis: %s)...", kTag, *registered,
                 prefix, jenis);
  if (bank.empty()) return Fail("sandi bank (LBI_SANDI_BANK) belum diisi atau tidak valid", ErrorKind::Invalid);

  auto root = report::WorkFolder::Create("obox_gen_");
  if (!root) return Fail(fmt::Errorf("Gagal membuat file zip: %w", root.error()));
  std::string stamp = osx::FormatJakartaNow("%Y%m%d_%H%M%S") + std::string(osx::kJakartaZone);
  fs::path work = osx::Path((*root)->Path()) / stamp;
  std::error_code ec;
  fs::create_directories(work, ec);
  if (ec) return Fail("Gagal membuat file zip: " + ec.message());

  const ExportTarget target{db, *ctx, prefix, bank, date, osx::Path((*root)->Path()), work};
  if (auto st = WriteFormFiles(target); !st) return Fail(st.error());
  if (auto st = WriteAttachmentZips(target); !st) return Fail(st.error());

  std::string zip_name = fmt::Sprintf("OBOX_%s_%s.zip", date.ymd, stamp);
  std::string zip_path = osx::PathText(osx::Path((*root)->Path()) / zip_name);
  if (auto st = utils::ZipFolder(osx::PathText(work), zip_path); !st) {
    logger::Printf("❌ %s Gagal membuat file zip: %v", kTag, st.error());
    return Fail("Gagal membuat file zip: " + st.error().Message());
  }
  logger::Printf("✅ %s Berhasil membuat zip TXT: %s", kTag, zip_name);
  return Bundle{report::ExportFile{*root, zip_path}, zip_name};
}

}  // namespace tarvik::service::obox
