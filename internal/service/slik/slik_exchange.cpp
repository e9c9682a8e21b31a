// The exchange files of a SLIK report: the regulator text files and their ZIP,
// the regulator's error file, and the report workbook with its import.
#include "internal/service/slik/slik_exchange.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <unordered_set>

#include "internal/service/report/lifecycle.h"
#include "internal/service/report/period.h"
#include "internal/service/report/sent_report.h"
#include "internal/service/report/workbook_io.h"
#include "internal/service/slik/etlerr_parser.h"
#include "internal/service/slik/slik_service.h"
#include "internal/service/slik/slik_tables.h"
#include "pkg/database/watched_threads.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/osx/files.h"
#include "pkg/utils/date.h"
#include "pkg/osx/os.h"
#include "pkg/osx/zone.h"
#include "pkg/tablemap/tablemap.h"
#include "pkg/text/text.h"
#include "pkg/utils/calendar.h"
#include "pkg/utils/files.h"
#include "pkg/utils/text_writer.h"
#include "pkg/utils/decimal_text.h"
#include "pkg/utils/value.h"
#include "pkg/utils/xlsx_reader.h"

namespace tarvik::service::slik {

namespace fs = std::filesystem;
using database::Row;
using database::Value;

namespace {

constexpr const char* kTag = "[SLIK Export TXT]";
// Segment files written at once.
constexpr int kTxtWriters = 3;

// The segments of a report in file order, with their codes.
const std::vector<std::pair<std::string, std::string>>& TxtSegments() {
  static const std::vector<std::pair<std::string, std::string>> s = [] {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& seg : tablemap::SlikSegments()) out.emplace_back(seg.Table, seg.Code);
    return out;
  }();
  return s;
}

bool SafeNamePart(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(),
                                   [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '_' || c == '-'; });
}

std::string Blanked(std::string s) {
  for (char& c : s)
    if (c == '|' || c == '\r' || c == '\n') c = ' ';
  return s;
}

// The text of a condition column as read; nullopt for NULL or a column the row lacks.
std::optional<std::string_view> CondText(const Row& row, std::string_view column) {
  if (!row.Has(column)) return std::nullopt;
  const Value& v = row[column];
  if (v.IsNull()) return std::nullopt;
  return std::string_view(v.Text());
}

bool CondIs(const Row& row, std::string_view column, std::initializer_list<std::string_view> any) {
  auto t = CondText(row, column);
  if (!t) return false;
  return std::find(any.begin(), any.end(), *t) != any.end();
}

// The fields that depend on other columns of their row, and suku_bunga.
std::optional<std::string> RowRule(bool f01_f06, const Row& row, const Value& v, std::string_view col) {
  if (col.size() < 10) return std::nullopt;
  if (f01_f06) {
    if (col == "tanggal_kondisi" && CondIs(row, "kode_kondisi", {"00"})) return std::string();
    if (col == "frekuensi_restrukturisasi" && CondIs(row, "kode_sifat_kredit", {"9", "09"})) return std::string("0");
    if (col == "tanggal_jatuh_tempo" && CondIs(row, "kode_jenis_kredit", {"N99"})) return std::string();
    if (col == "nilai_dalam_mata_uang_asal" && CondIs(row, "kode_valuta", {"IDR"})) return std::string();
    if (col == "nilai_proyek" && CondIs(row, "kode_jenis_penggunaan", {"3"})) return std::string();
  }
  if (col == "suku_bunga") return FormatSlikByType(v, "decimalkoma");
  if (col == "nilai_agunan_penilai_independen") {
    std::string t = v.IsNull() ? "" : text::Trim(v.Text());
    if (t.empty() || t == "0" || t == "0.0" || t == "0.00") return std::string();
  }
  if (col == "prosentase_paripasu" && row.Has("status_paripasu")) {
    const Value& s = row["status_paripasu"];
    if (s.IsNull() || !text::EqualFold(s.Text(), "Y")) return std::string();
  }
  return std::nullopt;
}

// The bank code names the files: the setting, else the office table's, else zeros.
Result<std::string> SandiBank(database::Executor& db, const report::DbContext& ctx, std::string bank) {
  if (bank.empty()) {
    if (auto r =
            db.QueryRow("SELECT sandi_bank FROM " + database::Qualified(ctx.main_name, "app_kode_kantor") + " LIMIT 1");
        r && *r)
      bank = text::Trim((**r)[0].Text());
  }
  if (bank.empty()) bank = "000000";
  if (!SafeNamePart(bank)) return Fail(fmt::Sprintf("sandi bank tidak valid: %s", bank), ErrorKind::Invalid);
  return bank;
}

