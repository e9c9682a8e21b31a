// printf-style formatting with the verbs the system's messages are written in:
// %s %d %v (natural form), %w (an Error's message; the result keeps it as cause),
// %f / %.Nf, %x, %q and %%. Arguments are type-checked at run time, never UB.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "pkg/errors/error.h"

namespace tarvik::fmt {

// One formatted argument in its natural forms.
struct Arg {
  enum class Type { Text, Int, Uint, Float, Bool, Err };
  Type type = Type::Text;
  std::string text;
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0;
  bool b = false;
  const Error* err = nullptr;

  Arg(std::string_view s) : type(Type::Text), text(s) {}
  Arg(const std::string& s) : type(Type::Text), text(s) {}
  Arg(const char* s) : type(Type::Text), text(s ? s : "") {}
  Arg(bool v) : type(Type::Bool), b(v) {}
  Arg(double v) : type(Type::Float), f(v) {}
  Arg(float v) : type(Type::Float), f(v) {}
  Arg(const Error& e) : type(Type::Err), text(e.Message()), err(&e) {}
  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && std::is_signed_v<T>) Arg(T v) : type(Type::Int), i(v) {}
  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && std::is_unsigned_v<T>) Arg(T v)
      : type(Type::Uint), u(v) {}
};

std::string Format(std::string_view format, const std::vector<Arg>& args);

template <class... A>
std::string Sprintf(std::string_view format, const A&... args) {
  return Format(format, std::vector<Arg>{Arg(args)...});
}

// Errorf builds an Error; when the format holds %w the matching Error becomes the cause.
Error ErrorfV(std::string_view format, const std::vector<Arg>& args);

template <class... A>
Error Errorf(std::string_view format, const A&... args) {
  return ErrorfV(format, std::vector<Arg>{Arg(args)...});
}

// Shortest decimal text that reads back as the same double (for %v).
std::string FormatDouble(double v);

}  // namespace tarvik::fmt
