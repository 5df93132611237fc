#include "kelvo/db/backup_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "kelvo/core/text.hpp"
#include "kelvo/db/helpers.hpp"
#include "kelvo/db/month_totals.hpp"
#include "kelvo/db/schema.hpp"
#include "kelvo/db/sqlite.hpp"

namespace kelvo::db {

namespace table_checks {

// SQLite's type affinity of a declared type (its "determination of column
// affinity" rules, in their order).
enum class Affinity { integer, text, blob, real, numeric };

// The order of the tests decides the result, because a type name can match several of them.
// "FLOATING POINT" ends in "POINT", so it contains "INT" and is integer although it also contains
// "FLOA". Moving the REAL test up would make this disagree with what SQLite does with the column.
Affinity affinity_of(std::string_view declared) {
  const std::string type = core::upper(declared);
  if (type.find("INT") != std::string::npos)
    return Affinity::integer;
  if (type.find("CHAR") != std::string::npos || type.find("CLOB") != std::string::npos ||
      type.find("TEXT") != std::string::npos)
    return Affinity::text;
  // A column declared without a type has an empty string here and gets blob affinity, as in
  // SQLite; it must not fall through to numeric.
  if (type.find("BLOB") != std::string::npos || type.empty())
    return Affinity::blob;
  if (type.find("REAL") != std::string::npos || type.find("FLOA") != std::string::npos ||
      type.find("DOUB") != std::string::npos)
    return Affinity::real;
  // Whatever matched nothing lands here, such as DATE, DATETIME, BOOLEAN or DECIMAL(10,2).
  return Affinity::numeric;
}

// Whether a column declared `declared` in a file keeps what the program
// stores in one it declares `expected` as the program reads it. A date or
// time (numeric affinity here) may be declared as text, as older files do.
bool keeps_values_of(std::string_view declared, std::string_view expected) {
  const Affinity file = affinity_of(declared);
  const Affinity ours = affinity_of(expected);
  // The exception runs one way only. A file's TEXT passes where the program declares DATE, but a
  // file's DATE fails where the program declares TEXT, because numeric affinity would turn a text
  // such as "007" into the number 7.
  return file == ours || (ours == Affinity::numeric && file == Affinity::text);
}

struct Column {
  std::string name;
  std::string type;
  bool not_null = false;
  // Empty when the column has no DEFAULT clause, which differs from a default written as NULL.
  std::optional<std::string> default_value;
  // Place in the primary key, counted from 1, or 0 for a column outside it.
  int pk = 0;
  // 0 for an ordinary column; SQLite gives other numbers to generated columns and to the hidden
  // ones of virtual tables.
  int hidden = 0;
};

// Uses `table_xinfo` because `table_info` leaves generated and hidden columns out, and those have
// to be seen to be refused. A table that does not exist gives no rows, so callers read an empty
// vector as "the file has no such table".
std::vector<Column> columns_of(Connection& connection, const std::string& table) {
  std::vector<Column> columns;
  Statement stmt = connection.prepare(
      "SELECT name, type, \"notnull\", dflt_value, pk, hidden FROM pragma_table_xinfo(?) ORDER BY "
      "cid");
  stmt.bind(1, Value(table));
  while (stmt.step()) {
    columns.push_back({stmt.text(0), stmt.text(1), stmt.int64(2) != 0, stmt.optional_text(3),
                       static_cast<int>(stmt.int64(4)), static_cast<int>(stmt.int64(5))});
  }
  return columns;
}

// Matches without regard to case, as SQLite does for column names. The pointer leads into
// `columns`, so it is good only while that vector lives unchanged.
const Column* find_column(const std::vector<Column>& columns, std::string_view name) {
  for (const Column& column : columns) {
    if (core::lower(column.name) == core::lower(name))
      return &column;
  }
  return nullptr;
}

// The primary key's columns, in key order, lower-cased.
std::vector<std::string> primary_key(const std::vector<Column>& columns) {
  std::vector<std::pair<int, std::string>> keyed;
  for (const Column& column : columns) {
    if (column.pk > 0)
      keyed.emplace_back(column.pk, core::lower(column.name));
  }
  // The columns arrive in table order, not key order. For columns a, b with PRIMARY KEY (b, a) the
  // pairs are (2, a) and (1, b), and sorting them gives b, a.
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::string> names;
  for (auto& entry : keyed)
    names.push_back(std::move(entry.second));
  return names;
}

// A default SQLite keeps as a plain value: a number, a quoted text or blob,
// NULL, TRUE or FALSE, or the current date or time. Anything else is an
// expression run on every insert that leaves the column out.
bool is_plain_default(const std::string& value) {
  const std::string upper = core::upper(core::strip(value));
  static const std::set<std::string> words = {"NULL",         "TRUE",         "FALSE",
                                              "CURRENT_TIME", "CURRENT_DATE", "CURRENT_TIMESTAMP"};
  if (words.contains(upper))
    return true;
  // A quoted literal needs separate opening and closing quotes. The size tests stop a lone quote,
  // or X followed by a single quote, from counting one character as both.
  if (upper.size() >= 2 && upper.back() == '\'' &&
      (upper.front() == '\'' || (upper.starts_with("X'") && upper.size() >= 3))) {
    // One quoted literal: every quote inside it is doubled.
    const std::size_t start = upper.front() == '\'' ? 1 : 2;
    // Runs up to, but not including, the closing quote. In 'it''s' the inner pair is stepped over
    // and the value is plain; in 'a' || 'b' the quote after a is followed by a space, so the value
    // is an expression.
    for (std::size_t i = start; i + 1 < upper.size(); ++i) {
      if (upper[i] == '\'') {
        if (upper[i + 1] != '\'')
          return false;
        ++i;
      }
    }
    return true;
  }
  // What is left can only be plain as a number: one optional sign, then digits, points and an
  // exponent.
  std::size_t i = 0;
  if (i < upper.size() && (upper[i] == '-' || upper[i] == '+'))
    ++i;
  bool digits = false;
  for (; i < upper.size(); ++i) {
    const char c = upper[i];
    if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
      // A sign inside the number is accepted only straight after E. So -1.5E-3 passes, while 1-2
      // stops at its minus and counts as an expression.
      digits = true;
    } else if (c != '.' && c != 'E' && !((c == '-' || c == '+') && i > 0 && upper[i - 1] == 'E')) {
      return false;
    }
  }
  // Without at least one digit, a text such as "-" or "E" would have passed the loop as a number.
  return digits;
}

// The bare words of an SQL text, upper-cased, in order: texts, quoted
// names and comments left out.
std::vector<std::string> bare_words(std::string_view sql) {
  // For CREATE TABLE "check" (a TEXT DEFAULT 'check') this gives CREATE, TABLE, A, TEXT, DEFAULT.
  // Neither quoted "check" appears, so `foreign_clause` does not take a name or a text for a
  // keyword.
  std::vector<std::string> words;
  std::size_t i = 0;
  // Starts on the opening quote and leaves `i` just past the closing one, or at the end of the
  // text if it is never closed, so the outer loop always moves on.
  const auto skip_quoted = [&](char close) {
    for (++i; i < sql.size(); ++i) {
      if (sql[i] == close) {
        // A doubled quote stands for one quote inside the name or text and does not end it.
        // Bracketed names have no such escape, so the first ] closes them.
        if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
          ++i;
          continue;
        }
        ++i;
        return;
      }
    }
  };
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '`') {
      skip_quoted(c);
    } else if (c == '[') {
      skip_quoted(']');
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      // A comment that is not ended runs to the end of the text, for both comment forms; `npos`
      // must be caught before adding to it.
      const std::size_t end = sql.find('\n', i);
      i = end == std::string_view::npos ? sql.size() : end + 1;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const std::size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
    } else if (std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_') {
      const std::size_t start = i;
      while (i < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[i])) != 0 ||
                                sql[i] == '_' || sql[i] == '$'))
        ++i;
      words.push_back(core::upper(sql.substr(start, i - start)));
    } else {
      ++i;
    }
  }
  return words;
}