// What the segment files of one export share.
struct TxtExport {
  database::Executor& db;
  const report::DbContext& ctx;
  std::string_view prefix;
  fs::path work;
  std::string bank, year, month;
  // The accounts being reported in F01 and F06, read once: guarantors and
  // collateral of other accounts are not sent. Looked up per P01/A01 row in
  // memory, which a join against a union of both tables could not match in time.
  std::unordered_set<std::string> accounts;
};

Status ReadReportedAccounts(TxtExport& x) {
  for (const auto& [table, code] : TxtSegments()) {
    if (code != "F01" && code != "F06") continue;
    auto ref = CheckTableRef(x.db, x.ctx, "", x.prefix, table);
    if (!ref) continue;
    auto live = report::LiveColumns(x.db, *ref);
    if (!live) return Fail(fmt::Errorf("segmen %s gagal dibaca: %w", code, live.error()));
    auto rek = report::FindColumn(*live, "no_rekening");
    if (!rek) continue;
    auto flag = report::FindColumn(*live, "status_kirim");
    std::string sql = "SELECT " + database::Quote(*rek) + (flag ? ", " + database::Quote(*flag) : std::string()) +
                      " FROM " + ref->Qualified();
    auto st = x.db.QueryEach(sql, [&](const Row& r) {
      if (r[0].IsNull() || (flag && !IsStatusKirimActive(r[1]))) return true;
      if (std::string a = text::Trim(r[0].Text()); !a.empty()) x.accounts.insert(std::move(a));
      return true;
    });
    if (!st) return Fail(fmt::Errorf("segmen %s gagal dibaca: %w", code, st.error()));
  }
  return {};
}

// Which rows of a segment go into its file: the rows to send and, in P01 and
// A01, only those of an account being reported.
std::function<bool(const Row&)> TxtRowFilter(bool account_rule, const std::unordered_set<std::string>& accounts) {
  // The send flag's and the account's places in the result, found once per result.
  struct Places {
    const void* names = nullptr;
    std::optional<size_t> flag, rek;
  };
  return [p = Places(), account_rule, &accounts](const Row& row) mutable {
    if (p.names != &row.ColumnNames()) {
      p = Places{&row.ColumnNames(), std::nullopt, std::nullopt};
      for (size_t i = 0; i < row.ColumnNames().size(); ++i) {
        if (!p.flag && text::EqualFold(row.ColumnNames()[i], "status_kirim")) p.flag = i;
        if (!p.rek && text::EqualFold(row.ColumnNames()[i], "no_rekening")) p.rek = i;
      }
    }
    if (p.flag && !IsStatusKirimActive(row[*p.flag])) return false;
    if (!account_rule || !p.rek) return true;
    const Value& r = row[*p.rek];
    return !r.IsNull() && accounts.count(text::Trim(r.Text())) > 0;
  };
}

// `empty_rows` receives the table's rows when the file got no record of them, else 0.
Status WriteSegmentFile(const TxtExport& x, const std::string& table, const std::string& code, int64_t* empty_rows) {
  // No active account in F01 and F06 switches the account rule off.
  const bool account_rule = (code == "P01" || code == "A01") && !x.accounts.empty();
  const tablemap::TableDef* layout = tablemap::SlikTableDefs().Find(code);
  report::TextFile f;
  f.path = osx::PathText(x.work / fmt::Sprintf("0103.%s.%s.%s.%s.1.txt", x.bank, x.year, x.month, code));
  std::string head = fmt::Sprintf("H|0103|%s|%s|%s|%s|", x.bank, x.year, x.month, code);
  auto written = std::make_shared<int64_t>(0);
  f.header_of = [head, written](int64_t n) {
    *written = n;
    return head + fmt::Sprintf("%d|%d", n, n);
  };
  f.log_query_error = false;
  // A missing table (or none of a registered report) gives its header alone.
  auto ref = CheckTableRef(x.db, x.ctx, "", x.prefix, table);
  if (ref) f.query = "SELECT * FROM " + ref->Qualified();
  f.line.layout = layout;
  f.line.fallback_include = utils::IsDefaultTextColumn;
  bool f01_f06 = code == "F01" || code == "F06";
  f.line.row_field = [f01_f06](const Row& row, const Value& v, std::string_view col) {
    return RowRule(f01_f06, row, v, col);
  };
  f.format = [](const Value& v, std::string_view type, std::string_view) { return FormatSlikByType(v, type); };
  f.keep = TxtRowFilter(account_rule, x.accounts);
  // A segment cut short, or left out, would pass for the whole report.
  if (auto st = report::WriteTextFile(x.db, f, kTag); !st)
    return Fail(fmt::Errorf("segmen %s gagal diekspor: %w", code, st.error()));
  *empty_rows = 0;
  // A file of its header alone from a table with rows: their send flags were
  // all cleared (an error file of another month), which the download says.
  if (ref && *written == 0) {
    auto n = x.db.QueryRow("SELECT COUNT(*) FROM " + ref->Qualified());
    if (!n) return Fail(fmt::Errorf("segmen %s gagal dibaca: %w", code, n.error()));
    if (*n) *empty_rows = (**n)[0].AsInt();
  }
  return {};
}

