/*
 * Reads the regulator's error file into rejected records, and takes the segment, period and bank
 * from its name. The segment chosen by code supplies the key columns and the record order, from
 * which EtlerrReader works out where each key stands in a RECORD line. Errors gather in a pending
 * list and are joined to the open record when the next RECORD line or End closes it. End must
 * therefore follow the last line, or the last record is lost. ToJSON renders the processed result
 * for the reply.
 */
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
  // The code must be one the definition has, as the segment found is dereferenced at once.
  const tablemap::SlikSegment* seg = tablemap::FindSlikSegment(code);
  EtlerrSegment out{code, seg->Table, seg->KeyColumns(), {}};
  // The positions in `columns` are used as field positions of a RECORD line; leaving flag_detail
  // in would shift the keys that come after it.
  for (const auto& c : seg->Layout->Columns)
    if (text::ToLower(c.Name) != "flag_detail") out.columns.push_back(c.Name);
  return out;
}

// Built on the first call and kept for the life of the program, so the pointers FindEtlerrSegment
// gives out stay valid.
const std::vector<EtlerrSegment>& EtlerrSegments() {
  // The segments the regulator answers with an error file.
  static const std::vector<EtlerrSegment> s = {FromDefinition("M01"), FromDefinition("D01"), FromDefinition("D02"),
                                               FromDefinition("F01"), FromDefinition("P01"), FromDefinition("A01")};
  return s;
}

// With a limit, the last part keeps the rest with its separators; 0 means no limit. An empty text
// gives one empty part, so parts[0] always exists. The parts are views into `s`, which must
// outlive them.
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

// A file named "0103.600123.2024.05.d01.txt" gives "D01": the earlier parts match no code, and the
// part is put in upper case before the lookup.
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
  // In "0103.600123.2024.05.F01" the pair 0103/600123 fails on the length of its second part, and
  // 2024/05 gives "202405".
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string_view year = parts[i], month = parts[i + 1];
    if (!digits(year, 4) || !digits(month, 2)) continue;
    // Comparing as text works because both sides are digits of equal length. The 1900 bound keeps
    // a leading "0103" from passing as a year when a two-digit part follows it.
    if (month < "01" || month > "12" || year < "1900") continue;
    return std::string(year) + std::string(month);
  }
  return "";
}

std::string DetectEtlerrBank(std::string_view file_name) {
  // Only "." separates here, unlike in the segment and period lookups, so "0103_600123_2024" gives
  // "".
  auto parts = Split(file_name, '.');
  if (parts.size() < 2 || text::Trim(parts[0]) != "0103") return "";
  std::string_view bank = text::Trim(parts[1]);
  return bank.size() == 6 && text::AllDigits(bank) ? std::string(bank) : "";
}

EtlerrReader::EtlerrReader(const EtlerrSegment& seg) : seg_(seg) {
  // A key missing from the columns gets columns.size(), a place past the last column. `seg` is
  // held by reference and must outlive the reader.
  for (const auto& k : seg.keys)
    key_at_.push_back(static_cast<size_t>(std::find(seg.columns.begin(), seg.columns.end(), k) - seg.columns.begin()));
}

// A record is kept only once an ERROR line names what was wrong with it.
void EtlerrReader::Close(const std::function<void(EtlerrParsedRecord&&)>& done) {
  // Without errors nothing changes, and the record stays open. Without an open record the pending
  // errors stay too, waiting for the first one.
  if (!open_ || pending_.empty()) return;
  open_->Errors = std::move(pending_);
  pending_.clear();
  done(std::move(*open_));
  open_.reset();
}

void EtlerrReader::Line(std::string_view raw, const std::function<void(EtlerrParsedRecord&&)>& done) {
  std::string_view line = text::Trim(raw);
  if (line.starts_with("RECORD|")) {
    Close(done);
    if (open_) return;  // the open record has no error yet: this line is passed over
    auto f = Split(line, '|');
    EtlerrParsedRecord r;
    std::string_view num = text::Trim(f.size() > 1 ? f[1] : std::string_view());
    int64_t n = 0;
    auto [p, ec] = std::from_chars(num.data(), num.data() + num.size(), n);
    // The number must be the whole field: "12" is kept, while "12a" or an empty field leaves
    // RowNum unset.
    if (!num.empty() && ec == std::errc() && p == num.data() + num.size()) r.RowNum = n;
    for (size_t i = 0; i < seg_.keys.size(); ++i) {
      // Fields 0 and 1 are the word RECORD and the row number, so a key at column 3 is read from
      // field 5. A line too short gives an empty text.
      size_t at = key_at_[i] + 2;
      r.Fields.emplace_back(seg_.keys[i], at < f.size() ? std::string(f[at]) : std::string());
    }
    open_ = std::move(r);
  } else if (line.starts_with("ERROR|")) {
    // The limit of three keeps a "|" inside the message: "ERROR|12|a|b" gives code "12" and
    // message "a|b".
    auto f = Split(line, '|', 3);
    pending_.push_back({f.size() > 1 ? std::string(f[1]) : "", f.size() > 2 ? std::string(f[2]) : ""});
  } else if (line.starts_with("H|0103|") && bank_.empty()) {
    auto f = Split(line, '|');
    // The matched prefix ends in a separator, so a third part exists, if only an empty one.
    bank_ = std::string(text::Trim(f[2]));
  }
}

void EtlerrReader::End(const std::function<void(EtlerrParsedRecord&&)>& done) { Close(done); }

std::vector<EtlerrParsedRecord> ParseEtlerrContent(std::string_view content, const EtlerrSegment& seg) {
  std::vector<EtlerrParsedRecord> out;
  auto keep = [&](EtlerrParsedRecord&& r) { out.push_back(std::move(r)); };
  EtlerrReader reader(seg);
  for (auto line : Split(content, '\n')) reader.Line(line, keep);
  reader.End(keep);
  return out;
}

ordered_json ToJSON(const EtlerrProcessResult& r) {
  ordered_json records = ordered_json::array();
  for (const auto& rec : r.Records) {
    ordered_json fields = ordered_json::object();
    for (const auto& [k, v] : rec.Fields) fields[k] = v;
    ordered_json errors = ordered_json::array();
    for (const auto& e : rec.Errors) errors.push_back({{"code", e.Code}, {"message", e.Message}});
    // A row number that could not be read goes out as null, not as 0.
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
          {"recordsListed", records.size()},
          {"totalRows", r.TotalRows},
          {"flaggedBefore", r.FlaggedBefore},
          {"willClear", r.WillClear},
          {"periodeBerkas", r.PeriodeBerkas},
          {"periodeLaporan", r.PeriodeLaporan},
          {"bankBerkas", r.BankBerkas},
          {"bankLaporan", r.BankLaporan},
          {"dryRun", r.DryRun}};
}

}  // namespace tarvik::service::slik
