// The rows of an OBOX form's table, set by column name. The form's registry
// entry (form_registry.h) is the one definition of its table's columns: a
// worker sets each by name (`row.Set("debit", v)`) and the insert lists the
// entry's columns, so two values of one type can never trade places. A row
// with a name the entry lacks, or a column left unset, fails naming the column
// and the form ("kolom debit di Form OP001 tidak diisi") and is not written:
// the worker returns that failure, the job ends "error" and the report keeps
// its previous rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/service/report/job_writes.h"
#include "internal/service/report/table_row.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service::obox {

using FormRow = report::TableRow;

// The columns of a form's table as its registry entry lists them, named
// "Form <CODE>" in a row's errors. A code without an entry or without columns
// gets a shape of no column, so that every row of it fails. Built once; any
// thread may read it.
const report::RowShape& FormShape(std::string_view code);

// The insert of one form's rows into one table (the form's table, its work
// copy or a work twin of it). Read-only once made.
class FormInsert {
 public:
  // `table` is qualified and quoted; with `with_id` each row names its id first.
  FormInsert(std::string_view code, std::string table, bool with_id = false);

  FormRow Row() const { return FormRow(*shape_); }
  // The statement of `rows` rows: the column list, then a group of
  // placeholders per row.
  std::string Statement(std::size_t rows = 1) const;
  // Appends the row's values in the statement's column order (its `id` first
  // when the insert names ids); fails as TableRow::Complete, appending nothing.
  Status Bind(FormRow& row, std::vector<database::Param>& args, std::optional<int64_t> id = std::nullopt) const;
  // Writes one row. An incomplete row fails and nothing is run; a failed
  // statement is counted in `writes` under `step` (the job's end reads it).
  Status Insert(database::Executor& db, report::JobWrites& writes, std::string_view step, FormRow& row) const;
  // How many rows one statement carries: kBatchRows, fewer for a form so wide
  // that they would pass the server's 65,535 placeholders.
  std::size_t BatchRows() const;

  static constexpr std::size_t kBatchRows = 400;

 private:
  const report::RowShape* shape_;
  std::string head_, group_;
  bool with_id_;
};

// A form's rows gathered and written BatchRows() at a time, in the order added,
// so a form's rows cost a statement per batch instead of one each: the ids a
// table numbers them with follow that order. Flush writes what is left; rows
// not flushed are not written. A failed statement is counted in `writes` under
// `step`. One thread at a time; `insert`, `db` and `writes` must outlive it.
class FormBatch {
 public:
  FormBatch(const FormInsert& insert, database::Executor& db, report::JobWrites& writes, std::string step);

  // Adds the row (with `id` when the insert names ids) and writes a full batch.
  // An incomplete row fails as FormInsert::Bind and is not added.
  Status Add(FormRow& row, std::optional<int64_t> id = std::nullopt);
  void Flush();

 private:
  const FormInsert& insert_;
  database::Executor& db_;
  report::JobWrites& writes_;
  std::string step_;
  std::vector<database::Param> args_;
  std::size_t rows_ = 0;
};

}  // namespace tarvik::service::obox