// The segment files are written at once on a few pooled connections (each
// is one query streamed into its own file); the guarantor and collateral
// files wait for the account set, read meanwhile. The largest go first.
Status WriteSegmentFiles(TxtExport& x, std::vector<std::string>* empty_segments) {
  struct Task {
    std::string table, code;
  };
  std::vector<Task> tasks = {{"", ""}};  // the account set
  for (const char* first : {"F01", "A01", "D01", "P01"})
    for (const auto& [table, code] : TxtSegments())
      if (code == first) tasks.push_back({table, code});
  for (const auto& [table, code] : TxtSegments())
    if (std::none_of(tasks.begin(), tasks.end(), [&](const Task& t) { return t.code == code; }))
      tasks.push_back({table, code});
  std::promise<bool> accounts_read;
  std::shared_future<bool> accounts_ready = accounts_read.get_future().share();
  std::atomic<size_t> next{0};
  std::vector<Status> done(tasks.size());
  std::vector<int64_t> empty_rows(tasks.size(), 0);
  auto worker = [&] {
    for (size_t i; (i = next++) < tasks.size();) {
      const Task& t = tasks[i];
      // A throw must not end the process, nor leave the files waiting for the account set.
      try {
        if (t.code.empty())
          done[i] = ReadReportedAccounts(x);
        else if ((t.code != "P01" && t.code != "A01") || accounts_ready.get())
          done[i] = WriteSegmentFile(x, t.table, t.code, &empty_rows[i]);
      } catch (const std::exception& e) {
        done[i] = Fail(fmt::Sprintf("segmen %s gagal diekspor: %s", t.code.empty() ? "F01" : t.code, e.what()));
      }
      if (t.code.empty()) accounts_read.set_value(done[i].has_value());
    }
  };
  database::WatchedThreads(kTxtWriters, worker).Join();
  // The failure named is the one the files in their order would meet first.
  if (!done[0]) return done[0];
  for (const auto& [table, code] : TxtSegments())
    for (size_t i = 1; i < tasks.size(); ++i)
      if (tasks[i].code == code && !done[i]) return done[i];
  for (const auto& [table, code] : TxtSegments())
    for (size_t i = 1; i < tasks.size(); ++i)
      if (tasks[i].code == code && empty_rows[i] > 0)
        empty_segments->push_back(code + ":" + std::to_string(empty_rows[i]));
  return {};
}

}  // namespace

bool IsStatusKirimActive(const Value& v) {
  using T = Value::Type;
  switch (v.type()) {
    case T::Null:
      return true;
    case T::Int:
      return v.AsInt() != 0;
    case T::Uint:
      return text::Trim(v.Text()) != "0";
    case T::Double:
      return v.AsDouble() != 0;
    default: {
      std::string t = text::ToLower(text::Trim(v.Text()));
      return !(t == "0" || t == "0.0" || t == "0.00" || t == "false" || t == "f");
    }
  }
}

std::string FormatSlikByType(const Value& v, std::string_view type_in) {
  if (v.IsNull()) return "";
  auto is = [&](std::string_view t) { return text::EqualFold(type_in, t); };
  const std::string& raw = v.Text();
  if (is("date")) {
    if (raw.empty() || raw.starts_with("0000-00-00")) return "";
    if (raw.size() < 10) return Blanked(raw);
    std::string out;
    for (char c : std::string_view(raw).substr(0, 10))
      if (c != '-') out.push_back(c);
    return Blanked(out);
  }
  if (is("number")) return Blanked(raw.substr(0, raw.find('.')));
  std::string t = text::Trim(raw);
  if (is("decimalkoma")) {
    if (t.empty()) return "0,00";
    std::string out;
    if (utils::AppendFixed(out, t, 2, ',')) return out;
    double d = 0;
    if (utils::ParseFloat(t, &d) && std::isfinite(d))
      out = fmt::Sprintf("%.2f", d);
    else
      out = t;
    std::replace(out.begin(), out.end(), '.', ',');
    return Blanked(out);
  }
  if (t.ends_with(".00")) t.resize(t.size() - 3);
  return Blanked(t);
}

int DaysInMonth(int y, int m) {
  if (m == 0) {
    m = 12;
    --y;
  }
  return utils::DaysInMonth(y, m);
}

