// Workbooks whose parts are generated while libzip compresses them: a file of a
// few megabytes whose XML runs to hundreds, as a hostile upload is built,
// without the test ever holding the XML. Header only: link libzip.
#pragma once

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik::testsupport {

// One part: `head`, then item(0) … item(count - 1), then `tail`.
struct GeneratedPart {
  std::string name;
  std::string head;
  // Called with rising indices from 0, one piece at a time. Each opening of the source starts
  // again at 0, so the same index should give the same text.
  std::function<std::string(int64_t)> item;
  int64_t count = 0;
  std::string tail;
};

namespace bomb_detail {

// The reading position in one part, handed to libzip as the callback's user pointer. It holds one
// piece of text at a time, so memory follows the longest piece and not the size of the part. The
// part is borrowed and must outlive the stream.
struct Stream {
  const GeneratedPart* part;
  int64_t next = -1;  // -1: the head is next; count: the tail
  std::string pending;
  size_t pos = 0;
  bool done = false;
  zip_error_t error;

  // Loads the next piece and steps on; false once the tail has been given. With count 2, next runs
  // -1 (head), 0 and 1 (items), 2 (tail), and at 3 nothing is left. With count 0 the tail follows
  // the head directly.
  bool Refill() {
    pending.clear();
    pos = 0;
    if (next < 0)
      pending = part->head;
    else if (next < part->count)
      pending = part->item(next);
    else if (next == part->count)
      pending = part->tail;
    else
      return false;
    ++next;
    return true;
  }

  static zip_int64_t Callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* s = static_cast<Stream*>(user);
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        // Starting over here lets the same source be opened and read more than once.
        s->next = -1;
        s->pending.clear();
        s->pos = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        auto* out = static_cast<char*>(data);
        zip_uint64_t n = 0;
        while (n < len) {
          // An empty piece makes this step copy nothing and the loop goes on to the next piece, so
          // a count of 0 is returned for a non-empty buffer only at the end of the part.
          if (s->pos == s->pending.size() && !s->Refill()) break;
          // A piece longer than the space left is split: 10 bytes read through a 4-byte buffer go
          // out as 4, 4 and 2, the last call filling up from the next piece.
          size_t take = std::min<size_t>(len - n, s->pending.size() - s->pos);
          std::copy_n(s->pending.data() + s->pos, take, out + n);
          s->pos += take;
          n += take;
        }
        return static_cast<zip_int64_t>(n);
      }
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_STAT: {
        // No field is marked valid, so the size stays unknown to libzip until it has read the
        // data.
        zip_stat_init(static_cast<zip_stat_t*>(data));
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->error, data, len);
      case ZIP_SOURCE_FREE:
        // Nothing to release: WriteGeneratedWorkbook owns the stream and ends its error.
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
      default:
        return -1;
    }
  }
};

}  // namespace bomb_detail

// Writes the parts, deflated, into a new file at `path`; false when libzip fails.
inline bool WriteGeneratedWorkbook(const std::string& path, const std::vector<GeneratedPart>& parts) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (za == nullptr) return false;
  // libzip keeps raw pointers to these streams and reads them in zip_close, so they must live
  // until then.
  std::vector<std::unique_ptr<bomb_detail::Stream>> streams;
  for (const auto& p : parts) {
    auto s = std::make_unique<bomb_detail::Stream>();
    s->part = &p;
    zip_error_init(&s->error);
    zip_source_t* src = zip_source_function(za, &bomb_detail::Stream::Callback, s.get());
    if (src == nullptr) {
      zip_discard(za);
      return false;
    }
    zip_int64_t idx = zip_file_add(za, p.name.c_str(), src, ZIP_FL_OVERWRITE);
    if (idx < 0) {
      // The archive owns the source only once the add succeeds; before that it must be freed here.
      zip_source_free(src);
      zip_discard(za);
      return false;
    }
    zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 1);
    streams.push_back(std::move(s));
  }
  // The parts are generated and compressed in this call. A failed close leaves the archive open,
  // hence the discard.
  bool ok = zip_close(za) == 0;
  if (!ok) zip_discard(za);
  for (auto& s : streams) zip_error_fini(&s->error);
  return ok;
}

// The parts around one sheet "S": workbook, relationships and the sheet's rows.
inline std::vector<GeneratedPart> OneSheetParts(const std::string& sheet, GeneratedPart rows) {
  // clang-format off
  std::vector<GeneratedPart> parts = {
      {"[Content_Types].xml",
       R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)"},
      {"xl/workbook.xml",
       R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
       R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
       R"(<sheets><sheet name=")" + sheet + R"(" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
       R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" )"
       R"(Target="worksheets/sheet1.xml"/>)"
       R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" )"
       R"(Target="sharedStrings.xml"/></Relationships>)"},
  };
  // clang-format on
  rows.name = "xl/worksheets/sheet1.xml";
  rows.head = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" + rows.head;
  rows.tail += "</sheetData></worksheet>";
  parts.push_back(std::move(rows));
  // The relationships also name sharedStrings.xml, which is not in this list; SharedStringsOf
  // makes a part of that name for the caller to append.
  return parts;
}

// A shared-strings part of `count` strings of `length` characters each.
inline GeneratedPart SharedStringsOf(int64_t count, size_t length) {
  GeneratedPart p;
  p.name = "xl/sharedStrings.xml";
  p.head = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
  // The index in front makes every string different and adds its digits to the length: index 12
  // with length 5 gives "12xxxxx".
  p.item = [length](int64_t i) { return "<si><t>" + std::to_string(i) + std::string(length, 'x') + "</t></si>"; };
  p.count = count;
  p.tail = "</sst>";
  return p;
}

}  // namespace tarvik::testsupport
