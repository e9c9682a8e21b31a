#include "internal/service/report/code_lists.h"

#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::service::report {

using nlohmann::json;

Result<json> CodeLists(database::Executor& db, std::string_view schema, const std::vector<std::string>& tables) {
  json out = json::object();
  for (const auto& table : tables) {
    std::string name = database::Qualified(std::string(schema), table);
    {
      // Before the first patch run the code tables do not exist yet.
      database::ExpectFailures probe;
      if (!db.Query("SELECT 1 FROM " + name + " LIMIT 0")) continue;
    }
    auto rows = db.Query("SELECT `kode`, `deskripsi` FROM " + name + " ORDER BY `kode`");
    if (!rows) return Fail(fmt::Errorf("gagal membaca %s: %w", table, rows.error()));
    // A code a table lists once per core-banking value it stands for is one entry.
    json list = json::array();
    for (const auto& r : *rows) {
      std::string kode = text::Trim(r[0].Text()), deskripsi = text::Trim(r[1].Text());
      if (!list.empty() && list.back()["kode"] == kode) {
        if (list.back()["deskripsi"] == "") list.back()["deskripsi"] = deskripsi;
        continue;
      }
      list.push_back(json{{"kode", kode}, {"deskripsi", deskripsi}});
    }
    out[table] = std::move(list);
  }
  return out;
}

}  // namespace tarvik::service::report
