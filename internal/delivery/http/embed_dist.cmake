# Writes OUT, a C++ source that holds every file below DIR as bytes, so the web UI
# travels inside the executable. Run with: cmake -DDIR=... -DOUT=... -P embed_dist.cmake
file(GLOB_RECURSE files RELATIVE ${DIR} ${DIR}/*)
list(SORT files)
set(body "")
set(table "")
set(i 0)
foreach(f IN LISTS files)
  file(READ ${DIR}/${f} hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # A trailing 0 keeps empty files legal C++; the size excludes it.
  string(APPEND body "const unsigned char f${i}[] = {${bytes}0};\n")
  string(APPEND table "      {\"${f}\", std::string_view(reinterpret_cast<const char*>(f${i}), ${size})},\n")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE ${OUT}.tmp "// Generated from the web UI build at build time. Do not edit.
#include \"internal/delivery/http/embedded_dist.h\"

namespace tarvik::http {
namespace {
${body}}  // namespace

const std::vector<EmbeddedFile>& EmbeddedDist() {
  static const std::vector<EmbeddedFile> files = {
${table}  };
  return files;
}

}  // namespace tarvik::http
")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUT}.tmp ${OUT})
