/*
 * Builds the JSON text of replies and hands it to the HTTP response, either in one piece or as a
 * stream. Values pass through Dump, which serialises them compactly and escapes markup characters;
 * Write then adds the line end and the content type. Envelopes and object members are joined by
 * hand around dumped pieces, so their order is fixed by the code. StreamOrderedList produces the
 * same kind of text in blocks while its items are still being read.
 */
#include "pkg/response/response.h"

namespace tarvik::response {

namespace {

// <, > and & are escaped so that a reply can never be read as markup; they only
// occur inside JSON strings, so a plain replacement over the text is exact.
std::string EscapeHTML(std::string s) {
  std::string out;
  // An escape turns one character into six, so the 16 spare bytes cover three escapes before the
  // string has to grow.
  out.reserve(s.size() + 16);
  for (char c : s) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

template <class J>
std::string Dump(const J& v) {
  // An indent of -1 gives one compact line. With the replace handler, invalid UTF-8 in a value
  // becomes U+FFFD; the library's default would throw in the middle of a reply.
  return EscapeHTML(v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void Write(http::Response& res, int status, std::string text) {
  text.push_back('\n');
  res.Send(status, std::move(text), "application/json");
}

}  // namespace

std::string Marshal(const nlohmann::json& value) { return Dump(value); }
std::string MarshalOrdered(const nlohmann::ordered_json& value) { return Dump(value); }

void JSON(http::Response& res, int status, const std::string& code, const std::string& message,
          const nlohmann::json& data) {
  // Keys in the envelope's own order, not the alphabetical order of json objects.
  std::string text = "{\"responseCode\":" + Dump(nlohmann::json(code)) +
                     ",\"responseMessage\":" + Dump(nlohmann::json(message)) + ",\"responseData\":" + Dump(data) + "}";
  Write(res, status, std::move(text));
}

void Failure(http::Response& res, const Error& e, const std::string& prefix) {
  if (e.Kind() == ErrorKind::Invalid)
    JSON(res, 400, "02", e.Message());
  else
    JSON(res, 500, "99", prefix + e.Message());
}

void JSONOrdered(http::Response& res, int status, const std::string& code, const std::string& message,
                 const nlohmann::ordered_json& data) {
  std::string text = "{\"responseCode\":" + Dump(nlohmann::json(code)) +
                     ",\"responseMessage\":" + Dump(nlohmann::json(message)) + ",\"responseData\":" + Dump(data) + "}";
  Write(res, status, std::move(text));
}

void WriteJSON(http::Response& res, int status, const nlohmann::json& value) { Write(res, status, Dump(value)); }
void WriteOrderedJSON(http::Response& res, int status, const nlohmann::ordered_json& value) {
  Write(res, status, Dump(value));
}

void StreamOrderedList(http::Response& res, int status, const nlohmann::ordered_json& before,
                       const std::string& list_key, std::function<bool(const ItemWriter&)> items,
                       std::function<nlohmann::ordered_json(int64_t count)> after) {
  std::string head;
  // With `before` {"a":1} and list key "rows" the head is {"a":1,"rows":[ while a null `before`
  // leaves just the bracket.
  if (!before.is_null()) {
    head = "{";
    for (auto it = before.begin(); it != before.end(); ++it)
      head += Dump(nlohmann::json(it.key())) + ":" + Dump(it.value()) + ",";
    head += Dump(nlohmann::json(list_key)) + ":";
  }
  head += "[";
  const bool object = !before.is_null();
  res.status = status;
  res.Stream("application/json", [head = std::move(head), object, items = std::move(items),
                                  after = std::move(after)](http::StreamWriter& w) {
    std::string buf = head;
    int64_t count = 0;
    bool alive = true;
    // Sent in blocks, not per row.
    auto flush = [&](size_t at_least) {
      if (buf.size() >= at_least) {
        // After one failed write `alive` stays false: nothing more is sent, and the buffer is
        // still emptied so that it cannot grow.
        alive = alive && w.Write(buf);
        buf.clear();
      }
      return alive;
    };
    bool whole = items([&](const nlohmann::ordered_json& item) {
      // The comma goes before every item but the first, so an empty list comes out as [].
      if (count++ > 0) buf.push_back(',');
      buf += Dump(item);
      return flush(64 * 1024);
    });
    if (!whole) {
      flush(0);
      w.Abort();
      return;
    }
    buf += "]";
    if (object) {
      nlohmann::ordered_json tail = after ? after(count) : nlohmann::ordered_json::object();
      for (auto it = tail.begin(); it != tail.end(); ++it)
        buf += "," + Dump(nlohmann::json(it.key())) + ":" + Dump(it.value());
      buf += "}";
    }
    buf.push_back('\n');
    flush(0);
  });
}

}  // namespace tarvik::response
