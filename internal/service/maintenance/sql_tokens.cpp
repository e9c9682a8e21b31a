/*
 * Splits SQL text into tokens and looks for what the console refuses. TokenizeSql walks the text
 * from left to right, and its helpers for quoted runs and line comments take an index and return
 * the one to go on from. RefusedText works on the raw bytes, while RefusedConstruct compares
 * neighbouring tokens from TokenizeSql. Both return a text naming what they found, or an empty
 * one. No state is kept between calls.
 */
#include "internal/service/maintenance/sql_tokens.h"

#include <cctype>
#include <cstdint>

#include "pkg/text/text.h"

namespace tarvik::service {

namespace {

// Bytes from 0x80 up count as word characters, so a name with UTF-8 letters stays one token. The
// cast matters because isalnum is undefined for a negative char.
bool WordChar(char c) {
  auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
}

// A quoted run from s[i] (the opening quote); returns the index after it.
size_t Quoted(std::string_view s, size_t i, bool backslash, std::string& content) {
  const char q = s[i++];
  while (i < s.size()) {
    char c = s[i];
    // Both characters are kept and skipped together, so the quote in \' does not end the string.
    if (backslash && c == '\\' && i + 1 < s.size()) {
      content += s.substr(i, 2);
      i += 2;
      continue;
    }
    if (c == q) {
      // A doubled quote stands for one: 'it''s' gives it's, and the run goes on.
      if (i + 1 < s.size() && s[i + 1] == q) {
        content += q;
        i += 2;
        continue;
      }
      return i + 1;
    }
    content += c;
    ++i;
  }
  return i;
}

// The server ends a line comment at a line feed or at a NUL byte.
size_t LineEnd(std::string_view s, size_t i) {
  // The explicit length 2 keeps the NUL in the search set; a plain literal would end before it.
  size_t end = s.find_first_of(std::string_view("\n\0", 2), i);
  return end == std::string_view::npos ? s.size() : end + 1;
}

std::string Hex2(unsigned char b) {
  const char* d = "0123456789ABCDEF";
  return {d[b >> 4], d[b & 0xF]};
}

// The length of the UTF-8 character at s[i] and its code point; 0 when the
// bytes there are no UTF-8 (a stray continuation, a cut or overlong form, a
// surrogate, past U+10FFFF).
size_t Utf8At(std::string_view s, size_t i, uint32_t& cp) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (n == 0 || b > 0xF4 || i + n > s.size()) return 0;
  // The mask strips the length bits from the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
  // for four.
  cp = b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // Indexed by length, the smallest code point that needs it: C0 80 decodes to 0, below 0x80, so
  // it is refused as overlong.
  const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string RefusedText(std::string_view sql) {
  // This pass knows nothing of quotes, so an opening inside a string literal is refused too. The
  // loop bound guarantees that sql[i + 2] exists.
  for (size_t i = 0; i + 2 < sql.size(); ++i) {
    if (sql[i] != '/' || sql[i + 1] != '*') continue;
    size_t end = i + 2;
    if (sql[end] == 'M' || sql[end] == 'm') ++end;
    if (end >= sql.size() || sql[end] != '!') continue;
    // The digits serve only the message, and the opening quoted there stays within twelve
    // characters.
    ++end;
    while (end < sql.size() && end - i < 12 && std::isdigit(static_cast<unsigned char>(sql[end]))) ++end;
    return "Komentar yang dijalankan server " + std::string(sql.substr(i, end - i)) + " … */";
  }
  for (size_t i = 0; i < sql.size();) {
    const auto b = static_cast<unsigned char>(sql[i]);
    const std::string at = " pada posisi " + std::to_string(i + 1);
    if (b < 0x80) {
      if ((b < 0x20 && b != '\t' && b != '\r' && b != '\n') || b == 0x7F) return "Karakter kontrol 0x" + Hex2(b) + at;
      ++i;
      continue;
    }
    uint32_t cp = 0;
    size_t n = Utf8At(sql, i, cp);
    if (n == 0) return "Byte 0x" + Hex2(b) + at + " (bukan teks UTF-8)";
    // U+0080 to U+009F are control characters in two-byte form; their values fit one byte, which
    // Hex2 needs.
    if (cp <= 0x9F) return "Karakter kontrol U+00" + Hex2(static_cast<unsigned char>(cp)) + at;
    i += n;
  }
  return {};
}

std::vector<SqlToken> TokenizeSql(std::string_view s) {
  std::vector<SqlToken> out;
  int executable = 0;  // open /*! */ comments
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    const char next = i + 1 < s.size() ? s[i + 1] : '\0';
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '#') {
      i = LineEnd(s, i);
    } else if (c == '-' && next == '-' && (i + 2 == s.size() || static_cast<unsigned char>(s[i + 2]) <= ' ')) {
      // Without a blank after them two dashes are operators: 5--3 gives the tokens 5, -, - and 3.
      i = LineEnd(s, i);
    } else if (c == '/' && next == '*') {
      size_t body = i + 2;
      if (body < s.size() && s[body] == '!') {
        ++body;
      } else if (body + 1 < s.size() && s[body] == 'M' && s[body + 1] == '!') {
        body += 2;
      } else {
        size_t end = s.find("*/", body);
        i = end == std::string_view::npos ? s.size() : end + 2;
        continue;
      }
      // The version number, when there is one, is not part of the SQL.
      while (body < s.size() && std::isdigit(static_cast<unsigned char>(s[body]))) ++body;
      ++executable;
      i = body;
    } else if (c == '*' && next == '/' && executable > 0) {
      --executable;
      i += 2;
    } else if (c == '\'' || c == '"') {
      SqlToken t{SqlToken::Kind::String, {}};
      i = Quoted(s, i, true, t.text);
      out.push_back(std::move(t));
    } else if (c == '`') {
      std::string name;
      i = Quoted(s, i, false, name);
      out.push_back({SqlToken::Kind::QuotedName, text::ToUpper(name)});
    } else if (WordChar(c)) {
      size_t start = i;
      while (i < s.size() && WordChar(s[i])) ++i;
      out.push_back({SqlToken::Kind::Word, text::ToUpper(s.substr(start, i - start))});
    } else {
      out.push_back({SqlToken::Kind::Other, std::string(1, c)});
      ++i;
    }
  }
  return out;
}

