/*
 * Reads workbooks from a path, an upload or bytes in memory and hands the rows of a sheet to a
 * callback as the texts a spreadsheet would show. Opening a reader runs Load, which finds the
 * workbook part and then reads the sheet list, the shared strings and the number formats; sheet
 * reads depend on these, and a sheet's own part is parsed when it is asked for. ParsePart feeds
 * every part to expat in blocks, and PartParse checks the limits before passing events to an
 * XmlHandler. A handler ends the read by setting stop, together with error when the content is
 * refused. The work counters belong to the reader, so reading a sheet again draws on the same
 * allowance.
 */
#include "pkg/utils/xlsx_reader.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>

#include <expat.h>
#include <zip.h>

#include "pkg/errors/format.h"
#include "pkg/text/text.h"
#include "pkg/utils/value.h"

namespace tarvik::utils {

namespace {

// Cuts the namespace prefix, so "x:row" and "row" are treated alike whatever prefix the writer of
// the workbook chose.
std::string_view LocalName(const char* name) {
  std::string_view n(name);
  size_t colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Searches expat's null-terminated array of alternating names and values. The prefix is ignored,
// so "id" finds "r:id", but the rest must match exactly: "sheetId" is not "id". A missing
// attribute and an empty one both give "".
std::string Attr(const char** attrs, std::string_view local) {
  for (size_t i = 0; attrs[i] != nullptr; i += 2)
    if (LocalName(attrs[i]) == local) return attrs[i + 1];
  return {};
}

// SAX handlers of one XML part.
struct XmlHandler {
  // PartParse keeps a reference to the handler and calls it from inside expat, so a handler
  // reports trouble through stop and error rather than by a return value.
  virtual ~XmlHandler() = default;
  virtual void Start(std::string_view name, const char** attrs) = 0;
  virtual void End(std::string_view name) = 0;
  virtual void Text(std::string_view) {}
  bool stop = false;  // no further event is wanted; the parser stops at once
  std::string error;  // set with stop when the content breaks a limit
};

// The work a workbook has asked for so far, over all the parts read from it.
struct WorkCount {
  // Compared with kXlsxMaxElements in PartParse::OnStart and with kXlsxMaxCells in
  // SheetPart::Start. Nothing sets them back, so the limits hold for the sum over all parts.
  int64_t elements = 0;
  int64_t cells = 0;
};

// The bytes a text of kXlsxMaxCellChars characters can take; a longer run is
// refused while it streams, before it is held whole.
constexpr size_t kMaxCellBytes = kXlsxMaxCellChars * 4;

// Whole mebibytes for the error texts: the shift by 20 bits divides by 1,048,576 and drops the
// remainder.
std::string MiB(size_t bytes) { return fmt::Sprintf("%d MiB", static_cast<int64_t>(bytes >> 20)); }

// One part on its way through expat: the nesting and work limits are kept
// here, for every part alike, before the part's handler sees an event.
struct PartParse {
  XML_Parser parser;
  XmlHandler& h;
  WorkCount& work;
  const std::string& name;
  // Open elements at this point; the root element is at depth 1.
  int depth = 0;
  int64_t events = 0;  // of any kind, to tell markup still being read
  // Expat may still deliver an event after it was told to stop, such as the end of an empty
  // element. The callbacks test this flag so that a handler sees nothing after its stop.
  bool halted = false;

  // Stops the parser inside the current event; XML_Parse then returns.
  void Halt() {
    // Also set for refusals made here, since ParsePart looks at the handler's stop to leave its
    // loop.
    h.stop = true;
    // XML_FALSE makes the stop final. XML_Parse then reports an error status, which ParsePart
    // tells from a real syntax error by the halted flag.
    if (!halted) XML_StopParser(parser, XML_FALSE);
    halted = true;
  }
  void Refuse(std::string why) {
    // The first reason is kept; a later one would hide what really ended the read.
    if (h.error.empty()) h.error = std::move(why);
    Halt();
  }
  void AfterEvent() {
    ++events;
    // A handler cannot reach the parser itself, so its stop request is carried out here, right
    // after the event in which it was set.
    if (h.stop) Halt();
  }

  static void OnStart(void* u, const char* n, const char** a) {
    auto& pp = *static_cast<PartParse*>(u);
    if (pp.halted) return;
    // Counted before the handler runs, so an element past the limit never reaches it.
    if (++pp.depth > kXlsxMaxDepth)
      return pp.Refuse(fmt::Sprintf("xlsx: %s: elemen bersarang lebih dari %d tingkat", pp.name, kXlsxMaxDepth));
    if (++pp.work.elements > kXlsxMaxElements)
      return pp.Refuse(fmt::Sprintf(
          "xlsx: workbook memuat lebih dari %d elemen XML; bagi workbook menjadi beberapa berkas", kXlsxMaxElements));
    pp.h.Start(LocalName(n), a);
    pp.AfterEvent();
  }
  static void OnEnd(void* u, const char* n) {
    auto& pp = *static_cast<PartParse*>(u);
    if (pp.halted) return;
    --pp.depth;
    pp.h.End(LocalName(n));
    pp.AfterEvent();
  }
  static void OnText(void* u, const char* s, int len) {
    auto& pp = *static_cast<PartParse*>(u);
    if (pp.halted) return;
    // Expat may split one run of text over several calls, at block ends or entities for example,
    // so handlers have to append and never take one call for the whole text.
    pp.h.Text(std::string_view(s, static_cast<size_t>(len)));
    pp.AfterEvent();
  }
  // Comments and processing instructions carry nothing a handler wants, but they count as events:
  // a part with many of them is still making progress and must not look like one endless tag.
  static void OnMarkup(void* u, const char*, const char*) { ++static_cast<PartParse*>(u)->events; }
  static void OnComment(void* u, const char*) { ++static_cast<PartParse*>(u)->events; }
  // No workbook part has a DTD; one would bring entities, whose expansion is
  // work and memory the file does not show.
  static void OnDoctype(void* u, const char*, const char*, const char*, int) {
    auto& pp = *static_cast<PartParse*>(u);
    pp.Refuse(fmt::Sprintf("xlsx: %s: memuat DTD (<!DOCTYPE>), yang tidak dipakai workbook", pp.name));
  }
};

// Streams one part of the archive through expat, asking `keep_going` (when set)
// between blocks.
Status ParsePart(zip_t* za, const std::string& name, XmlHandler& h, WorkCount& work, bool required,
                 const std::function<bool()>& keep_going) {
  // A missing optional part counts as success and leaves the handler as it was, so callers must
  // have usable defaults in place.
  zip_file_t* zf = zip_fopen(za, name.c_str(), 0);
  if (zf == nullptr) {
    if (!required) return {};
    return Fail(fmt::Sprintf("xlsx: bagian %s tidak ditemukan", name));
  }
  XML_Parser p = XML_ParserCreate(nullptr);
  // Lives on this stack frame and is handed to expat by address, which is enough because the
  // parser is freed before the function returns.
  PartParse pp{p, h, work, name};
  XML_SetUserData(p, &pp);
  XML_SetElementHandler(p, &PartParse::OnStart, &PartParse::OnEnd);
  XML_SetCharacterDataHandler(p, &PartParse::OnText);
  XML_SetProcessingInstructionHandler(p, &PartParse::OnMarkup);
  XML_SetCommentHandler(p, &PartParse::OnComment);
  XML_SetStartDoctypeDeclHandler(p, &PartParse::OnDoctype);
  Status st;
  std::vector<char> buf(1 << 16);
  // fed counts the unzipped bytes given to expat; quiet_since is its value after the last block
  // that raised an event.
  size_t fed = 0, quiet_since = 0;
  int64_t seen = 0;
  while (true) {
    // Asked once per block of at most 64 KiB, so a cancelled read ends soon even inside a long
    // part that yields no rows.
    if (keep_going && !keep_going()) {
      st = Fail("xlsx: pembacaan dihentikan: klien sudah menutup koneksi", ErrorKind::Cancelled);
      break;
    }
    zip_int64_t n = zip_fread(zf, buf.data(), buf.size());
    if (n < 0) {
      st = Fail(fmt::Sprintf("xlsx: %s: %s", name, zip_file_strerror(zf)));
      break;
    }
    // The empty last block still goes to expat with the final flag, which is how a part that
    // breaks off in the middle is noticed as an error.
    bool last = n == 0;
    // An error status after Halt is the stop that was asked for, so it falls through to the check
    // of h.stop below and is no failure by itself.
    if (XML_Parse(p, buf.data(), static_cast<int>(n), last) == XML_STATUS_ERROR && !pp.halted) {
      st = Fail(fmt::Sprintf("xlsx: %s: %s", name, XML_ErrorString(XML_GetErrorCode(p))));
      break;
    }
    if (last || h.stop) break;
    fed += static_cast<size_t>(n);
    // A tag raises no event until it is complete, while expat must hold its bytes. Measuring the
    // distance from the last block with an event bounds that memory; any event moves the mark
    // forward.
    if (pp.events != seen) {
      seen = pp.events;
      quiet_since = fed;
    } else if (fed - quiet_since > kXlsxMaxMarkupBytes) {
      // st stays a success here, so the test after the loop turns this text into an Invalid error,
      // like the handlers' own refusals.
      h.error = fmt::Sprintf("xlsx: %s: satu tag atau markup lebih dari %s", name, MiB(kXlsxMaxMarkupBytes));
      break;
    }
  }
  XML_ParserFree(p);
  zip_fclose(zf);
  // A file beyond a limit is the sender's to mend.
  if (st && !h.error.empty()) return Fail(h.error, ErrorKind::Invalid);
  return st;
}

// Collects the sheets in workbook order. The names are paired with relationship ids, which Load
// turns into part paths through RelsPart.
struct WorkbookPart : XmlHandler {
  std::vector<std::pair<std::string, std::string>> sheets;  // name, relationship id
  bool date1904 = false;
  void Start(std::string_view n, const char** a) override {
    if (n == "sheet") sheets.emplace_back(Attr(a, "name"), Attr(a, "id"));
    if (n == "workbookPr") {
      // The flag is an XML boolean, which may be written as 1 or true; anything else, including a
      // missing attribute, means the 1900 date system.
      std::string v = Attr(a, "date1904");
      date1904 = v == "1" || v == "true";
    }
  }
  void End(std::string_view) override {}
};

// Maps relationship ids to targets as they are written. The targets are still relative to the part
// that owns the relationships, so they go through ResolveTarget before use. A repeated id keeps
// its last target.
struct RelsPart : XmlHandler {
  std::map<std::string, std::string> targets;
  void Start(std::string_view n, const char** a) override {
    if (n == "Relationship") targets[Attr(a, "Id")] = Attr(a, "Target");
  }
  void End(std::string_view) override {}
};

// Texts of <t> inside one item, leaving out phonetic runs. A text above a
// cell's limit stops growing and is marked.
struct TextCollector {
  // A depth rather than a flag: a t element counts as text only when no rPh element is open around
  // it.
  int phonetic = 0;
  bool in_t = false;
  bool too_long = false;
  std::string text;
  void Start(std::string_view n) {
    if (n == "rPh") ++phonetic;
    if (n == "t" && phonetic == 0) in_t = true;
  }
  void End(std::string_view n) {
    if (n == "rPh") --phonetic;
    if (n == "t") in_t = false;
  }
  void Text(std::string_view s) {
    // Text between elements, such as indentation, is dropped here. Rich text with the runs "ab"
    // and "cd" is joined to "abcd", since text is not cleared between t elements.
    if (!in_t || too_long) return;
    // Tested before appending, so the collector never holds more than kMaxCellBytes, however long
    // the run in the file is.
    if (text.size() + s.size() > kMaxCellBytes) {
      too_long = true;
      return;
    }
    text.append(s);
  }
  // True once the text is more characters than a cell holds.
  bool Over() { return too_long || (text.size() > kXlsxMaxCellChars && text::CharCount(text) > kXlsxMaxCellChars); }
};

// The workbook's shared strings, packed into 1 MiB blocks (each string within
// one block) with one 8-byte entry per string: a million strings cost their text
// and 8 MB, not a million allocations that the allocator keeps after they are
// freed.
class SharedStrings {
 public:
  static constexpr size_t kBlock = size_t(1) << 20;
  // Low bits of an entry that hold the length; the rest holds the position. 20 bits reach
  // 1,048,575, and the assertion below keeps the longest accepted text under that.
  static constexpr int kLenBits = 20;
  // If this failed, a long text could neither fit into one block nor have its length stored
  // without spilling into the position bits.
  static_assert(kMaxCellBytes < kBlock);

  // False once the table would pass kXlsxMaxSharedStringsBytes.
  bool Add(std::string_view s) {
    // A text that does not fit into the rest of the block starts a new one, and the rest stays
    // unused, so that At can return one unbroken view.
    if (blocks_.empty() || used_ + s.size() > kBlock) {
      // Whole blocks are counted, not just the bytes used, and the new one is counted before it is
      // allocated. A refusal leaves the table unchanged.
      if ((blocks_.size() + 1) * kBlock + (entries_.size() + 1) * sizeof(uint64_t) > kXlsxMaxSharedStringsBytes)
        return false;
      blocks_.push_back(std::make_unique<char[]>(kBlock));
      used_ = 0;
    }
    if (blocks_.size() * kBlock + (entries_.size() + 1) * sizeof(uint64_t) > kXlsxMaxSharedStringsBytes) return false;
    std::copy(s.begin(), s.end(), blocks_.back().get() + used_);
    // A position over all blocks laid end to end: offset 3 in the second block is 1,048,576 + 3 =
    // 1,048,579.
    uint64_t at = (blocks_.size() - 1) * kBlock + used_;
    entries_.push_back(at << kLenBits | s.size());
    used_ += s.size();
    return true;
  }
  size_t size() const { return entries_.size(); }
  // Undoes the packing of Add: position 1,048,579 gives block 1, offset 3. The index is not
  // checked, so callers compare it with size() first. The view stays valid while the table lives,
  // because a growing blocks_ moves the pointers and not the text.
  std::string_view At(size_t i) const {
    uint64_t e = entries_[i];
    uint64_t at = e >> kLenBits, len = e & ((uint64_t(1) << kLenBits) - 1);
    return {blocks_[at / kBlock].get() + at % kBlock, len};
  }

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0;
  std::vector<uint64_t> entries_;
};

struct SharedStringsPart : XmlHandler {
  // Must be set before parsing; the table belongs to the reader and outlives this handler.
  SharedStrings* items = nullptr;
  TextCollector tc;
  bool in_si = false;
  void Start(std::string_view n, const char**) override {
    if (n == "si") {
      in_si = true;
      // A fresh collector per item keeps the text of one string from running into the next.
      tc = TextCollector();
    } else if (in_si) {
      tc.Start(n);
    }
  }
  void End(std::string_view n) override {
    if (n == "si") {
      in_si = false;
      // An item is added even when its text is empty: cells refer to strings by position, and a
      // skipped item would shift all that follow. The number in the error counts from 1.
      if (tc.Over()) {
        error = fmt::Sprintf("xlsx: teks bersama ke-%d lebih dari %d karakter (batas satu sel)",
                             static_cast<int64_t>(items->size() + 1), static_cast<int64_t>(kXlsxMaxCellChars));
        stop = true;
      } else if (!items->Add(tc.text)) {
        error =
            fmt::Sprintf("xlsx: teks bersama (sharedStrings) melebihi batas %s; bagi workbook menjadi beberapa berkas",
                         MiB(kXlsxMaxSharedStringsBytes));
        stop = true;
      }
    } else if (in_si) {
      tc.End(n);
    }
  }
  void Text(std::string_view s) override { tc.Text(s); }
};

// Gathers what is needed to get from a cell's style number to a format code: the style number
// indexes xf_formats, and the id found there is looked up in custom first and in BuiltinFormat
// after that.
struct StylesPart : XmlHandler {
  std::map<int, std::string> custom;  // numFmtId -> code
  std::vector<int> xf_formats;        // cellXfs index -> numFmtId
  bool in_xfs = false;
  void Start(std::string_view n, const char** a) override {
    if (n == "numFmt") custom[std::atoi(Attr(a, "numFmtId").c_str())] = Attr(a, "formatCode");
    // Other lists in the styles part, such as cellStyleXfs, hold xf elements too. Taking those in
    // would shift the indexes that the cells use.
    if (n == "cellXfs") in_xfs = true;
    // A missing numFmtId reads as 0, which is the General format.
    if (n == "xf" && in_xfs) xf_formats.push_back(std::atoi(Attr(a, "numFmtId").c_str()));
  }
  void End(std::string_view n) override {
    if (n == "cellXfs") in_xfs = false;
  }
};

// Codes for the format ids that a workbook may use without spelling them out. Ids not listed here
// fall back to General, so such a number still shows its value.
std::string BuiltinFormat(int id) {
  switch (id) {
    case 0:
      return "General";
    case 1:
      return "0";
    case 2:
      return "0.00";
    case 3:
      return "#,##0";
    case 4:
      return "#,##0.00";
    case 9:
      return "0%";
    case 10:
      return "0.00%";
    case 11:
      return "0.00E+00";
    case 12:
      return "# ?/?";
    case 13:
      return "# ?\?/?\?";
    case 14:
      return "mm-dd-yy";
    case 15:
      return "d-mmm-yy";
    case 16:
      return "d-mmm";
    case 17:
      return "mmm-yy";
    case 18:
      return "h:mm AM/PM";
    case 19:
      return "h:mm:ss AM/PM";
    case 20:
      return "h:mm";
    case 21:
      return "h:mm:ss";
    case 22:
      return "m/d/yy h:mm";
    case 37:
      return "#,##0 ;(#,##0)";
    case 38:
      return "#,##0 ;[Red](#,##0)";
    case 39:
      return "#,##0.00;(#,##0.00)";
    case 40:
      return "#,##0.00;[Red](#,##0.00)";
    case 45:
      return "mm:ss";
    case 46:
      return "[h]:mm:ss";
    case 47:
      return "mmss.0";
    case 48:
      return "##0.0E+0";
    case 49:
      return "@";
    default:
      return "General";
  }
}

// The format code without quoted literals, escapes and bracketed parts other
// than elapsed-time markers.
std::string StripLiterals(std::string_view code) {
  // For example, [Red]0.00 becomes 0.00 and [h]:mm becomes h:mm. Without this, the d in Red or the
  // letters of a quoted word would make a number format look like a date.
  std::string out;
  for (size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (c == '"') {
      size_t end = code.find('"', i + 1);
      // An unclosed quote runs to the end of the code, and the loop ends there.
      i = end == std::string_view::npos ? code.size() : end;
    } else if (c == '\\' || c == '_' || c == '*') {
      // Each of these marks governs the character after it, which is therefore skipped as well.
      ++i;
    } else if (c == '[') {
      size_t end = code.find(']', i + 1);
      std::string inner(code.substr(i + 1, end == std::string_view::npos ? 0 : end - i - 1));
      std::transform(inner.begin(), inner.end(), inner.begin(), [](unsigned char x) { return std::tolower(x); });
      // Only brackets made of h, m and s alone count as elapsed time; colours, conditions and
      // locale marks are dropped.
      if (!inner.empty() && inner.find_first_not_of("hms") == std::string::npos) out += inner;
      i = end == std::string_view::npos ? code.size() : end;
    } else {
      out += c;
    }
  }
  return out;
}

// Judges by the first section, the part before the first semicolon: "dd/mm/yyyy;@" is a date,
// while 0.00" days" is not, because its letters are quoted and have been stripped.
bool IsDateFormat(std::string_view code) {
  std::string s = StripLiterals(code.substr(0, code.find(';')));
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char x) { return std::tolower(x); });
  if (s == "general") return false;
  return s.find_first_of("ymdhs") != std::string::npos;
}

// Shows a number without a format of its own: at most 15 significant digits, and plain notation
// where %g would switch to an exponent too early.
std::string GeneralNumber(std::string_view raw, double v) {
  // Integers written as such stay exactly as stored.
  if (raw.find_first_of(".eE") == std::string_view::npos) return std::string(raw);
  char buf[64];
  // Fifteen digits hide the noise of binary storage: a stored 0.30000000000000004 shows as 0.3.
  std::snprintf(buf, sizeof buf, "%.15g", v);
  std::string s(buf);
  // %g turns to an exponent below 1e-4 and from 1e15 on. Values from 1e-5 up to 1e21 are rewritten
  // without one; those outside keep it.
  if (s.find('e') != std::string::npos && std::fabs(v) >= 1e-5 && std::fabs(v) < 1e21) {
    std::snprintf(buf, sizeof buf, "%.15f", v);
    s = buf;
    // Back to 15 significant digits, then drop trailing zeros.
    double r = std::stod(s);
    // The number of decimals follows from the magnitude. For 1.2E-5 the logarithm's floor is -5,
    // giving 14 + 5 = 19 decimals, later trimmed to 0.000012. For 1.5E+16 it is 14 - 16, raised to
    // 0, giving 15000000000000000.
    std::snprintf(buf, sizeof buf, "%.*f", std::max(0, 14 - static_cast<int>(std::floor(std::log10(std::fabs(r))))), r);
    s = buf;
    // Zeros are dropped only after a decimal point; in a whole number they are part of the value.
    if (s.find('.') != std::string::npos) {
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
    }
  }
  return s;
}

// Expects bare digits without sign or point, as NumberByCode passes them.
std::string GroupThousands(const std::string& digits) {
  std::string out;
  int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    out += digits[i];
    // A comma follows a digit when the count of digits still to come is a multiple of three, but
    // not after the last: 1234567 becomes 1,234,567.
    if ((n - i - 1) % 3 == 0 && i != n - 1) out += ',';
  }
  return out;
}