// A clause of a table's text that the program never writes, or nothing.
std::optional<std::string> foreign_clause(std::string_view sql) {
  const std::vector<std::string> words = bare_words(sql);
  static const std::set<std::string> builtin_collations = {"BINARY", "NOCASE", "RTRIM"};
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "CHECK")
      return "CHECK";
    if (words[i] == "CONFLICT")
      return "ON CONFLICT";
    // Only the second word counts, as in CREATE VIRTUAL TABLE. Further on, VIRTUAL can belong to a
    // generated column, which `one_table_fault` reports from the column's `hidden` number instead.
    if (words[i] == "VIRTUAL" && i == 1)
      return "VIRTUAL";
    // A COLLATE with no bare word after it is reported too; the bounds test comes first so that
    // `words[i + 1]` is never read past the end.
    if (words[i] == "COLLATE" &&
        (i + 1 >= words.size() || !builtin_collations.contains(words[i + 1]))) {
      return "COLLATE";
    }
  }
  return std::nullopt;
}

// Comparable as a whole so that it can be kept in a set. The reader lower-cases names and
// upper-cases actions, so spelling alone does not make two keys differ.
struct ForeignKey {
  std::string from;
  std::string parent;
  std::string to;
  std::string on_update;
  std::string on_delete;
  auto operator<=>(const ForeignKey&) const = default;
};

