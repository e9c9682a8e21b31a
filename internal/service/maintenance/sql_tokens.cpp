#include "internal/service/maintenance/sql_tokens.h"

#include <cctype>

#include "pkg/text/text.h"

namespace tarvik::service {

namespace {

bool WordChar(char c) {
  auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
}

// A quoted run from s[i] (the opening quote); returns the index after it.
size_t Quoted(std::string_view s, size_t i, bool backslash, std::string& content) {
  const char q = s[i++];
  while (i < s.size()) {
    char c = s[i];
    if (backslash && c == '\\' && i + 1 < s.size()) {
      content += s.substr(i, 2);
      i += 2;
      continue;
    }
    if (c == q) {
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
  size_t end = s.find_first_of(std::string_view("\n\0", 2), i);
  return end == std::string_view::npos ? s.size() : end + 1;
}

}  // namespace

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
    if (word(i, "PREPARE") && name(i + 1) && word(i + 2, "FROM")) return "PREPARE ... FROM";
  }
  return {};
}

}  // namespace tarvik::service