// Applies the digit part of a format code: percent, decimals and thousands grouping. Literals are
// not put back, so 1234567 with "Rp" #,##0 gives 1,234,567. Exponent and fraction codes, and codes
// without a digit placeholder, are shown by GeneralNumber instead.
std::string NumberByCode(std::string_view raw, double v, std::string_view code) {
  std::string section = StripLiterals(code.substr(0, code.find(';')));
  if (section.find_first_of("eE") != std::string::npos || section.find('?') != std::string::npos ||
      section.find_first_of("0#") == std::string::npos)
    return GeneralNumber(raw, v);
  bool percent = section.find('%') != std::string::npos;
  // Scaled before rounding, so that the decimals apply to the percentage: 0.256 with 0.00% becomes
  // 25.60%.
  if (percent) v *= 100;
  size_t dot = section.find('.');
  int decimals = 0;
  if (dot != std::string::npos)
    for (size_t i = dot + 1; i < section.size() && (section[i] == '0' || section[i] == '#'); ++i) ++decimals;
  // Without a point the position is npos and the whole section is taken as the integer part.
  std::string intPart = section.substr(0, dot);
  bool group = intPart.find(',') != std::string::npos;
  // A double can have 309 digits before the point, hence a much larger buffer than in
  // GeneralNumber.
  char buf[512];
  // Formatted without its sign, which keeps the minus away from GroupThousands; it is put back at
  // the end.
  std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(v));
  std::string s(buf);
  std::string whole = s.substr(0, s.find('.'));
  std::string frac = s.find('.') == std::string::npos ? "" : s.substr(s.find('.'));
  if (group) whole = GroupThousands(whole);
  // A value that rounds to zero loses its sign: -0.001 with 0.00 shows 0.00, not -0.00.
  bool negative = v < 0 && s.find_first_not_of("0.") != std::string::npos;
  return (negative ? "-" : "") + whole + frac + (percent ? "%" : "");
}