utils::XlsxCell SlikCellOf(const Value& v) {
  using T = Value::Type;
  switch (v.type()) {
    case T::Null:
      return {};
    case T::Int:
      return utils::XlsxCell::Int(v.AsInt());
    case T::Double:
      return utils::XlsxCell::Float(v.AsDouble());
    case T::Date:
    case T::DateTime:
      // The zero date is a missing one: an empty cell, as every other output writes it.
      if (!utils::YmdOf(v)) return {};
      return utils::XlsxCell::Text(v.Text().substr(0, 10));
    default:
      return utils::XlsxCell::Text(utils::CleanCellText(v.Text()));
  }
}

Result<std::unique_ptr<SegmentWorkbook>> SegmentWorkbook::Create() {
  std::unique_ptr<SegmentWorkbook> out(new SegmentWorkbook());
  auto folder = report::WorkFolder::Create("slik_segment_");
  if (!folder) return std::unexpected(folder.error());
  out->folder_ = *folder;
  out->path_ = osx::PathText(osx::Path(out->folder_->Path()) / "data.xlsx");
  auto w = utils::XlsxWriter::Create(out->path_);
  if (!w) return std::unexpected(w.error());
  out->w_ = std::move(*w);
  if (auto st = out->w_->AddSheet("Data"); !st) return std::unexpected(st.error());
  return out;
}

SegmentWorkbook::~SegmentWorkbook() = default;

bool SegmentWorkbook::Add(const nlohmann::ordered_json& row) {
  if (!failed_) return false;
  if (rows_ >= utils::kXlsxMaxDataRows) {
    failed_ = Fail(fmt::Sprintf("data melebihi batas baris satu sheet (%d baris)", rows_));
    return false;
  }
  std::vector<utils::XlsxCell> cells;
  if (rows_ == 0) {
    for (auto it = row.begin(); it != row.end(); ++it) {
      names_.push_back(it.key());
      cells.push_back(utils::XlsxCell::Text(it.key()));
    }
    if (failed_ = w_->WriteRow(cells); !failed_) return false;
    cells.clear();
  }
  for (const auto& n : names_) {
    auto it = row.find(n);
    if (it == row.end() || it->is_null())
      cells.emplace_back();
    else if (it->is_number_integer())
      cells.push_back(utils::XlsxCell::Int(it->get<int64_t>()));
    else if (it->is_number())
      cells.push_back(utils::XlsxCell::Float(it->get<double>()));
    else if (it->is_string() && it->get_ref<const std::string&>().starts_with("0000-00-00"))
      cells.emplace_back();  // the zero date the grid shows is a missing date: an empty cell
    else if (it->is_string())
      cells.push_back(utils::XlsxCell::Text(utils::CleanCellText(it->get<std::string>())));
    else
      cells.push_back(utils::XlsxCell::Text(it->dump()));
  }
  if (failed_ = w_->WriteRow(cells); !failed_) return false;
  ++rows_;
  return true;
}

Result<report::ExportFile> SegmentWorkbook::Finish() {
  if (!failed_) return std::unexpected(failed_.error());
  if (auto st = w_->Close(); !st) return std::unexpected(st.error());
  return report::ExportFile{folder_, path_};
}

namespace {

// Year 0000 names no report's month either.
Result<report::Period> ReadPeriode(std::string_view p) {
  auto month = report::Period::Month(p);
  if (!month || month->year < 1) return Fail(fmt::Sprintf("periode tidak valid: %s", p), ErrorKind::Invalid);
  return month;
}

}  // namespace

Result<std::string> RegisteredPeriode(database::Executor& db, std::string_view prefix) {
  auto row = db.QueryRow(
      "SELECT s.periode FROM status_pelaporan s WHERE s.prefix_table = ? AND s.kode_laporan IN (?, ?) LIMIT 1",
      std::string(prefix), std::string(kKodeSlik), std::string(kKodeSlikLunas));
  if (!row) return std::unexpected(row.error());
  return *row ? (**row)[0].Text() : std::string();
}

Status CheckPeriode(std::string_view p) {
  if (auto month = ReadPeriode(p); !month) return std::unexpected(month.error());
  return {};
}

