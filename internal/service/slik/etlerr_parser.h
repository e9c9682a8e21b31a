// The regulator's SLIK error file: which segment a file answers for, and the
// rejected records with their errors. The tables here are fixed at start-up.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvik::service::slik {

struct EtlerrErrorDetail {
  std::string Code, Message;
};

struct EtlerrParsedRecord {
  std::optional<int64_t> RowNum;
  // Each column of the segment's record order to its text, in that order.
  std::vector<std::pair<std::string, std::string>> Fields;
  std::vector<EtlerrErrorDetail> Errors;
  bool Matched = false;
};

struct EtlerrProcessResult {
  std::string ResponseCode = "00", ResponseMessage, Segment, Table;
  int64_t TotalErrorRecords = 0, TotalMatched = 0, TotalNotFound = 0;
  std::vector<EtlerrParsedRecord> Records;
  // What the upload clears: the segment table's rows, those flagged before,
  // and those left without the flag. Set once the table was read.
  int64_t TotalRows = 0, FlaggedBefore = 0, WillClear = 0;
  std::string PeriodeBerkas;   // from the file name; empty when it does not say
  std::string PeriodeLaporan;  // the report's registered period
  bool DryRun = false;         // nothing was kept: the reply says what an upload would do
};
nlohmann::ordered_json ToJSON(const EtlerrProcessResult& r);

struct EtlerrSegment {
  std::string code;   // M01, D01, D02, F01, P01, A01
  std::string table;  // slik_m01 …
  // The segment's key in the definition (tablemap::SlikSegment::KeyColumns()).
  std::vector<std::string> keys;
  std::vector<std::string> columns;  // record order: the text layout without flag_detail
};
// The segment of a code (upper case); nullptr for the others (F02, F06, K01 included).
const EtlerrSegment* FindEtlerrSegment(std::string_view code);

// The first part of the file name, split at ".", "_" and "-", that is one of
// the six segment codes (any case, trimmed); "" when none is.
std::string DetectEtlerrSegment(std::string_view file_name);
// The period of a regulator file name ("0103.<bank>.<yyyy>.<mm>.<segment>..."):
// the first four-digit part followed by a month part, as six digits; "" when
// the name has none.
std::string DetectEtlerrPeriode(std::string_view file_name);

// The rejected records of the file: a RECORD line opens one (its row number,
// its values in `columns` order) and the ERROR lines after it, up to the next
// RECORD line, are its errors; ERROR lines before the first RECORD go to the
// first record. A record without an ERROR line is not kept, and a RECORD line
// read while such a record is open is passed over (its errors go to the open
// one). Lines end with LF or CR LF; other lines are passed over.
std::vector<EtlerrParsedRecord> ParseEtlerrContent(std::string_view text, const std::vector<std::string>& columns);

}  // namespace tarvik::service::slik
