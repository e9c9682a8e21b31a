// The column forms of the core-banking `slik_keuangan` (customers' financial
// statements) that the K01 builder reads. Banks keep the table in one of three
// forms: the statement list of the in-memory load (aset, kas, piutang_lancar, …,
// tgl_laporan, kode_kantor), the per-customer list (cif, kas_dan_setara_kas,
// piutang_usaha, …, laba_rugi_bersih, periode_laporan, kode_kantor), or the K01
// template's own columns (posisi_laporan_keuangan, …, kode_kantor_cabang). Each
// form maps its columns onto the K01 record (K01Columns()); a K01 column a form
// does not carry is written as 0. Pure functions apart from the probe.
#pragma once

#include <string>
#include <vector>

#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service::slik {

struct KeuanganForm {
  std::string name;                   // for log lines
  std::vector<std::string> required;  // every column the form's statement reads, nasabah_id included
  std::vector<std::string> source;    // per K01Columns() entry: the source column, "" when the form has none
};

const KeuanganForm& KeuanganLoadForm();      // aset, kas, piutang_lancar, …, tgl_laporan, kode_kantor
const KeuanganForm& KeuanganCustomerForm();  // cif, aset, kas_dan_setara_kas, …, periode_laporan, kode_kantor
const KeuanganForm& KeuanganTemplateForm();  // the K01 template's columns

// What the table offers, from one look at the catalogue.
struct KeuanganForms {
  bool table = false;                  // the table exists
  const KeuanganForm* load = nullptr;  // read once into memory: the load form, else the template form
  const KeuanganForm* per_customer =
      nullptr;  // read per customer: the per-customer form, else the template form, else the load form
};
// Fails when the catalogue cannot be read, or shows the table without columns
// (a view the server cannot open).
Result<KeuanganForms> ProbeKeuangan(database::Executor& db, const std::string& utama);

// "SELECT COALESCE(nasabah_id, '') AS nasabah_id, <the form's columns> FROM `utama`.`slik_keuangan`".
std::string KeuanganSelect(const KeuanganForm& form, const std::string& utama);
// The K01 values (K01Columns() order) of a row of KeuanganSelect; amounts as
// numbers (null 0), the statement date as YYYY-MM-DD (a six-digit YYYYMM gives
// the month's last day), the office as trimmed text.
std::vector<database::Param> KeuanganValues(const database::Row& row);

// The refusal when the table holds none of the forms; names the table.
std::string KeuanganUnknownMessage(const std::string& utama);

}  // namespace tarvik::service::slik