struct Civil {
  int y, m, d, hh, mi, ss;
};

// Splits a serial, days with the time as a fraction, into calendar fields: 45292.5 in the 1900
// system is 1 January 2024, 12:00:00. FormatCellNumber passes no negative serial, so the
// remainders below are not negative either.
Civil FromSerial(double serial, bool date1904) {
  namespace chr = std::chrono;
  // Rounded to whole seconds before day and time are split, so a time just short of midnight
  // carries into the next day instead of showing 60 seconds.
  auto totalSeconds = static_cast<int64_t>(std::llround(serial * 86400.0));
  int64_t days = totalSeconds / 86400;
  int64_t secs = totalSeconds % 86400;
  // The 1900 base is chosen so that serial 61 falls on 1 March 1900; the step below shifts earlier
  // serials, making serial 1 the first of January. In the 1904 system, serial 0 is 1 January 1904.
  chr::sys_days base = date1904 ? chr::sys_days(chr::year(1904) / 1 / 1) : chr::sys_days(chr::year(1899) / 12 / 30);
  // Serials before 1 March 1900 count the day 29 February 1900 that never was.
  if (!date1904 && days < 61) days += 1;
  chr::year_month_day ymd(base + chr::days(days));
  return {static_cast<int>(ymd.year()),
          static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day())),
          static_cast<int>(secs / 3600),
          static_cast<int>((secs / 60) % 60),
          static_cast<int>(secs % 60)};
}