// SQLite lists a key over several columns as one row per column, and each becomes an entry of its
// own. The parent column is null when the clause names only the parent table; it is kept as an
// empty text, which differs from naming the column outright.
std::set<ForeignKey> foreign_keys_of(Connection& connection, const std::string& table) {
  std::set<ForeignKey> keys;
  Statement stmt = connection.prepare(
      "SELECT \"from\", \"table\", \"to\", on_update, on_delete FROM pragma_foreign_key_list(?)");
  stmt.bind(1, Value(table));
  while (stmt.step()) {
    keys.insert({core::lower(stmt.text(0)), core::lower(stmt.text(1)),
                 core::lower(stmt.optional_text(2).value_or("")), core::upper(stmt.text(3)),
                 core::upper(stmt.text(4))});
  }
  return keys;
}

struct TableKind {
  std::string type;
  bool without_rowid = false;
  bool strict = false;
};

// Limited to the main schema, so temporary or attached tables of the same name do not answer. No
// row means the table is missing.
std::optional<TableKind> kind_of(Connection& connection, const std::string& table) {
  Statement stmt = connection.prepare(
      "SELECT type, wr, strict FROM pragma_table_list WHERE schema = 'main' AND "
      "name = ?");
  stmt.bind(1, Value(table));
  if (!stmt.step())
    return std::nullopt;
  return TableKind{stmt.text(0), stmt.int64(1) != 0, stmt.int64(2) != 0};
}

// What an index does, without its name, so that two indexes can be compared whatever they are
// called. Equality covers every field, and `where` is compared as text: "b > 0" and "b>0" count as
// different conditions.
struct IndexShape {
  std::string table;
  bool unique = false;
  bool partial = false;
  // The text after "WHERE" of a partial index.
  std::string where;
  std::vector<std::string> columns;
  // An expression, a descending column or a collation other than BINARY.
  bool unusual = false;
  bool operator==(const IndexShape&) const = default;
};

// Searches an upper-cased copy but cuts from the original, which keeps the case of quoted values
// and relies on both having the same length. The 7 is the length of " WHERE ": "CREATE INDEX i ON
// t (a) WHERE b > 0" gives "b > 0".
std::string where_clause(const std::string& sql) {
  const std::string upper = core::upper(sql);
  const std::size_t at = upper.rfind(" WHERE ");
  return at == std::string::npos ? std::string() : std::string(core::strip(sql.substr(at + 7)));
}

