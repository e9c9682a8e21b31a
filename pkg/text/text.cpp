/*
 * Byte-wise string helpers: trimming, case changes, replacing, and cutting or counting UTF-8 text.
 * Case work goes through LowerByte and UpperByte, which change ASCII letters alone. The UTF-8
 * functions rely on continuation bytes having the form 10xxxxxx and do not check that the text is
 * well formed.
 */
#include "pkg/text/text.h"

#include <charconv>

namespace tarvik::text {

namespace {

char LowerByte(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char UpperByte(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view Trim(const char* s) { return Trim(std::string_view(s)); }

// Copies the trimmed view, so the result does not depend on the lifetime of s.
std::string Trim(const std::string& s) { return std::string(Trim(std::string_view(s))); }

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerByte(c);
  return out;
}

std::string ToUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperByte(c);
  return out;
}

std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
  // An empty pattern matches at every position, so the loop below would not end.
  if (from.empty()) return s;
  // The search resumes behind the inserted text, so replacing "a" by "aa" ends.
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
  return s;
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerByte(a[i]) != LowerByte(b[i])) return false;
  return true;
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string_view CutToBytes(std::string_view s, size_t max) {
  if (s.size() <= max) return s;
  // s is longer than max here, so s[n] exists. Cutting "aé" (3 bytes) to 2 finds a continuation
  // byte at index 2, steps back to 1 and gives "a".
  size_t n = max;
  // Step back over continuation bytes so the cut falls before a lead byte.
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

size_t CharCount(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string_view CutToChars(std::string_view s, size_t max) {
  size_t i = 0;
  // Each turn takes one byte and the continuation bytes after it, which is one character.
  for (size_t count = 0; i < s.size() && count < max; ++count) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return s.substr(0, i);
}

int64_t PositiveOr(std::string_view s, int64_t def) {
  int64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // The number must fill the text: "12x", "+5", " 5", "0" and a value too large for int64_t all
  // give def.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || n < 1) return def;
  return n;
}

}  // namespace tarvik::text
