#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kelvo/db/records/backup.hpp"

namespace kelvo::db {

class Connection;

// What a restore checks of a backup's tables and rows before it takes the
// backup, against `reference`, a database holding this build's tables as
// `create_reference_schema` makes them. Each check reads only; each fault is
// the sentence that names it.

// The first way in which one of the program's tables in `file` is not
// defined as this build defines it: a column the program reads declared
// with another type affinity (a date or time column may be text), or
// NOT NULL where the program stores nothing; a generated or hidden column;
// a column of the file's own that a row without it cannot fill; a default
// that is not a plain value; a primary key, unique constraint or foreign key
// the program does not make; a CHECK or ON CONFLICT clause, a collation
// SQLite does not have built in; a table without row ids, strict or
// virtual. With `complete` (after an older file's upgrade) also a column or
// foreign key of the program's that the table lacks, and a primary key
// other than the program's.
std::optional<CatalogWords> table_definition_fault(Connection& file, Connection& reference,
                                                   bool complete);

// The indexes on the program's tables in `file` to drop before anything
// writes: those named like one of the program's with another definition,
// the twins of earlier builds, and any other that could refuse or fail a
// write (unique, partial, on an expression, or with a collation or order of
// its own). Plain indexes of the file's own stay: they only cost writes.
// Every index of the program's that goes is made again by the schema step.
std::vector<std::string> indexes_to_drop(Connection& file, Connection& reference);

// A column the program reads as a whole number holding anything else: a
// text, a real, a blob, or nothing where the program always stores a value.
std::optional<CatalogWords> value_type_fault(Connection& file, Connection& reference);

// The first description or note longer than MAX_TEXT_CHARACTERS, which no
// write of the program stores and no workbook cell holds.
std::optional<CatalogWords> long_text_fault(Connection& file);

// Rows repeating a value that a unique index of the program, missing from
// the file, keeps unique: the schema step could not make it.

std::optional<CatalogWords> uniqueness_fault(Connection& file, Connection& reference);

// Rows that break the ledger's rules but that the program can show and
// mend: rows pointing at rows that do not exist (`PRAGMA
// foreign_key_check`), ledger and monthly-template amounts that are not
// positive, and types other than "income" and "expense".
std::vector<CatalogWords> ledger_rule_warnings(Connection& file);

}  // namespace kelvo::db