// Gathers the shape from three sources: sqlite_master for the table and text, the index list for
// the flags, and the index's own columns. Returns nothing if no index has this name.
std::optional<IndexShape> index_shape(Connection& connection, const std::string& index) {
  IndexShape shape;
  {
    Statement stmt = connection.prepare(
        "SELECT tbl_name, sql FROM sqlite_master WHERE type = 'index' AND name = ?");
    stmt.bind(1, Value(index));
    if (!stmt.step())
      return std::nullopt;
    shape.table = core::lower(stmt.text(0));
    // Null for the index SQLite makes for a UNIQUE or PRIMARY KEY constraint, which has no CREATE
    // INDEX text.
    const std::optional<std::string> sql = stmt.optional_text(1);
    if (sql)
      shape.where = where_clause(*sql);
  }
  {
    Statement stmt =
        connection.prepare("SELECT \"unique\", partial FROM pragma_index_list(?) WHERE name = ?");
    stmt.bind(1, Value(shape.table));
    stmt.bind(2, Value(index));
    if (stmt.step()) {
      shape.unique = stmt.int64(0) != 0;
      shape.partial = stmt.int64(1) != 0;
    }
  }
  // SQLite's own flag decides whether there is a condition; " WHERE " may also turn up in the text
  // of a full index, for example inside a quoted name.
  if (!shape.partial)
    shape.where.clear();
  // `key = 1` leaves out the columns SQLite appends to reach the row, such as the row id, which
  // are not part of what was declared.
  Statement stmt = connection.prepare(
      "SELECT cid, name, \"desc\", coll FROM pragma_index_xinfo(?) WHERE key = 1 ORDER BY seqno");
  stmt.bind(1, Value(index));
  while (stmt.step()) {
    // A negative cid marks an expression or the row id rather than a named column. An expression
    // has no name, so it goes into `columns` as an empty text.
    if (stmt.int64(0) < 0 || stmt.int64(2) != 0 || core::upper(stmt.text(3)) != "BINARY")
      shape.unusual = true;
    shape.columns.push_back(core::lower(stmt.optional_text(1).value_or("")));
  }
  return shape;
}

// The column lists of every unique index the program makes on `table`.
std::set<std::vector<std::string>> unique_column_lists(Connection& reference,
                                                       const std::string& table) {
  // Partial indexes are left out because they keep only some rows unique, which does not match a
  // UNIQUE constraint over the whole table. Indexes behind the program's own constraints and keys
  // are included.
  std::set<std::vector<std::string>> lists;
  std::vector<std::string> names;
  {
    Statement stmt = reference.prepare(
        "SELECT name FROM pragma_index_list(?) WHERE \"unique\" = 1 AND partial = 0");
    stmt.bind(1, Value(table));
    while (stmt.step())
      names.push_back(stmt.text(0));
  }
  for (const std::string& name : names) {
    if (const auto shape = index_shape(reference, name))
      lists.insert(shape->columns);
  }
  return lists;
}

CatalogWords clause_fault(const std::string& table, std::string clause) {
  return {"db.file.table_clause", {{"table", table}, {"clause", std::move(clause)}}};
}