// One piece of a date format section. Kinds: y m d h s, a (am/pm), l (literal), f (fraction).
struct DateToken {
  // len is the length of the letter run, which picks the width or the name form. text is filled
  // for literals alone.
  char kind;
  int len;
  std::string text;
};

// The section's tokens; whether each "m" run is a month or minutes is decided
// when it is written.
std::vector<DateToken> DateTokens(const std::string& section, const std::string& lower) {
  // lower is section in lower case, byte for byte, so one index serves both. The section comes
  // with its literals, unlike in IsDateFormat, because they belong in the output.
  std::vector<DateToken> toks;
  for (size_t i = 0; i < section.size();) {
    char c = section[i];
    char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == '"') {
      size_t end = section.find('"', i + 1);
      if (end == std::string::npos) end = section.size();
      toks.push_back({'l', 0, section.substr(i + 1, end - i - 1)});
      i = end + 1;
    } else if (c == '\\') {
      if (i + 1 < section.size()) toks.push_back({'l', 0, std::string(1, section[i + 1])});
      i += 2;
    } else if (c == '_' || c == '*') {
      i += 2;
    } else if (c == '[') {
      size_t end = section.find(']', i + 1);
      std::string inner = end == std::string::npos ? "" : lower.substr(i + 1, end - i - 1);
      // Brackets such as [Red] or a locale mark yield no token at all; [hh] yields an h token of
      // length 2.
      if (!inner.empty() && inner.find_first_not_of("hms") == std::string::npos)
        toks.push_back({inner[0], static_cast<int>(inner.size()), {}});
      i = end == std::string::npos ? section.size() : end + 1;
    } else if (lower.compare(i, 5, "am/pm") == 0) {
      // Matched ahead of the single letters below, or the m in AM/PM would be read as a month.
      toks.push_back({'a', 5, {}});
      i += 5;
    } else if (lower.compare(i, 3, "a/p") == 0) {
      toks.push_back({'a', 3, {}});
      i += 3;
    } else if (lc == 'y' || lc == 'm' || lc == 'd' || lc == 'h' || lc == 's') {
      size_t j = i;
      while (j < section.size() && std::tolower(static_cast<unsigned char>(section[j])) == lc) ++j;
      toks.push_back({lc, static_cast<int>(j - i), {}});
      i = j;
    } else if (c == '.' && i + 1 < section.size() && section[i + 1] == '0') {
      size_t j = i + 1;
      while (j < section.size() && section[j] == '0') ++j;
      // Only the zeros after the point are counted: ".00" has length 2.
      toks.push_back({'f', static_cast<int>(j - i - 1), {}});
      i = j;
    } else {
      // Separators such as colon, slash, hyphen and space end up here and are shown as they stand.
      toks.push_back({'l', 0, std::string(1, c)});
      ++i;
    }
  }
  return toks;
}

