/*
 * Renders the layout maps of pkg/tablemap as one TypeScript module held in a string. Render puts
 * down the header and the Layout interface, then Map appends one exported constant per map, in the
 * map's own iteration order.
 */
#include "tools/weblayouts/web_layouts.h"

#include <cctype>

#include "pkg/tablemap/tablemap.h"

namespace tarvik::weblayouts {
namespace {

// Decides whether a key can stand bare in an object literal: D01 can, while 01 and the empty key
// cannot and go through Quoted.
bool Identifier(const std::string& s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  // The unsigned char matters: std::isalnum is undefined for negative values.
  for (unsigned char c : s)
    if (!std::isalnum(c) && c != '_' && c != '$') return false;
  return true;
}

// Layout names are letters, digits and underscores; anything else is escaped.
std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

void Map(std::string& out, const char* name, const tablemap::TableDefMap& defs) {
  out += "export const ";
  out += name;
  out += ": Record<string, Layout> = {\n";
  for (const auto& [key, def] : defs) {
    out += "  " + (Identifier(key) ? key : Quoted(key)) + ": { table: " + Quoted(def.Table) + ", columns: [";
    // The separator precedes every column but the first, so a and b give ['a', 'b'].
    for (size_t i = 0; i < def.Columns.size(); ++i) out += (i ? ", " : "") + Quoted(def.Columns[i].Name);
    out += "] },\n";
  }
  out += "};\n";
}

}  // namespace

std::string Render() {
  std::string out =
      "// The regulator text files' field order per table, as the server writes them; a\n"
      "// loaded text file's fields are read back in this order. Written by the build from\n"
      "// pkg/tablemap (tools/weblayouts): change the layouts there, never here.\n"
      "export interface Layout {\n"
      "  table: string;\n"
      "  columns: string[];\n"
      "}\n\n";
  Map(out, "SLIK_LAYOUTS", tablemap::SlikTableDefs());
  out += "\n";
  Map(out, "SCV_LAYOUTS", tablemap::ScvTableDefs());
  out += "\n";
  Map(out, "LTBPR_LAYOUTS", tablemap::LtbprTableDefs());
  return out;
}

}  // namespace tarvik::weblayouts
