/*
 * Expands printf-style formats over arguments whose type is known only at run time. Format cuts
 * out one verb at a time with its flags and passes it, with the next argument, to AppendVerb,
 * which leaves numeric verbs to snprintf and builds the other forms itself. ErrorfV formats the
 * message, then scans the format again to find the argument under %w. Both scans must count verbs
 * alike, or the wrong argument becomes the cause.
 */
#include "pkg/errors/format.h"

#include <charconv>
#include <cstdio>

namespace tarvik::fmt {
namespace {

std::string Natural(const Arg& a) {
  switch (a.type) {
    case Arg::Type::Text:
      return a.text;
    case Arg::Type::Int:
      return std::to_string(a.i);
    case Arg::Type::Uint:
      return std::to_string(a.u);
    case Arg::Type::Float:
      return FormatDouble(a.f);
    case Arg::Type::Bool:
      return a.b ? "true" : "false";
    case Arg::Type::Err:
      return a.text;
  }
  return {};
}

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// One verb of Format with its flags and width (`spec`, from the '%') applied to `a`.
void AppendVerb(std::string& out, const std::string& spec, char verb, const Arg& a) {
  char buf[128];
  switch (verb) {
    case 'f':
    case 'e':
    case 'g': {
      // snprintf must receive a double for these verbs, so an argument that is not a number is
      // printed as 0.
      double d = a.type == Arg::Type::Float  ? a.f
                 : a.type == Arg::Type::Int  ? static_cast<double>(a.i)
                 : a.type == Arg::Type::Uint ? static_cast<double>(a.u)
                                             : 0;
      std::snprintf(buf, sizeof buf, (spec + verb).c_str(), d);
      out += buf;
      break;
    }
    case 'd':
      if (a.type == Arg::Type::Int) {
        // The `ll` and the cast belong together: `%05d` becomes `%05lld`, matching the 64-bit
        // argument on platforms where long is shorter.
        std::snprintf(buf, sizeof buf, (spec + "lld").c_str(), static_cast<long long>(a.i));
        out += buf;
      } else if (a.type == Arg::Type::Uint) {
        std::snprintf(buf, sizeof buf, (spec + "llu").c_str(), static_cast<unsigned long long>(a.u));
        out += buf;
      } else {
        out += Natural(a);
      }
      break;
    case 'x':
      if (a.type == Arg::Type::Int || a.type == Arg::Type::Uint) {
        // A negative Int shows its two's complement: -1 gives sixteen f's.
        std::snprintf(buf, sizeof buf, (spec + "llx").c_str(),
                      static_cast<unsigned long long>(a.type == Arg::Type::Int ? a.i : a.u));
        out += buf;
      } else {
        static const char* hex = "0123456789abcdef";
        // Two digits for each byte, so "AB" gives 4142. The unsigned type keeps bytes from 0x80 up
        // from becoming negative indexes.
        for (unsigned char ch : a.text) {
          out += hex[ch >> 4];
          out += hex[ch & 15];
        }
      }
      break;
    case 'q':
      out += Quote(Natural(a));
      break;
    default: {
      std::string s = Natural(a);
      // Width for %s / %v, such as %-20s in aligned log lines.
      int width = 0;
      bool left = false;
      for (char ch : spec.substr(1)) {
        if (ch == '-')
          left = true;
        else if (ch >= '0' && ch <= '9')
          width = width * 10 + (ch - '0');
      }
      // Width counts bytes, and longer text is not cut. `%-6s` with "abc" appends three spaces;
      // `%6s` puts them in front.
      if (static_cast<int>(s.size()) < width) {
        std::string pad(width - s.size(), ' ');
        s = left ? s + pad : pad + s;
      }
      out += s;
    }
  }
}

}  // namespace

std::string FormatDouble(double v) {
  char buf[64];
  // The shortest form of a double takes at most 24 characters, as in -1.7976931348623157e+308, so
  // the buffer suffices and r.ec needs no test.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string Format(std::string_view f, const std::vector<Arg>& args) {
  std::string out;
  out.reserve(f.size() + 16 * args.size());
  size_t next = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (c != '%' || i + 1 >= f.size()) {
      out += c;
      continue;
    }
    // Flags, width and precision are kept for %f and %d; the rest is natural form.
    size_t j = i + 1;
    while (j < f.size() && std::string_view("-+ 0#.123456789").find(f[j]) != std::string_view::npos) ++j;
    // The format ended before a verb, as in `total %-5`; the rest is copied as it stands and uses
    // up no argument.
    if (j >= f.size()) {
      out.append(f.substr(i));
      break;
    }
    std::string spec(f.substr(i, j - i));
    char verb = f[j];
    i = j;
    if (verb == '%') {
      out += '%';
      continue;
    }
    // Too few arguments leave a visible mark such as `%!d(MISSING)`; surplus ones are ignored.
    if (next >= args.size()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    AppendVerb(out, spec, verb, args[next++]);
  }
  return out;
}

Error ErrorfV(std::string_view f, const std::vector<Arg>& args) {
  std::string msg = Format(f, args);
  // The argument consumed by %w is the cause.
  size_t n = 0;
  for (size_t i = 0; i + 1 < f.size(); ++i) {
    if (f[i] != '%') continue;
    size_t j = i + 1;
    while (j < f.size() && std::string_view("-+ 0#.123456789").find(f[j]) != std::string_view::npos) ++j;
    if (j >= f.size()) break;
    if (f[j] == '%') {
      i = j;
      continue;
    }
    // In `%d %w`, n is 1 at the `w`, so args[1] is the cause. It is copied here because Arg only
    // points at the caller's Error, and the new error takes over its kind. A later %w adds only
    // its text.
    if (f[j] == 'w' && n < args.size() && args[n].err != nullptr) {
      return Error(std::move(msg), *args[n].err);
    }
    ++n;
    i = j;
  }
  // Without a %w that holds an Error, the result has no cause and is of kind Internal.
  return Error(std::move(msg));
}

}  // namespace tarvik::fmt