// An "m" run next to hours or seconds is minutes.
bool IsMinutes(const std::vector<DateToken>& toks, size_t k) {
  // Literals are skipped while looking for the neighbours, so the colon in h:mm does not hide the
  // h. In m/d/yy h:mm the first m has d after it and is a month, while the second has h before it
  // and is minutes.
  char prev = 0, next = 0;
  for (size_t j = k; j-- > 0;)
    if (toks[j].kind != 'l') {
      prev = toks[j].kind;
      break;
    }
  for (size_t j = k + 1; j < toks.size(); ++j)
    if (toks[j].kind != 'l') {
      next = toks[j].kind;
      break;
    }
  // Runs of three or more letters ask for a month name, so they are never minutes.
  return toks[k].len <= 2 && (prev == 'h' || next == 's');
}

const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
// Starts with Sunday because weekday::c_encoding numbers Sunday as 0.
const char* const kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

std::string MonthText(const DateToken& tk, const Civil& t, bool minutes) {
  if (minutes) return tk.len == 2 ? fmt::Sprintf("%02d", t.mi) : std::to_string(t.mi);
  // The month is 1 to 12, and the table starts at 0.
  if (tk.len >= 4) return kMonthNames[t.m - 1];
  if (tk.len == 3) return std::string(kMonthNames[t.m - 1]).substr(0, 3);
  return tk.len == 2 ? fmt::Sprintf("%02d", t.m) : std::to_string(t.m);
}

std::string DayText(const DateToken& tk, const Civil& t) {
  // One or two letters give the day of the month; from three on, the weekday is worked out from
  // the date: ddd gives Mon and dddd gives Monday for 1 January 2024.
  if (tk.len < 3) return tk.len == 2 ? fmt::Sprintf("%02d", t.d) : std::to_string(t.d);
  namespace chr = std::chrono;
  chr::weekday wd(chr::sys_days(chr::year(t.y) / t.m / t.d));
  std::string name = kDayNames[wd.c_encoding()];
  return tk.len == 3 ? name.substr(0, 3) : name;
}

// Writes a serial by the first section of its code: 45292.5 with yyyy-mm-dd hh:mm gives 2024-01-01
// 12:00.
std::string DateByCode(double serial, std::string_view code, bool date1904) {
  Civil t = FromSerial(serial, date1904);
  std::string section(code.substr(0, code.find(';')));
  std::string lower = section;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char x) { return std::tolower(x); });
  // Looked up before writing starts, because the AM/PM mark usually follows the hour whose form it
  // changes.
  bool ampm = lower.find("am/pm") != std::string::npos || lower.find("a/p") != std::string::npos;
  const std::vector<DateToken> toks = DateTokens(section, lower);
  std::string out;
  for (size_t k = 0; k < toks.size(); ++k) {
    const DateToken& tk = toks[k];
    switch (tk.kind) {
      case 'l':
        out += tk.text;
        break;
      case 'y':
        out += tk.len <= 2 ? fmt::Sprintf("%02d", t.y % 100) : fmt::Sprintf("%04d", t.y);
        break;
      case 'm':
        out += MonthText(tk, t, IsMinutes(toks, k));
        break;
      case 'd':
        out += DayText(tk, t);
        break;
      case 'h': {
        int h = t.hh;
        // On the 12-hour clock, hours 0 and 12 both show as 12, and 13 shows as 1.
        if (ampm) h = h % 12 == 0 ? 12 : h % 12;
        out += tk.len >= 2 ? fmt::Sprintf("%02d", h) : std::to_string(h);
        break;
      }
      case 's':
        out += tk.len >= 2 ? fmt::Sprintf("%02d", t.ss) : std::to_string(t.ss);
        break;
      case 'a':
        out += tk.len == 5 ? (t.hh < 12 ? "AM" : "PM") : (t.hh < 12 ? "A" : "P");
        break;
      case 'f':
        // Civil holds whole seconds, so the fraction is written as zeros in the width the code
        // asks for.
        out += "." + std::string(static_cast<size_t>(tk.len), '0');
        break;
    }
  }
  return out;
}

// One worksheet part: cells gathered per row, handed out at the row's end.
struct SheetPart : XmlHandler {
  // Used for error texts; it refers to the caller's string, which lasts for the whole read.
  std::string_view sheet;
  const SharedStrings* shared = nullptr;
  const std::vector<std::string>* xf_codes = nullptr;
  bool date1904 = false;
  // Exactly one of each and each_held is set by readSheet, and the choice also decides which
  // trailing cells are dropped and whether numbers is filled.
  const std::function<bool(int64_t, const std::vector<std::string>&)>* each = nullptr;
  // Instead of `each`: the row with which of its cells the file holds.
  const XlsxReader::HeldRowFn* each_held = nullptr;
  // Read through the pointer at every cell, so a limit that the caller changes in its row callback
  // holds from the next row on. Null means no limit.
  const int* max_columns = nullptr;  // cells at or right of it are not kept
  WorkCount* work = nullptr;