Result<TxtZip> SlikService::GenerateTxtZip(std::string_view periode_in, std::string_view prefix) {
  std::string periode(periode_in.substr(0, std::min<size_t>(6, periode_in.size())));
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return std::unexpected(conn.error());
  auto& db = **conn;
  // A report's files come from its own tables only: a prefix that names none
  // would give header-only files that pass for an empty month. A report known
  // only by the legacy prefix column is registered too. The files carry the
  // report's period, never another the request names.
  if (!prefix.empty()) {
    if (auto st = CheckReportPrefix(db, prefix, ErrorKind::NotFound); !st) return std::unexpected(st.error());
    auto registered = RegisteredPeriode(db, prefix);
    if (!registered) return std::unexpected(registered.error());
    if (!registered->empty()) {
      const std::string month_of = registered->substr(0, 6);
      if (auto st = report::CheckRequestedPeriode(prefix, month_of, periode); !st) return std::unexpected(st.error());
      periode = month_of;
    }
  }
  auto period = ReadPeriode(periode);
  if (!period) return std::unexpected(period.error());
  std::string year(periode.substr(0, 4)), month(periode.substr(4, 2));
  const std::string& last_day = period->ymd;
  auto bank = SandiBank(db, *ctx, text::Trim(param("LBI_SANDI_BANK")));
  if (!bank) return std::unexpected(bank.error());

  auto root = report::WorkFolder::Create("slik_gen_");
  if (!root) return Fail(fmt::Errorf("gagal membuat direktori temporer: %w", root.error()));
  fs::path work = osx::Path((*root)->Path()) / osx::FormatJakartaNow("%Y%m%d_%H%M%S");
  std::error_code ec;
  fs::create_directories(work, ec);

  TxtExport x{db, *ctx, prefix, work, *bank, year, month, {}};
  std::vector<std::string> empty_segments;
  if (auto st = WriteSegmentFiles(x, &empty_segments); !st) return std::unexpected(st.error());

  std::string name = fmt::Sprintf("slik_kirim_%s.zip", last_day);
  std::string zip = osx::PathText(osx::Path((*root)->Path()) / name);
  // The fastest deflate: the segment files are large and the ZIP is sent at once.
  if (auto st = utils::ZipFolder(osx::PathText(work), zip, 1); !st)
    return Fail(fmt::Errorf("gagal zip: %w", st.error()));
  return TxtZip{report::ExportFile{*root, zip}, name, std::move(empty_segments)};
}

namespace {

// A line of an error file longer than this is no record of a segment.
constexpr size_t kMaxEtlerrLine = size_t(1) << 20;
// Keys go to the work table this many at a time.
constexpr size_t kEtlerrBatch = 2000;

// Hands each line of `in` (without its LF) to `each`, reading a block at a time.
Status EachLine(std::istream& in, const std::function<void(std::string_view)>& each) {
  std::string line;
  std::vector<char> block(size_t(64) << 10);
  int64_t number = 1;
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    std::string_view got(block.data(), static_cast<size_t>(in.gcount()));
    while (!got.empty()) {
      size_t lf = got.find('\n');
      line.append(got.substr(0, lf));
      if (line.size() > kMaxEtlerrLine)
        return Fail(fmt::Sprintf("baris %d berkas error lebih dari 1 MiB: bukan berkas error SLIK", number),
                    ErrorKind::Invalid);
      if (lf == std::string_view::npos) break;
      each(line);
      line.clear();
      ++number;
      got.remove_prefix(lf + 1);
    }
  }
  if (in.bad()) return Fail("gagal membaca berkas error");
  if (!line.empty()) each(line);
  return {};
}

// The longest text each key column holds (varchar(50) → 50); 0 for no limit.
// A longer value names no row, and cut to the column it could name another one.
Result<std::vector<size_t>> KeyWidths(database::Executor& db, const report::TableRef& ref,
                                      const std::vector<std::string>& keys) {
  auto live = report::LiveColumns(db, ref);
  if (!live) return std::unexpected(live.error());
  std::vector<size_t> out;
  for (const auto& k : keys) {
    size_t width = 0;
    for (const auto& c : *live) {
      if (!text::EqualFold(c.name, k)) continue;
      if (c.type.starts_with("varchar(") || c.type.starts_with("char("))
        width = static_cast<size_t>(std::atoll(c.type.c_str() + c.type.find('(') + 1));
    }
    out.push_back(width);
  }
  return out;
}

// One error file applied to one segment of a report, step by step. Each step
// that fails leaves the send flags as they were: the caller's transaction is
// rolled back (or closed with its connection).
struct EtlerrApply {
  const EtlerrSegment& seg;
  std::string_view file_name, prefix;
  std::istream& content;
  EtlerrProcessResult& out;
  EtlerrReader reader;
  int64_t flagged = 0;  // rows FlagNamedRows set to be sent again
  std::string report;   // the report as the clerk reads it: "SLIK Februari 2024"

  EtlerrApply(const EtlerrSegment& s, std::string_view file, std::string_view pre, std::istream& in,
              EtlerrProcessResult& o)
      : seg(s), file_name(file), prefix(pre), content(in), out(o), reader(s) {}

