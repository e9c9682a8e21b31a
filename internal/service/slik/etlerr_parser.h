// The regulator's SLIK error file: which segment a file answers for, and the
// rejected records with their errors. The tables here are fixed at start-up.
#pragma once

#include <functional>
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
  // The segment's key columns (EtlerrSegment::keys) to their texts as the
  // record gives them, in key order: what names its row. The other columns of
  // the line are not kept.
  std::vector<std::pair<std::string, std::string>> Fields;
  std::vector<EtlerrErrorDetail> Errors;
  bool Matched = false;
};

struct EtlerrProcessResult {
  std::string ResponseCode = "00", ResponseMessage, Segment, Table;
  int64_t TotalErrorRecords = 0, TotalMatched = 0, TotalNotFound = 0;
  // The first kEtlerrListedRecords records in file order; the totals count them all.
  std::vector<EtlerrParsedRecord> Records;
  // What the upload clears: the segment table's rows, those flagged before,
  // and those left without the flag. Set once the table was read.
  int64_t TotalRows = 0, FlaggedBefore = 0, WillClear = 0;
  std::string PeriodeBerkas;   // from the file name; empty when it does not say
  std::string PeriodeLaporan;  // the report's registered period
  std::string BankBerkas;      // the file's bank code (its name, else its header line); empty when it says none
  std::string BankLaporan;     // the bank code the report's files carry
  bool DryRun = false;         // nothing was kept: the reply says what an upload would do
};
nlohmann::ordered_json ToJSON(const EtlerrProcessResult& r);

// What the request confirms of a file that does not match its report: the
// file's period and bank code, as the refusal names them.
struct EtlerrConfirm {
  std::string periode, bank;
};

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

// The bank code of a regulator file name ("0103.<bank>.<yyyy>.<mm>..."): the
// part after a leading "0103" when it is six digits; "" otherwise.
std::string DetectEtlerrBank(std::string_view file_name);

// A reply lists this many records at most; its totals count every record.
inline constexpr size_t kEtlerrListedRecords = 1000;

// The rejected records of a file, read line by line: a RECORD line opens one
// (its row number, its key values from the segment's record order) and the
// ERROR lines after it, up to the next RECORD line, are its errors; ERROR lines
// before the first RECORD go to the first record. A record without an ERROR
// line is not kept, and a RECORD line read while such a record is open is passed
// over (its errors go to the open one). Lines end with LF or CR LF; a header
// line "H|0103|<bank>|…" names the records' bank; other lines are passed over.
class EtlerrReader {
 public:
  explicit EtlerrReader(const EtlerrSegment& seg);
  // One line without its end; a record it completes is handed to `done`.
  void Line(std::string_view line, const std::function<void(EtlerrParsedRecord&&)>& done);
  // The end of the file: the record still open, if it has errors.
  void End(const std::function<void(EtlerrParsedRecord&&)>& done);
  // The bank of the file's header line; "" when it had none.
  const std::string& Bank() const { return bank_; }

 private:
  void Close(const std::function<void(EtlerrParsedRecord&&)>& done);

  const EtlerrSegment& seg_;
  std::vector<size_t> key_at_;  // each key column's place in the record order
  std::optional<EtlerrParsedRecord> open_;
  std::vector<EtlerrErrorDetail> pending_;
  std::string bank_;
};

// Every record of a whole text, as EtlerrReader reads it.
std::vector<EtlerrParsedRecord> ParseEtlerrContent(std::string_view text, const EtlerrSegment& seg);

}  // namespace tarvik::service::slik
