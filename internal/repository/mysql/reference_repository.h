// The core-banking reference tables the web UI picks values from: perkiraan,
// nasabah and aba of the main database.
#pragma once

#include <functional>
#include <memory>

#include "internal/domain/reference.h"
#include "pkg/errors/error.h"

namespace tarvik::database {
class DBPool;
}

namespace tarvik::repository {

// Stateless besides the pool; safe for concurrent use. Each operation takes the
// main handle of that moment (failing with "database utama belum terhubung"
// without one) and streams every row of its table, in key order, to `each`
// without holding the table in memory; `each` returns false to stop early. A NULL
// in a required column fails the whole read with the column's name, as does a
// failing statement or a lost connection.
class ReferenceRepository {
 public:
  explicit ReferenceRepository(std::shared_ptr<database::DBPool> pool);

  // Ordered by kode_perk.
  Status GetPerkiraan(const std::function<bool(const domain::PerkiraanItem&)>& each);
  // One page of the customers the query names, ordered by nasabah_id.
  Status GetNasabah(const domain::NasabahQuery& q, const std::function<bool(const domain::NasabahItem&)>& each);
  // Ordered by no_rekening; no_rekening_bank is the table's own column when it
  // has one (probed at each call), else no_alternatif again.
  Status GetAba(const std::function<bool(const domain::AbaItem&)>& each);

 private:
  std::shared_ptr<database::DBPool> pool_;
};

}  // namespace tarvik::repository