  // A file that names no row of the report (another month's, another
  // segment's) would clear every send flag and leave the next ZIP without
  // records: it changes nothing and says whose file it is.
  std::unexpected<Error> Mismatch(const std::string& why) const {
    std::string held =
        seg.code + (out.PeriodeBerkas.empty() ? "" : ", periode " + report::PeriodName(out.PeriodeBerkas));
    return Fail(fmt::Sprintf("Berkas error %s (segmen %s) tidak cocok dengan laporan %s (%s): tidak satu pun dari %d "
                             "record ditemukan. Tidak ada tanda kirim yang diubah",
                             file_name, held, report, why, out.TotalErrorRecords),
                ErrorKind::Invalid);
  }

  EtlerrProcessResult NoneParsed() const {
    out.ResponseMessage = "File tidak berisi baris error yang bisa diparse";
    return out;
  }

  // Reads the whole file: each record is counted, the first ones listed, and
  // its key handed to `key_of`.
  Status ReadAll(const std::function<Status(int64_t seq, const EtlerrParsedRecord&)>& key_of) {
    Status failed;
    auto done = [&](EtlerrParsedRecord&& r) {
      const int64_t seq = out.TotalErrorRecords++;
      if (failed) failed = key_of(seq, r);
      if (out.Records.size() < kEtlerrListedRecords) out.Records.push_back(std::move(r));
    };
    auto st = EachLine(content, [&](std::string_view line) { reader.Line(line, done); });
    if (!st) return st;
    reader.End(done);
    return failed;
  }

  // The segment's table cannot be read: the file is still read through, so the
  // refusal says how many records it holds.
  Result<EtlerrProcessResult> RefuseWithoutTable(const Error& why) {
    if (auto st = ReadAll([](int64_t, const EtlerrParsedRecord&) { return Status{}; }); !st)
      return std::unexpected(st.error());
    if (out.TotalErrorRecords == 0) return NoneParsed();
    return Mismatch(why.Message());
  }

  // Fills `keys_table` with each record's key and its place in the file. A key
  // wider than its column (`widths`) or wholly blank names no row and is left out.
  Status FillKeys(database::Executor& tx, const std::string& keys_table, const std::string& key_list,
                  const std::vector<size_t>& widths) {
    const std::string insert = "INSERT INTO " + keys_table + " (`seq`, " + key_list + ") VALUES ";
    std::vector<std::vector<database::Param>> batch;
    auto flush = [&]() -> Status {
      if (batch.empty()) return {};
      auto r = tx.InsertRows(insert, batch);
      batch.clear();
      if (!r) return FlagsFailed(r.error());
      return {};
    };
    auto st = ReadAll([&](int64_t seq, const EtlerrParsedRecord& r) -> Status {
      std::vector<database::Param> row{database::Param(seq)};
      bool blank = true;
      for (size_t i = 0; i < r.Fields.size(); ++i) {
        std::string v(text::Trim(r.Fields[i].second));
        // A value wider than its column names no row.
        if (widths[i] > 0 && text::CharCount(v) > widths[i]) return Status{};
        blank = blank && v.empty();
        row.emplace_back(std::move(v));
      }
      // A record without its key names no row; it never flags every row with a blank key.
      // One blank part of a longer key (an owner without an identity number) still
      // names a single row: the table holds one row per key.
      if (blank) return Status{};
      batch.push_back(std::move(row));
      return batch.size() >= kEtlerrBatch ? flush() : Status{};
    });
    if (!st) return st;
    return flush();
  }

  // Clears every send flag of the segment and sets it on the rows the keys
  // name; counts the rows, the flags before, the records that matched (the
  // first, in file order, to name a row) and the flags this clears.
  Status FlagNamedRows(database::Executor& tx, const report::TableRef& ref, const std::string& keys_table,
                       const std::string& join) {
    auto before = tx.QueryRow("SELECT COUNT(*), COALESCE(SUM(`status_kirim` = 1), 0) FROM " + ref.Qualified());
    if (!before) return FlagsFailed(before.error());
    if (*before) {
      out.TotalRows = (**before)[0].AsInt();
      out.FlaggedBefore = (**before)[1].AsInt();
    }
    if (auto r = tx.Exec("UPDATE " + ref.Qualified() + " SET `status_kirim` = 0"); !r) return FlagsFailed(r.error());
    auto set = tx.Exec("UPDATE " + ref.Qualified() + " AS t JOIN " + keys_table + " AS e ON " + join +
                           " SET t.`status_kirim` = 1");
    if (!set) return FlagsFailed(set.error());
    std::unordered_set<int64_t> matched;
    std::string group;
    for (const auto& k : seg.keys) group += (group.empty() ? "" : ", ") + std::string("t.") + database::Quote(k);
    if (auto q = tx.QueryEach("SELECT MIN(e.`seq`) FROM " + ref.Qualified() + " AS t JOIN " + keys_table +
                                  " AS e ON " + join + " GROUP BY " + group,
                              [&](const Row& r) {
                                matched.insert(r[0].AsInt());
                                return true;
                              });
        !q)
      return FlagsFailed(q.error());
    out.TotalMatched = static_cast<int64_t>(matched.size());
    out.TotalNotFound = out.TotalErrorRecords - out.TotalMatched;
    for (size_t i = 0; i < out.Records.size(); ++i) out.Records[i].Matched = matched.contains(static_cast<int64_t>(i));
    flagged = static_cast<int64_t>(set->affected);
    out.WillClear = out.TotalRows - flagged;
    return {};
  }

