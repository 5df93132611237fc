#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kelvo/db/records/backup.hpp"
#include "kelvo/db/schema.hpp"

namespace kelvo::db {

class Connection;

// What a restore checks of a backup's tables and rows before it takes the
// backup, against `reference`, a database holding this build's tables as
// `create_reference_schema` makes them. Each check reads only; each fault is
// the sentence that names it.

// How a file's tables are to be used.
enum class DefinitionUse {
  // As they are: opened by a start, or upgraded (a restore upgrades an
  // older file on its private copy). Whatever they do on a write counts.
  in_place,
  // Only read: their rows are copied into this build's own tables.
  copied,
};

// The first way in which one of the program's tables in `file` is not
// defined as this build defines it. Always: a column the program reads
// declared with another type affinity (a date or time column may be text);
// a generated or hidden column; a primary key other than the program's; a
// virtual table. `in_place` also: NOT NULL where the program stores
// nothing; a column of the file's own that a row without it cannot fill; a
// default that is not a plain value; a unique constraint or foreign key the
// program does not make; a CHECK or ON CONFLICT clause, a collation SQLite
// does not have built in; a table without row ids or strict. With `complete` (a current file, or an
// older one after its upgrade) also a column of the program's that the table lacks, and a primary
// key other than the program's. A foreign key of the program's that the table lacks is no fault
// (older files keep the clauses they were made with).
std::optional<CatalogWords> table_definition_fault(Connection& file, Connection& reference,
                                                   bool complete, DefinitionUse use);

// An index on one of the program's tables (or the ledger's totals) that the
// program does not make as the file has it: one of its own names defined
// otherwise, or one of the file's own (a unique index, a collation, a
// condition or an expression the program's writes and searches would meet).
// Those that earlier versions and builds made are the program's too, and
// so is one made as one of the program's under a name of its own.
std::optional<CatalogWords> index_definition_fault(Connection& file, Connection& reference);

// A column the program reads as a whole number holding anything else: a
// text, a real, a blob, or nothing where the program always stores a value.
std::optional<CatalogWords> value_type_fault(Connection& file, Connection& reference);

// The first description or note longer than MAX_TEXT_CHARACTERS, which no
// write of the program stores and no workbook cell holds.
std::optional<CatalogWords> long_text_fault(Connection& file);

// Rows repeating a value that a unique index or key of the program keeps
// unique, as that index compares them: rows that could not be written to a
// file of this build's tables. Read from the tables, never their indexes.
std::optional<CatalogWords> uniqueness_fault(Connection& file, Connection& reference);

// A program's table of `file` as a copy into this build's tables takes it:
// the columns of this build it has (in this build's order), and those of
// its own that are left out.
struct TableRows {
  std::string table;
  std::vector<std::string> columns;
  std::vector<std::string> left_out;
};
std::vector<TableRows> rows_to_copy(Connection& file, Connection& reference);

// The columns that this build declares NOT NULL but that the file declares
// without it and leaves empty in some row (as files of older layouts may).
std::set<TableColumn> columns_left_empty(Connection& file, Connection& reference);

}  // namespace kelvo::db