  int64_t row_num = 0;
  // cells, held and numbers are indexed by column and always have the same length; they are
  // resized and shortened together.
  std::vector<std::string> cells;
  std::vector<bool> held;
  std::vector<std::string> numbers;
  size_t row_bytes = 0;
  bool value_too_long = false;
  bool in_row = false, in_cell = false, in_v = false, in_is = false;
  int next_col = 0, col = 0;
  std::string type, style, value;
  TextCollector inline_text;

  void Start(std::string_view n, const char** a) override {
    if (n == "row") {
      std::string r = Attr(a, "r");
      // The row number may be left out and then follows the previous row. An unreadable one parses
      // as 0 and is refused below.
      row_num = r.empty() ? row_num + 1 : std::atoll(r.c_str());
      // A row number is only a claim; nothing is sized by it, and a sheet
      // beyond the workbook's limits is refused.
      if (row_num < 1 || row_num > kXlsxMaxRows) {
        error = fmt::Sprintf("xlsx: baris %s di luar batas workbook (%d baris)", r, kXlsxMaxRows);
        stop = true;
      }
      cells.clear();
      held.clear();
      numbers.clear();
      row_bytes = 0;
      next_col = 0;
      in_row = true;
    } else if (n == "c" && in_row) {
      // Cells beyond max_columns count too, since they cost parsing work even though their content
      // is not kept.
      if (++work->cells > kXlsxMaxCells) {
        error = fmt::Sprintf("xlsx: workbook memuat lebih dari %d sel; bagi workbook menjadi beberapa berkas",
                             kXlsxMaxCells);
        stop = true;
        return;
      }
      in_cell = true;
      std::string ref = Attr(a, "r");
      int idx = ColumnIndexOf(ref);
      // A cell without a usable reference stands right after the previous one; C7 gives column 2
      // whatever came before it.
      col = idx >= 0 ? idx : next_col;
      if (col >= kXlsxMaxColumns) {
        error = fmt::Sprintf("xlsx: kolom %s di luar batas workbook (%d kolom)", ref, kXlsxMaxColumns);
        stop = true;
        col = 0;
      }
      type = Attr(a, "t");
      style = Attr(a, "s");
      // The fields are members reused from cell to cell, so they must be emptied here, or a cell
      // without a value would show that of its predecessor.
      value.clear();
      value_too_long = false;
      inline_text = TextCollector();
    } else if (in_cell && n == "v") {
      in_v = true;
    } else if (in_cell && n == "is") {
      in_is = true;
    } else if (in_is) {
      // Passes the elements inside an inline string to the collector, which picks out the t texts
      // as it does for shared strings.
      inline_text.Start(n);
    }
  }

  void End(std::string_view n) override {
    if (n == "v") {
      in_v = false;
    } else if (n == "is") {
      in_is = false;
    } else if (in_is) {
      inline_text.End(n);
    } else if (n == "c" && in_cell) {
      in_cell = false;
      // Set before the early returns, so the position of a following cell without a reference
      // stays right even when this one is not kept.
      next_col = col + 1;
      if (max_columns != nullptr && col >= *max_columns) return;
      if (stop) return;
      // Characters are counted only when the bytes exceed the limit, because a text never has more
      // characters than bytes.
      if (value_too_long || inline_text.Over() ||
          (value.size() > kXlsxMaxCellChars && text::CharCount(value) > kXlsxMaxCellChars))
        return Refuse(fmt::Sprintf("teks lebih dari %d karakter", static_cast<int64_t>(kXlsxMaxCellChars)));
      std::string shown = Display();
      // Measures the shown text, not the stored one: many cells can point to one long shared
      // string, and each gets its own copy.
      row_bytes += shown.size();
      if (row_bytes > kXlsxMaxRowBytes) return Refuse(fmt::Sprintf("isi baris melebihi %s", MiB(kXlsxMaxRowBytes)));
      // Cells that the file skips become empty texts with held false: a row with only A and D has
      // four entries, B and C among them empty.
      if (static_cast<size_t>(col) >= cells.size()) {
        cells.resize(static_cast<size_t>(col) + 1);
        held.resize(static_cast<size_t>(col) + 1);
        numbers.resize(static_cast<size_t>(col) + 1);
      }
      if (each_held != nullptr) numbers[static_cast<size_t>(col)] = StoredNumber();
      cells[static_cast<size_t>(col)] = std::move(shown);
      // Set even when the text is empty, which is what tells a blank cell in the file from one
      // that is absent.
      held[static_cast<size_t>(col)] = true;
    } else if (n == "row" && in_row) {
      in_row = false;
      // Trailing blanks are dropped; with the held cells, only those the file leaves out.
      while (!cells.empty() && cells.back().empty() && (each_held == nullptr || !held.back())) {
        // A row that becomes empty here is not passed on, so callbacks can see gaps in the row
        // numbers.
        cells.pop_back();
        held.pop_back();
        numbers.pop_back();
      }
      // Rows after a stop (the rest of the parsed block) are not passed on.
      if (!stop && !cells.empty() &&
          !(each_held ? (*each_held)(row_num, cells, held, numbers) : (*each)(row_num, cells)))
        stop = true;
    }
  }

  void Text(std::string_view s) override {
    // Text of columns that are not kept is not collected either, so it takes no memory and cannot
    // fail a length limit.
    if (max_columns != nullptr && col >= *max_columns) return;
    // Formula text lies in neither a v nor an is element and is therefore ignored; the stored
    // result of the formula is what is read.
    if (in_v) {
      if (value.size() + s.size() > kMaxCellBytes)
        value_too_long = true;
      else
        value.append(s);
    }
    if (in_is) inline_text.Text(s);
  }

  // Stops the read at the current cell, naming where it is.
  void Refuse(const std::string& why) {
    // Names the cell in the usual form: column 2 of row 7 is C7.
    error = fmt::Sprintf("xlsx: sheet %s, sel %s%d: %s", sheet, ColumnLetters(col), row_num, why);
    stop = true;
  }

  // The number of a number cell as the file stores it; "" for any other cell
  // and for a number formatted as a date or a time.
  std::string StoredNumber() const {
    if (!type.empty() && type != "n") return {};
    std::string_view v = TrimSpace(value);
    double d = 0;
    if (v.empty() || !ParseFloat(v, &d)) return {};
    if (!style.empty()) {
      size_t s = static_cast<size_t>(std::atoll(style.c_str()));
      // A style number outside the table counts as no style, so the number is kept.
      if (s < xf_codes->size() && IsDateFormat((*xf_codes)[s])) return {};
    }
    // The stored digits are returned, not a formatted d, so nothing is lost to rounding or to the
    // cell's format.
    return std::string(v);
  }