  // What the request must confirm before a file named for another month or
  // another bank goes; empty when nothing.
  std::string Unconfirmed(const EtlerrConfirm& confirm) const {
    const bool other_month = !out.PeriodeBerkas.empty() && !out.PeriodeLaporan.empty() &&
                             out.PeriodeBerkas != out.PeriodeLaporan && confirm.periode != out.PeriodeBerkas;
    const bool other_bank =
        !out.BankBerkas.empty() && out.BankBerkas != out.BankLaporan && confirm.bank != out.BankBerkas;
    std::string asks;
    if (other_month)
      asks = fmt::Sprintf("periode %s, laporan %s: konfirmasi dengan konfirmasiPeriode=%s",
                          report::PeriodName(out.PeriodeBerkas), report, out.PeriodeBerkas);
    if (other_bank)
      asks += fmt::Sprintf("%sbank %s, laporan %s bank %s: konfirmasi dengan konfirmasiBank=%s",
                           asks.empty() ? "" : "; ", out.BankBerkas, report, out.BankLaporan, out.BankBerkas);
    return asks;
  }

  static std::unexpected<Error> FlagsFailed(const Error& e) {
    return Fail(fmt::Errorf("gagal memperbarui status kirim: %w", e));
  }
};

// The segment's key columns for a statement: "`a`, `b`" and the join of the
// segment's table `t` with the keys' table `e`.
std::pair<std::string, std::string> EtlerrKeyColumns(const EtlerrSegment& seg) {
  std::string key_list, join;
  for (const auto& k : seg.keys) {
    key_list += (key_list.empty() ? "" : ", ") + database::Quote(k);
    join += std::string(join.empty() ? "" : " AND ") + "t." + database::Quote(k) + " = e." + database::Quote(k);
  }
  return {key_list, join};
}

// Dropped on every way out, before the connection goes back to the pool.
struct DropEtlerrKeys {
  database::Executor& db;
  std::string table;
  ~DropEtlerrKeys() {
    // A failed drop leaves the table to the connection, which the failure closes.
    (void)db.Exec("DROP TEMPORARY TABLE IF EXISTS " + table);
  }
};

}  // namespace