// Stops at the first fault, going from the kind of table to its clauses, columns, key, unique
// constraints and foreign keys. Tests guarded by `in_place` concern what happens on a write; the
// others apply to copied tables as well, since they affect how rows are read or matched.
std::optional<CatalogWords> one_table_fault(Connection& file, Connection& reference,
                                            const std::string& table, bool complete,
                                            DefinitionUse use) {
  // Whether the file's own definitions act on what is written: otherwise
  // only what keeps the rows from being read as this build's matters.
  const bool in_place = use == DefinitionUse::in_place;
  const std::optional<TableKind> kind = kind_of(file, table);
  if (!kind)
    return std::nullopt;  // missing: the inspection names it
  if (kind->type != "table")
    return clause_fault(table, core::upper(kind->type) + " TABLE");
  if (in_place && kind->without_rowid)
    return clause_fault(table, "WITHOUT ROWID");
  if (in_place && kind->strict)
    return clause_fault(table, "STRICT");
  const std::optional<Value> sql = file.scalar(
      "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?", {Value(table)});
  if (in_place && sql && sql->is_text()) {
    if (auto clause = foreign_clause(sql->as_text()))
      return clause_fault(table, *clause);
  }

  const std::vector<Column> ours = columns_of(reference, table);
  const std::vector<Column> theirs = columns_of(file, table);
  for (const Column& column : theirs) {
    if (column.hidden != 0) {
      return CatalogWords{"db.file.table_column_generated",
                          {{"table", table}, {"column", column.name}}};
    }
    // Tested before the column is looked up, so it covers the file's extra columns as well as the
    // program's: either may be left out of an insert and have its default evaluated.
    if (in_place && column.default_value && !is_plain_default(*column.default_value))
      return clause_fault(table, fmt::format("DEFAULT ({})", *column.default_value));
    const Column* expected = find_column(ours, column.name);
    if (expected == nullptr) {
      // The program's inserts do not name a column it does not know, so NOT NULL without a default
      // would make them fail. An extra column that may be null, or that has a plain default, is
      // harmless and passes.
      if (in_place && column.not_null && !column.default_value) {
        return CatalogWords{"db.file.table_column_extra",
                            {{"table", table}, {"column", column.name}}};
      }
      continue;
    }
    if (!keeps_values_of(column.type, expected->type)) {
      return CatalogWords{"db.file.table_column_type",
                          {{"table", table},
                           {"column", column.name},
                           {"declared", column.type.empty() ? std::string("(none)") : column.type},
                           {"expected", expected->type}}};
    }
    // The program may store null here and the file would refuse it. The opposite case, a file that
    // is looser than this build, passes and is picked up by `columns_left_empty`.
    if (in_place && column.not_null && !expected->not_null)
      return clause_fault(table, fmt::format("NOT NULL ({})", column.name));
  }
  if (complete) {
    for (const Column& column : ours) {
      // Columns for which `added_by_setup` answers true may be absent even from a complete file.
      if (find_column(theirs, column.name) == nullptr && !added_by_setup(table, column.name)) {
        return CatalogWords{"db.file.table_column_missing",
                            {{"table", table}, {"column", column.name}}};
      }
    }
  }

  // The key: the same columns, and a row id where the program's key is one
  // (an INTEGER PRIMARY KEY; another spelling gets an index of its own).
  const std::vector<std::string> our_key = primary_key(ours);
  const std::vector<std::string> their_key = primary_key(theirs);
  // In a file that is not complete, a table without any key passes this test, but a key that is
  // there must match. Order counts: (a, b) is not (b, a).
  if ((complete || !their_key.empty()) && their_key != our_key)
    return clause_fault(table, fmt::format("PRIMARY KEY ({})", fmt::join(their_key, ", ")));
  // Counts the indexes SQLite made for a given origin. COUNT(*) yields a row even when nothing
  // matches, so the result can be dereferenced directly.
  const auto origin_count = [](Connection& c, const std::string& t, const char* origin) {
    return c
        .scalar("SELECT COUNT(*) FROM pragma_index_list(?) WHERE origin = ?",
                {Value(t), Value(origin)})
        ->as_int();
  };
  // Catches what names and affinity cannot. INT PRIMARY KEY and INTEGER PRIMARY KEY both have
  // integer affinity, but the first has an index of its own (count 1) while the second is the row
  // id itself (count 0).
  if (origin_count(file, table, "pk") != origin_count(reference, table, "pk"))
    return clause_fault(table, fmt::format("PRIMARY KEY ({})", fmt::join(their_key, ", ")));

  // Unique constraints of the table's text: only those the program keeps
  // by an index of its own.
  const std::set<std::vector<std::string>> unique_lists = unique_column_lists(reference, table);
  std::vector<std::string> constraint_indexes;
  {
    Statement stmt = file.prepare("SELECT name FROM pragma_index_list(?) WHERE origin = 'u'");
    stmt.bind(1, Value(table));
    while (stmt.step())
      constraint_indexes.push_back(stmt.text(0));
  }
  // Unique constraints and foreign keys only act on writes, so a table that is merely read is done
  // here.
  if (!in_place)
    return std::nullopt;
  for (const std::string& name : constraint_indexes) {
    const std::optional<IndexShape> shape = index_shape(file, name);
    // The column lists must agree in order as well as in content.
    if (shape && !unique_lists.contains(shape->columns))
      return clause_fault(table, fmt::format("UNIQUE ({})", fmt::join(shape->columns, ", ")));
  }

  const std::set<ForeignKey> our_keys = foreign_keys_of(reference, table);
  const std::set<ForeignKey> their_keys = foreign_keys_of(file, table);
  for (const ForeignKey& key : their_keys) {
    if (!our_keys.contains(key)) {
      return clause_fault(
          table, fmt::format("FOREIGN KEY ({}) REFERENCES {} ({}) ON UPDATE {} ON DELETE {}",
                             key.from, key.parent, key.to, key.on_update, key.on_delete));
    }
  }
  // A foreign key of the program's that the table lacks (an older file's
  // tables keep the clauses they were made with) is no fault: the file is
  // rebuilt with the program's own, or opened as its upgrade left it.
  return std::nullopt;
}

// The program's tables, in name order.
std::vector<std::string> program_tables() {
  // The two iterators come from separate calls, so `EXPECTED_TABLES()` has to return the same
  // container each time, not a fresh copy.
  return {EXPECTED_TABLES().begin(), EXPECTED_TABLES().end()};
}

}  // namespace table_checks