  // Chooses by the cell's type: a missing type or "n" means a number, which goes through its
  // format code, while the other types already hold or point to their text.
  std::string Display() const {
    if (type == "inlineStr") return inline_text.text;
    if (type == "s") {
      // A negative index wraps to a huge unsigned one and fails the size check, so a bad reference
      // gives an empty text.
      size_t i = static_cast<size_t>(std::atoll(value.c_str()));
      return (!value.empty() && i < shared->size()) ? std::string(shared->At(i)) : std::string();
    }
    if (type == "b") return value == "1" ? "TRUE" : (value.empty() ? "" : "FALSE");
    // Formula texts, error values such as #N/A and ISO dates are stored ready to show.
    if (type == "str" || type == "e" || type == "d") return value;
    if (value.empty()) return {};
    // Stays in force for a cell without a style, for a style number outside the table, and for a
    // workbook without a styles part.
    std::string code = "General";
    if (!style.empty()) {
      size_t s = static_cast<size_t>(std::atoll(style.c_str()));
      if (s < xf_codes->size()) code = (*xf_codes)[s];
    }
    return FormatCellNumber(value, code, date1904);
  }
};

// A relationship target, relative to the folder of the part that names it
// ("xl/") or from the package root when it starts with "/".
std::string ResolveTarget(const std::string& base_dir, const std::string& target) {
  // Archive entries have no leading slash: "/xl/styles.xml" becomes "xl/styles.xml".
  if (target.starts_with("/")) return target.substr(1);
  std::string base = base_dir, t = target;
  while (t.starts_with("../")) {
    t = t.substr(3);
    // The search starts before the base's own final slash, so "a/b/" becomes "a/" and "xl/"
    // becomes "". Further steps up stay at the package root.
    size_t cut = base.find_last_of('/', base.size() >= 2 ? base.size() - 2 : 0);
    base = cut == std::string::npos ? "" : base.substr(0, cut + 1);
  }
  return base + t;
}

}  // namespace

std::string ColumnLetters(int index) {
  std::string out;
  // Column letters have no zero digit, hence the n - 1 at each step: index 25 is Z, and 26 gives n
  // = 27, then 1, which is AA. A negative index gives an empty text.
  for (int n = index + 1; n > 0; n = (n - 1) / 26) out.insert(out.begin(), static_cast<char>('A' + (n - 1) % 26));
  return out;
}

// The inverse of ColumnLetters, reading the leading letters and ignoring the row digits: AB12
// gives 1 * 26 + 2 = 28, so index 27. Without leading letters it gives -1, and SheetPart then
// counts on from the previous cell.
int ColumnIndexOf(std::string_view ref) {
  int col = 0;
  size_t i = 0;
  while (i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i]))) {
    col = col * 26 + (std::toupper(static_cast<unsigned char>(ref[i])) - 'A' + 1);
    col = std::min(col, 1 << 24);  // far beyond any sheet; keeps long letter runs from overflowing
    ++i;
  }
  return i == 0 ? -1 : col - 1;
}

std::string FormatCellNumber(std::string_view raw, std::string_view code, bool date1904) {
  std::string_view v = TrimSpace(raw);
  double d = 0;
  // Content that is no number is shown unchanged, with its blanks.
  if (!ParseFloat(v, &d)) return std::string(raw);
  if (code == "@") return std::string(v);
  // A negative serial has no date; with yyyy-mm-dd, -1.5 goes on to NumberByCode, which finds no
  // digit placeholder and shows -1.5.
  if (IsDateFormat(code) && d >= 0) return DateByCode(d, code, date1904);
  std::string lower(code);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char x) { return std::tolower(x); });
  if (lower == "general" || code.empty()) return GeneralNumber(v, d);
  return NumberByCode(v, d, code);
}

struct XlsxReader::Impl {
  // libzip reads straight from this buffer, so it must not change while za is open.
  std::string bytes;  // backing store when opened from memory
  zip_t* za = nullptr;
  // In workbook order; parts has the path at the same index.
  std::vector<std::string> names;
  std::vector<std::string> parts;  // sheet part per name
  SharedStrings shared;
  // Empty when opened by Open, which means the reading is never interrupted. It applies to later
  // sheet reads as well as to Load.
  std::function<bool()> keep_going;
  WorkCount work;
  // Format code per cell style number, already resolved from the ids.
  std::vector<std::string> xf_codes;
  bool date1904 = false;
  ~Impl() {
    // Discards without writing anything. It runs before the members are destroyed, so bytes is
    // still there while libzip lets go of it.
    if (za != nullptr) zip_discard(za);
  }

  Status Load() {
    // The package's own relationships name the workbook part; xl/workbook.xml
    // is where every known writer puts it.
    std::string wbPath = "xl/workbook.xml";
    struct RootRels : RelsPart {
      std::string office;
      void Start(std::string_view n, const char** a) override {
        // Only the end of the type is compared, because the transitional and strict forms of the
        // format use different prefixes.
        if (n == "Relationship" && Attr(a, "Type").ends_with("/officeDocument")) office = Attr(a, "Target");
      }
    } root;
    if (auto st = ParsePart(za, "_rels/.rels", root, work, false, keep_going); !st) return st;
    if (!root.office.empty()) wbPath = ResolveTarget("", root.office);
    size_t slash = wbPath.find_last_of('/');
    // Folder and file name are needed apart: the relationships of xl/workbook.xml are in
    // xl/_rels/workbook.xml.rels.
    std::string wbDir = slash == std::string::npos ? "" : wbPath.substr(0, slash + 1);
    std::string wbName = slash == std::string::npos ? wbPath : wbPath.substr(slash + 1);

    WorkbookPart wb;
    if (auto st = ParsePart(za, wbPath, wb, work, true, keep_going); !st) return st;
    RelsPart rels;
    if (auto st = ParsePart(za, wbDir + "_rels/" + wbName + ".rels", rels, work, true, keep_going); !st) return st;
    date1904 = wb.date1904;
    for (const auto& [name, id] : wb.sheets) {
      auto it = rels.targets.find(id);
      // A sheet whose relationship is missing has no part to read, so it is left out of the sheet
      // names too.
      if (it == rels.targets.end()) continue;
      names.push_back(name);
      parts.push_back(ResolveTarget(wbDir, it->second));
    }
    // Usual places of the two parts, used when the relationships do not name them. Both parts are
    // optional: a workbook of plain numbers needs neither.
    std::string ssPath = wbDir + "sharedStrings.xml", stylesPath = wbDir + "styles.xml";
    for (const auto& [id, target] : rels.targets) {
      if (target.ends_with("sharedStrings.xml")) ssPath = ResolveTarget(wbDir, target);
      if (target.ends_with("styles.xml")) stylesPath = ResolveTarget(wbDir, target);
    }
    SharedStringsPart ss;
    ss.items = &shared;
    if (auto st = ParsePart(za, ssPath, ss, work, false, keep_going); !st) return st;
    StylesPart styles;
    if (auto st = ParsePart(za, stylesPath, styles, work, false, keep_going); !st) return st;
    for (int id : styles.xf_formats) {
      auto c = styles.custom.find(id);
      // The workbook's own definition wins over the built-in code with the same id.
      xf_codes.push_back(c != styles.custom.end() ? c->second : BuiltinFormat(id));
    }
    return {};
  }
};