Result<EtlerrProcessResult> SlikService::ProcessEtlerr(std::string_view file_name, std::istream& content,
                                                       std::string_view prefix, bool dry_run,
                                                       const EtlerrConfirm& confirm) {
  const EtlerrSegment* seg = FindEtlerrSegment(DetectEtlerrSegment(file_name));
  if (!seg)
    return Fail(fmt::Sprintf("segmen tidak dikenali dari nama file '%s'. Nama file harus mengandung kode segmen "
                             "(M01/D01/D02/F01/P01/A01)",
                             file_name),
                ErrorKind::Invalid);
  // An error file belongs to a report: never the core-banking templates.
  if (prefix.empty()) return Fail("prefixTable wajib disertakan", ErrorKind::Invalid);

  EtlerrProcessResult out;
  out.Segment = seg->code;
  out.Table = seg->table;
  out.DryRun = dry_run;
  out.PeriodeBerkas = DetectEtlerrPeriode(file_name);
  out.BankBerkas = DetectEtlerrBank(file_name);
  EtlerrApply apply(*seg, file_name, prefix, content, out);

  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return std::unexpected(conn.error());
  std::string kode = kKodeSlik;
  if (auto periode = (*conn)->QueryRow(
          "SELECT periode, kode_laporan FROM status_pelaporan WHERE prefix_table = ? AND kode_laporan IN ('SLIK', "
          "'SLIK_LUNAS') LIMIT 1",
          std::string(prefix));
      periode && *periode) {
    out.PeriodeLaporan = (**periode)[0].Text();
    kode = (**periode)[1].Text();
  }
  apply.report = out.PeriodeLaporan.empty() ? report::ReportTitleOfPrefix(kode, prefix)
                                            : report::ReportTitle(kode, out.PeriodeLaporan);
  auto bank = SandiBank(**conn, *ctx, text::Trim(param("LBI_SANDI_BANK")));
  if (!bank) return std::unexpected(bank.error());
  out.BankLaporan = *bank;

  auto ref = CheckTableRef(**conn, *ctx, "", prefix, seg->table);
  if (!ref) return apply.RefuseWithoutTable(ref.error());
  auto widths = KeyWidths(**conn, *ref, seg->keys);
  if (!widths) return Fail(fmt::Errorf("gagal membaca kolom %s: %w", seg->table, widths.error()));

  auto tx = (*conn)->Begin();
  if (!tx) return std::unexpected(tx.error());
  // The keys of the records, in a work table of the connection whose columns
  // are the segment's own (their collation decides which row a key names).
  const std::string keys_table = database::Qualified(ref->schema, "etlerr_kunci");
  const auto [key_list, join] = EtlerrKeyColumns(*seg);
  if (auto r = (*tx)->Exec("CREATE TEMPORARY TABLE " + keys_table + " (`seq` BIGINT NOT NULL DEFAULT 0, INDEX (" +
                           key_list + ")) SELECT " + key_list + " FROM " + ref->Qualified() + " LIMIT 0");
      !r)
    return EtlerrApply::FlagsFailed(r.error());
  DropEtlerrKeys drop_keys{**tx, keys_table};
  if (auto st = apply.FillKeys(**tx, keys_table, key_list, *widths); !st) return std::unexpected(st.error());
  if (out.BankBerkas.empty()) out.BankBerkas = apply.reader.Bank();
  if (out.TotalErrorRecords == 0) return apply.NoneParsed();
  out.ResponseMessage = fmt::Sprintf("File error segmen %s berhasil diproses", seg->code);

  if (auto st = apply.FlagNamedRows(**tx, *ref, keys_table, join); !st) return std::unexpected(st.error());
  // A file named for another month or another bank goes only when the request names it.
  const std::string unconfirmed = apply.Unconfirmed(confirm);
  if (out.TotalMatched > 0 && !dry_run && unconfirmed.empty()) {
    if (auto c = (*tx)->Commit(); !c) return EtlerrApply::FlagsFailed(c.error());
    return out;
  }
  // The rollback is what keeps the flags; a failed one closes the connection, which undoes them too.
  (void)(*tx)->Rollback();
  if (out.TotalMatched == 0) return apply.Mismatch(fmt::Sprintf("%d baris %s", out.TotalRows, seg->code));
  if (!dry_run)
    return Fail(fmt::Sprintf("Berkas error %s %s. Tidak ada tanda kirim yang diubah", file_name, unconfirmed),
                ErrorKind::Conflict);
  out.ResponseMessage = fmt::Sprintf(
      "Berkas ini akan mengosongkan tanda kirim %d dari %d baris segmen %s laporan %s; %d baris ditandai untuk "
      "dikirim ulang",
      out.WillClear, out.TotalRows, seg->code, apply.report, apply.flagged);
  return out;
}

Result<report::ExportFile> SlikService::GenerateExcelFolder(std::string_view prefix) {
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return std::unexpected(conn.error());
  auto& db = **conn;
  std::vector<report::SheetSpec> sheets;
  for (const auto& table : SegmentTables()) {
    report::SheetSpec s;
    s.sheet = text::ToUpper(table);
    s.error_sheet = true;
    s.cell = SlikCellOf;
    if (auto ref = CheckTableRef(db, *ctx, "", prefix, table))
      s.query = "SELECT * FROM " + ref->Qualified();
    else
      s.error = ref.error().Message();
    sheets.push_back(std::move(s));
  }
  auto folder = report::WorkFolder::Create("slik_excel_");
  if (!folder) return std::unexpected(folder.error());
  std::string path = osx::PathText(osx::Path((*folder)->Path()) / "slik.xlsx");
  auto made = report::WriteWorkbook(db, sheets, path);
  if (!made) return std::unexpected(made.error());
  if (auto st = report::WholeSheets(*made); !st) return std::unexpected(st.error());
  return report::ExportFile{*folder, path};
}

Result<report::ImportSummary> SlikService::ImportExcelFolder(std::string_view prefix, utils::UploadedFile upload) {
  auto book = utils::OpenWorkbook(std::move(upload));
  if (!book) return Fail("Gagal membaca excel: " + book.error().Message(), ErrorKind::Invalid);
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return std::unexpected(conn.error());
  auto& db = **conn;
  auto target = [&](const std::string& sheet) -> std::optional<report::TableRef> {
    auto ref = CheckTableRef(db, *ctx, "", prefix, text::ToLower(text::Trim(sheet)));
    if (!ref) return std::nullopt;
    return *ref;
  };
  report::ImportRules rules;
  rules.file_layout = [](std::string_view sheet) { return SlikFileLayout(text::Trim(sheet)); };
  return report::ImportSheets(db, **book, target, rules);
}

}  // namespace tarvik::service::slik