std::optional<CatalogWords> table_definition_fault(Connection& file, Connection& reference,
                                                   bool complete, DefinitionUse use) {
  for (const std::string& table : table_checks::program_tables()) {
    if (auto fault = table_checks::one_table_fault(file, reference, table, complete, use))
      return fault;
  }
  return std::nullopt;
}

// Builds one query per table, with a sum for each column that this build gives integer affinity
// and the file also has. Declared types cannot settle this, since SQLite lets an integer column
// hold a text it cannot convert.
std::optional<CatalogWords> value_type_fault(Connection& file, Connection& reference) {
  for (const std::string& table : table_checks::program_tables()) {
    const std::vector<table_checks::Column> theirs = table_checks::columns_of(file, table);
    if (theirs.empty())
      continue;
    const std::vector<table_checks::Column> ours = table_checks::columns_of(reference, table);
    // Points into `ours`, which must stay unchanged until the faults below have been read.
    std::vector<const table_checks::Column*> checked;
    for (const table_checks::Column& column : ours) {
      if (table_checks::affinity_of(column.type) == table_checks::Affinity::integer &&
          table_checks::find_column(theirs, column.name) != nullptr) {
        checked.push_back(&column);
      }
    }
    if (checked.empty())
      continue;
    // One pass over the table counts every column's odd values.
    std::string sums;
    for (const table_checks::Column* column : checked) {
      const std::string name = quote_identifier(column->name);
      sums += sums.empty() ? "" : ", ";
      // Each comparison is 0 or 1, so the sum counts the odd values. For 1, 'x' and NULL the
      // result is 2 in a NOT NULL column and 1 in one that allows null. An empty table would sum
      // to null, hence COALESCE.
      sums += column->not_null
                  ? fmt::format("COALESCE(SUM(typeof({}) <> 'integer'), 0)", name)
                  : fmt::format("COALESCE(SUM(typeof({}) NOT IN ('integer', 'null')), 0)", name);
    }
    // From the table itself: an index may not hold what the table holds.
    Statement stmt =
        file.prepare(fmt::format("SELECT {} FROM {} NOT INDEXED", sums, quote_identifier(table)));
    if (!stmt.step())
      continue;
    // Result columns follow the order of `checked`, so one index serves both.
    for (std::size_t i = 0; i < checked.size(); ++i) {
      const std::int64_t odd = stmt.int64(static_cast<int>(i));
      if (odd > 0) {
        return CatalogWords{"db.file.not_integers",
                            {{"table", table}, {"column", checked[i]->name}, {"count", odd}}};
      }
    }
  }
  return std::nullopt;
}

namespace {

// The shape of an index as `spec` makes it.
table_checks::IndexShape shape_of(const SchemaIndexSpec& spec) {
  // `unusual` stays false, so an index with an expression, a descending column or another
  // collation never equals a shape built here.
  table_checks::IndexShape shape;
  shape.table = core::lower(spec.table);
  shape.unique = spec.unique;
  shape.partial = spec.where.has_value();
  shape.where = std::string(spec.where.value_or(""));
  for (const std::string_view column : spec.columns)
    shape.columns.push_back(core::lower(column));
  return shape;
}

}  // namespace