Result<std::unique_ptr<XlsxReader>> XlsxReader::Open(const std::string& path) {
  std::unique_ptr<XlsxReader> r(new XlsxReader());
  r->impl_ = std::make_unique<Impl>();
  int err = 0;
  r->impl_->za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (r->impl_->za == nullptr) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    // Copied before zip_error_fini, which frees the memory the message may be in.
    std::string msg = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return Fail(fmt::Sprintf("xlsx: %s: %s", path, msg));
  }
  if (auto st = r->impl_->Load(); !st) return std::unexpected(st.error());
  return r;
}

// Opens the archive of `src` (null when its creation failed, with `ze` set);
// errors name no path.
Result<std::unique_ptr<XlsxReader>> XlsxReader::OpenSource(std::unique_ptr<XlsxReader> r, void* source, void* error) {
  // The callers pass a zip_source_t and their own zip_error_t. The error is released here on every
  // path, so they must not touch it afterwards.
  auto* src = static_cast<zip_source_t*>(source);
  auto& ze = *static_cast<zip_error_t*>(error);
  if (src != nullptr) {
    r->impl_->za = zip_open_from_source(src, ZIP_RDONLY, &ze);
    // A successful open hands the source to the archive; after a failed one it still belongs to
    // this function.
    if (r->impl_->za == nullptr) zip_source_free(src);
  }
  if (r->impl_->za == nullptr) {
    std::string msg = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return Fail("xlsx: " + msg);
  }
  zip_error_fini(&ze);
  if (auto st = r->impl_->Load(); !st) return std::unexpected(st.error());
  return r;
}

Result<std::unique_ptr<XlsxReader>> XlsxReader::OpenBytes(std::string bytes, std::function<bool()> keep_going) {
  std::unique_ptr<XlsxReader> r(new XlsxReader());
  r->impl_ = std::make_unique<Impl>();
  r->impl_->keep_going = std::move(keep_going);
  r->impl_->bytes = std::move(bytes);
  zip_error_t ze;
  zip_error_init(&ze);
  // Made from the string in its final place inside Impl, as moving it later could change its
  // address. The 0 tells libzip not to free the buffer.
  zip_source_t* src = zip_source_buffer_create(r->impl_->bytes.data(), r->impl_->bytes.size(), 0, &ze);
  return OpenSource(std::move(r), src, &ze);
}

Result<std::unique_ptr<XlsxReader>> XlsxReader::OpenUpload(const std::string& path, std::function<bool()> keep_going) {
  std::unique_ptr<XlsxReader> r(new XlsxReader());
  r->impl_ = std::make_unique<Impl>();
  r->impl_->keep_going = std::move(keep_going);
  zip_error_t ze;
  zip_error_init(&ze);
  // Offset 0 and length -1 take the file from its start to its end.
  zip_source_t* src = zip_source_file_create(path.c_str(), 0, -1, &ze);
  return OpenSource(std::move(r), src, &ze);
}

// Placed after Impl, because deleting it needs the complete type.
XlsxReader::~XlsxReader() = default;

const std::vector<std::string>& XlsxReader::SheetNames() const { return impl_->names; }

Status XlsxReader::ReadSheet(std::string_view sheet,
                             const std::function<bool(int64_t, const std::vector<std::string>&)>& each) {
  return ReadSheet(sheet, each, nullptr);
}

Status XlsxReader::ReadSheet(std::string_view sheet,
                             const std::function<bool(int64_t, const std::vector<std::string>&)>& each,
                             const int* max_columns) {
  return readSheet(sheet, &each, nullptr, max_columns);
}

Status XlsxReader::ReadSheetHeld(std::string_view sheet, const HeldRowFn& each, const int* max_columns) {
  return readSheet(sheet, nullptr, &each, max_columns);
}

Status XlsxReader::readSheet(std::string_view sheet,
                             const std::function<bool(int64_t, const std::vector<std::string>&)>* each,
                             const HeldRowFn* each_held, const int* max_columns) {
  // The name must match exactly, case included; of two equal names the first is read.
  auto it = std::find(impl_->names.begin(), impl_->names.end(), sheet);
  if (it == impl_->names.end()) return Fail(fmt::Sprintf("sheet %s tidak ditemukan", sheet), ErrorKind::NotFound);
  // A new handler for each read, so no row or cell state is carried over from an earlier one that
  // stopped half way.
  SheetPart part;
  part.sheet = sheet;
  part.shared = &impl_->shared;
  part.xf_codes = &impl_->xf_codes;
  part.date1904 = impl_->date1904;
  part.each = each;
  part.each_held = each_held;
  part.max_columns = max_columns;
  part.work = &impl_->work;
  // A callback that returns false ends the parse without an error text, so an early end asked for
  // by the caller is reported as success.
  return ParsePart(impl_->za, impl_->parts[static_cast<size_t>(it - impl_->names.begin())], part, impl_->work, true,
                   impl_->keep_going);
}

// Holds the whole sheet in memory. Row numbers are dropped and blank rows are never delivered, so
// a position here is not a sheet row: with rows 1 and 3 filled, row 3 is at index 1.
Result<std::vector<std::vector<std::string>>> XlsxReader::Rows(std::string_view sheet) {
  std::vector<std::vector<std::string>> rows;
  auto st = ReadSheet(sheet, [&](int64_t, const std::vector<std::string>& cells) {
    // A copy, since the parser reuses its vector for the next row.
    rows.push_back(cells);
    return true;
  });
  if (!st) return std::unexpected(st.error());
  return rows;
}

}  // namespace tarvik::utils
