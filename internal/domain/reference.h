// Core-banking reference rows the web UI picks values from. JSON keys are the
// field names, in field order; an optional field is null when the table holds NULL.
#pragma once

#include <optional>
#include <string>

namespace tarvik::domain {

// One account of perkiraan.
struct PerkiraanItem {
  std::string kode_perk;
  std::optional<std::string> kode_induk;
  std::string nama_perk;
  std::optional<std::string> type_perk;
  std::optional<std::string> g_or_d;
};

// One customer of nasabah.
struct NasabahItem {
  std::string nasabah_id;
  std::string nama_nasabah;
  std::optional<std::string> alamat;
  std::optional<std::string> jenis_debitur;
};

// One page of nasabah: the customers whose nasabah_id starts with `search` or
// whose name holds it (every customer when empty), `limit` from `offset`.
struct NasabahQuery {
  std::string search;
  int64_t offset = 0;
  int64_t limit = 100;
};

// One inter-bank account of aba; no_rekening_bank repeats no_alternatif where the
// table has no such column.
struct AbaItem {
  std::string no_rekening;
  std::optional<std::string> nama_bank;
  std::optional<std::string> no_alternatif;
  std::optional<std::string> no_rekening_bank;
};

}  // namespace tarvik::domain
