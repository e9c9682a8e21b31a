#include "internal/service/slik/etlerr_parser.h"

#include <algorithm>
#include <charconv>

#include "pkg/tablemap/tablemap.h"
#include "pkg/text/text.h"

namespace tarvik::service::slik {

using nlohmann::ordered_json;

namespace {

// A rejected record echoes the whole line we sent, so it names its row by the
// segment's key (the definition's `Key` columns): a collateral shared by several
// loans, or one owner among a debtor's owners, is flagged alone.
EtlerrSegment FromDefinition(const char* code) {
  const tablemap::SlikSegment* seg = tablemap::FindSlikSegment(code);
  EtlerrSegment out{code, seg->Table, seg->KeyColumns(), {}};
  for (const auto& c : seg->Layout->Columns)
    if (text::ToLower(c.Name) != "flag_detail") out.columns.push_back(c.Name);
  return out;
}

const std::vector<EtlerrSegment>& EtlerrSegments() {
  // The segments the regulator answers with an error file.
  static const std::vector<EtlerrSegment> s = {FromDefinition("M01"), FromDefinition("D01"), FromDefinition("D02"),
                                               FromDefinition("F01"), FromDefinition("P01"), FromDefinition("A01")};
  return s;
}

std::vector<std::string_view> Split(std::string_view s, char sep, size_t max_parts = 0) {
  std::vector<std::string_view> out;
  while (true) {
    if (max_parts && out.size() + 1 == max_parts) {
      out.push_back(s);
      return out;
    }
    size_t at = s.find(sep);
    if (at == std::string_view::npos) {
      out.push_back(s);
      return out;
    }
    out.push_back(s.substr(0, at));
    s.remove_prefix(at + 1);
  }
}

}  // namespace

const EtlerrSegment* FindEtlerrSegment(std::string_view code) {
  for (const auto& s : EtlerrSegments())
    if (s.code == code) return &s;
  return nullptr;
}

std::string DetectEtlerrSegment(std::string_view file_name) {
  std::string name(file_name);
  for (char& c : name)
    if (c == '_' || c == '-') c = '.';
  for (auto part : Split(name, '.')) {
    std::string code = text::ToUpper(text::Trim(part));
    if (FindEtlerrSegment(code)) return code;
  }
  return "";
}

std::string DetectEtlerrPeriode(std::string_view file_name) {
  std::string name(file_name);
  for (char& c : name)
    if (c == '_' || c == '-') c = '.';
  auto parts = Split(name, '.');
  auto digits = [](std::string_view p, size_t n) {
    return p.size() == n && std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string_view year = parts[i], month = parts[i + 1];
    if (!digits(year, 4) || !digits(month, 2)) continue;
    if (month < "01" || month > "12" || year < "1900") continue;
    return std::string(year) + std::string(month);
  }
  return "";
}

std::vector<EtlerrParsedRecord> ParseEtlerrContent(std::string_view content, const std::vector<std::string>& columns) {
  std::vector<EtlerrParsedRecord> out;
  std::optional<EtlerrParsedRecord> open;
  std::vector<EtlerrErrorDetail> pending;
  // A record is kept only once an ERROR line names what was wrong with it.
  auto close = [&] {
    if (!open || pending.empty()) return;
    open->Errors = std::move(pending);
    pending.clear();
    out.push_back(std::move(*open));
    open.reset();
  };
  for (auto raw : Split(content, '\n')) {
    std::string_view line = text::Trim(raw);
    if (line.starts_with("RECORD|")) {
      close();
      if (open) continue;  // the open record has no error yet: this line is passed over
      auto f = Split(line, '|');
      EtlerrParsedRecord r;
      std::string_view num = text::Trim(f.size() > 1 ? f[1] : std::string_view());
      int64_t n = 0;
      auto [p, ec] = std::from_chars(num.data(), num.data() + num.size(), n);
      if (!num.empty() && ec == std::errc() && p == num.data() + num.size()) r.RowNum = n;
      for (size_t i = 0; i < columns.size(); ++i)
        r.Fields.emplace_back(columns[i], i + 2 < f.size() ? std::string(f[i + 2]) : std::string());
      open = std::move(r);
    } else if (line.starts_with("ERROR|")) {
      auto f = Split(line, '|', 3);
      pending.push_back({f.size() > 1 ? std::string(f[1]) : "", f.size() > 2 ? std::string(f[2]) : ""});
    }
  }
  close();
  return out;
}

ordered_json ToJSON(const EtlerrProcessResult& r) {
  ordered_json records = ordered_json::array();
  for (const auto& rec : r.Records) {
    ordered_json fields = ordered_json::object();
    for (const auto& [k, v] : rec.Fields) fields[k] = v;
    ordered_json errors = ordered_json::array();
    for (const auto& e : rec.Errors) errors.push_back({{"code", e.Code}, {"message", e.Message}});
    records.push_back({{"rowNum", rec.RowNum ? ordered_json(*rec.RowNum) : ordered_json(nullptr)},
                       {"fields", fields},
                       {"errors", errors},
                       {"matched", rec.Matched}});
  }
  return {{"responseCode", r.ResponseCode},
          {"responseMessage", r.ResponseMessage},
          {"segment", r.Segment},
          {"table", r.Table},
          {"totalErrorRecords", r.TotalErrorRecords},
          {"totalMatched", r.TotalMatched},
          {"totalNotFound", r.TotalNotFound},
          {"records", records},
          {"totalRows", r.TotalRows},
          {"flaggedBefore", r.FlaggedBefore},
          {"willClear", r.WillClear},
          {"periodeBerkas", r.PeriodeBerkas},
          {"periodeLaporan", r.PeriodeLaporan},
          {"dryRun", r.DryRun}};
}

}  // namespace tarvik::service::slik