std::string RefusedConstruct(std::string_view sql) {
  const auto tokens = TokenizeSql(sql);
  // The lambda checks the bound itself, so looking one or two tokens ahead is fine at the end.
  // Strings and quoted names never match a keyword here.
  auto word = [&](size_t i, std::string_view w) {
    return i < tokens.size() && tokens[i].kind == SqlToken::Kind::Word && tokens[i].text == w;
  };
  auto name = [&](size_t i) {
    return i < tokens.size() &&
           (tokens[i].kind == SqlToken::Kind::Word || tokens[i].kind == SqlToken::Kind::QuotedName);
  };
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (word(i, "INTO") && (word(i + 1, "OUTFILE") || word(i + 1, "DUMPFILE"))) return "INTO " + tokens[i + 1].text;
    if (word(i, "LOAD") && (word(i + 1, "DATA") || word(i + 1, "XML"))) return "LOAD " + tokens[i + 1].text;
    // A quoted function name still calls the built-in function.
    if (name(i) && tokens[i].text == "LOAD_FILE" && i + 1 < tokens.size() && tokens[i + 1].text == "(" &&
        tokens[i + 1].kind == SqlToken::Kind::Other)
      return "LOAD_FILE";
    // A table whose files the server puts in a folder of the caller's choosing.
    if ((word(i, "DATA") || word(i, "INDEX")) && word(i + 1, "DIRECTORY")) return tokens[i].text + " DIRECTORY";
    if (word(i, "EXECUTE") && word(i + 1, "IMMEDIATE")) return "EXECUTE IMMEDIATE";
    // The statement name may be quoted or not, so PREPARE `p` FROM is caught like PREPARE p FROM.
    if (word(i, "PREPARE") && name(i + 1) && word(i + 2, "FROM")) return "PREPARE ... FROM";
  }
  return {};
}

}  // namespace tarvik::service