// Judges each index by its name first and by its shape only if the name is unknown. All names are
// lower-cased before they are looked up.
std::optional<CatalogWords> index_definition_fault(Connection& file, Connection& reference) {
  using table_checks::IndexShape;
  // What the program makes: this build's indexes (by name), and those that
  // earlier versions and builds made, which their files keep.
  std::map<std::string, IndexShape> ours;
  {
    std::vector<std::string> names;
    Statement stmt = reference.prepare(
        "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL");
    while (stmt.step())
      names.push_back(stmt.text(0));
    for (const std::string& name : names) {
      if (auto shape = table_checks::index_shape(reference, name))
        ours.emplace(core::lower(name), std::move(*shape));
    }
  }
  // Holds pointers into the list that `EARLIER_INDEXES()` returns, which must therefore outlive
  // this function's use of them.
  std::map<std::string, const EarlierIndex*> earlier;
  std::vector<IndexShape> shapes;
  for (const auto& [name, shape] : ours)
    shapes.push_back(shape);
  for (const EarlierIndex& index : EARLIER_INDEXES()) {
    earlier.emplace(core::lower(index.spec.name), &index);
    // An entry with `any_definition` is recognised by name and table alone, so its shape must not
    // excuse an index with some other name.
    if (!index.any_definition)
      shapes.push_back(shape_of(index.spec));
  }
  std::set<std::string> tables(EXPECTED_TABLES().begin(), EXPECTED_TABLES().end());
  tables.insert(std::string(LEDGER_TOTALS_TABLE));

  std::vector<std::pair<std::string, std::string>> indexes;
  {
    // (A constraint's own index, which has no text, is the table's, checked
    // with its definition.)
    Statement stmt = file.prepare(
        "SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
        "ORDER BY name");
    while (stmt.step())
      indexes.emplace_back(stmt.text(0), core::lower(stmt.text(1)));
  }
  for (const auto& [name, table] : indexes) {
    // Indexes on tables that are the file's own are ignored. `table` is lower-cased, so the names
    // in `tables` have to be lower case to match.
    if (!tables.contains(table))
      continue;
    const std::optional<IndexShape> shape = table_checks::index_shape(file, name);
    if (!shape)
      continue;
    const std::string key = core::lower(name);
    const auto own = ours.find(key);
    const auto old = earlier.find(key);
    bool known = false;
    // A name this build uses takes precedence: the index must then match this build's definition,
    // even if an earlier version used the same name for a different one.
    if (own != ours.end()) {
      known = *shape == own->second;
    } else if (old != earlier.end()) {
      known = old->second->any_definition ? shape->table == core::lower(old->second->spec.table)
                                          : *shape == shape_of(old->second->spec);
    } else {
      // Under a name of its own but made as one of the program's (a name
      // an earlier version gave it): the same b-tree, kept the same way.
      known = std::find(shapes.begin(), shapes.end(), *shape) != shapes.end();
    }
    if (known)
      continue;
    // A familiar name with another definition and an unfamiliar index get different messages.
    if (own != ours.end() || old != earlier.end())
      return CatalogWords{"db.file.table_index_other", {{"table", table}, {"index", name}}};
    return CatalogWords{"db.file.table_index_foreign", {{"table", table}, {"index", name}}};
  }
  return std::nullopt;
}

// Does not first look whether the tables exist, unlike the checks around it, and SQLite cannot
// prepare a query on a missing table. The file must therefore already have both.
std::optional<CatalogWords> long_text_fault(Connection& file) {
  static constexpr std::pair<std::string_view, std::string_view> TEXTS[] = {
      {"transactions", "description"},
      {"transactions", "note"},
      {"recurring_transactions", "description"},
      {"recurring_transactions", "note"}};
  for (const auto& [table, column] : TEXTS) {
    const std::string t = quote_identifier(table);
    const std::string c = quote_identifier(column);
    // Counted as a write counts them (as a workbook cell holds them); only
    // texts long enough that they might not fit are read.
    Statement stmt = file.prepare(fmt::format(
        "SELECT id, CAST({} AS TEXT) FROM {} NOT INDEXED WHERE length(CAST({} AS TEXT)) > {}", c, t,
        c, ALWAYS_FITS_A_CELL));
    std::int64_t count = 0;
    std::optional<std::int64_t> first;
    while (stmt.step()) {
      // The query's limit is only a coarse filter by SQLite's character count; this is the actual
      // test, and a text may pass it after being selected.
      if (core::cell_length(stmt.text(1)) <= MAX_TEXT_CHARACTERS)
        continue;
      ++count;
      const std::int64_t id = stmt.int64(0);
      // The query has no set order, so the lowest id is tracked by hand. It is set whenever
      // `count` is above 0, which makes reading it below sound.
      first = first ? std::min(*first, id) : id;
    }
    if (count > 0) {
      return CatalogWords{"db.file.text_too_long",
                          {{"table", std::string(table)},
                           {"column", std::string(column)},
                           {"count", count},
                           {"id", *first}}};
    }
  }
  return std::nullopt;
}

// Takes each unique index of `reference`, partial ones included, and looks in the file for two
// rows that it would not hold together.
std::optional<CatalogWords> uniqueness_fault(Connection& file, Connection& reference) {
  for (const std::string& table : table_checks::program_tables()) {
    const std::vector<table_checks::Column> theirs = table_checks::columns_of(file, table);
    if (theirs.empty())
      continue;
    std::vector<std::string> names;
    {
      Statement stmt =
          reference.prepare("SELECT name FROM pragma_index_list(?) WHERE \"unique\" = 1");
      stmt.bind(1, Value(table));
      while (stmt.step())
        names.push_back(stmt.text(0));
    }
    for (const std::string& name : names) {
      const std::optional<table_checks::IndexShape> shape =
          table_checks::index_shape(reference, name);
      if (!shape || shape->columns.empty())
        continue;
      // Every column must be there for the rows to be compared; a missing
      // one is named by the definition check.
      std::string columns;
      std::string present;
      bool all_there = true;
      for (const std::string& column : shape->columns) {
        // An expression column has an empty name, which is not found among the file's columns, so
        // such an index is skipped as well.
        all_there = all_there && table_checks::find_column(theirs, column) != nullptr;
        columns += columns.empty() ? "" : ", ";
        // Without this, a column declared NOCASE in the file would group 'Ab' with 'ab' and report
        // a repeat that the program's index allows.
        columns += quote_identifier(column) + " COLLATE BINARY";
        // A unique index treats nulls as different from each other, while GROUP BY puts them
        // together; rows with a null in any indexed column are left out so that they do not count
        // as repeats.
        present += fmt::format(" AND {} IS NOT NULL", quote_identifier(column));
      }
      if (!all_there)
        continue;
      // Compared as this build's index compares them, read from the table
      // itself (the file's own index may be on other columns, another
      // collation, or not hold what the table holds).
      const std::string where = shape->partial ? " AND (" + shape->where + ")" : "";
      const std::string sql = fmt::format(
          "SELECT 1 FROM {} NOT INDEXED WHERE 1{}{} GROUP BY {} HAVING COUNT(*) > 1 LIMIT 1",
          quote_identifier(table), present, where, columns);
      // The `WHERE 1` lets each added part start with AND. A row comes back only if some group has
      // two rows or more, and one such group is enough.
      if (file.scalar(sql)) {
        return CatalogWords{
            "db.file.not_unique",
            {{"table", table}, {"columns", fmt::format("{}", fmt::join(shape->columns, ", "))}}};
      }
    }
  }
  return std::nullopt;
}

// With this build's columns id, date, note and a file's note, ID, tag, `columns` becomes id, note
// and `left_out` becomes tag. Names in the first list have this build's spelling, those in the
// second the file's. A table the file lacks gets no entry.
std::vector<TableRows> rows_to_copy(Connection& file, Connection& reference) {
  std::vector<TableRows> out;
  for (const std::string& table : table_checks::program_tables()) {
    const std::vector<table_checks::Column> theirs = table_checks::columns_of(file, table);
    if (theirs.empty())
      continue;
    TableRows rows{table, {}, {}};
    for (const table_checks::Column& column : table_checks::columns_of(reference, table)) {
      if (table_checks::find_column(theirs, column.name) != nullptr)
        rows.columns.push_back(column.name);
    }
    for (const table_checks::Column& column : theirs) {
      // The columns searched are a temporary that ends with this expression, so the pointer may be
      // compared with null but not kept.
      if (table_checks::find_column(table_checks::columns_of(reference, table), column.name) ==
          nullptr)
        rows.left_out.push_back(column.name);
    }
    out.push_back(std::move(rows));
  }
  return out;
}

// Reports only columns where a null is really present; a looser declaration alone is not enough.
std::set<TableColumn> columns_left_empty(Connection& file, Connection& reference) {
  std::set<TableColumn> empty;
  for (const std::string& table : table_checks::program_tables()) {
    const std::vector<table_checks::Column> theirs = table_checks::columns_of(file, table);
    for (const table_checks::Column& column : table_checks::columns_of(reference, table)) {
      const table_checks::Column* found = table_checks::find_column(theirs, column.name);
      // A column the file lacks is not reported here, and one the file itself declares NOT NULL
      // needs no search.
      if (!column.not_null || found == nullptr || found->not_null)
        continue;
      if (file.scalar(fmt::format("SELECT 1 FROM {} NOT INDEXED WHERE {} IS NULL LIMIT 1",
                                  quote_identifier(table), quote_identifier(column.name)))) {
        empty.emplace(table, column.name);
      }
    }
  }
  return empty;
}

}  // namespace kelvo::db
