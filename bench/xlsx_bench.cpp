// Transaction workbooks of the generated ledger, and hostile sheet parts.
//
// - BM_ExportLedger/Csv and /Xlsx: the whole ledger written out
//   (KELVO_BENCH_LEDGER_ROWS=150000 for the 150,000-row figures).
// - BM_XlsxLedgerRoundTrip: the ledger's XLSX export imported into a fresh
//   file, every row through the ledger's create path; the rows of both files
//   are compared by an order-free digest of their exported columns. Its
//   counters give the import's peak resident memory (the process's
//   high-water mark, reset just before the import) and the time.
//   KELVO_BENCH_LEDGER_ROWS=1000000 for the million-row ledger.
// - BM_XlsxHostileSheet: sheet parts of 256 MiB of tiny elements (a few
//   hundred KB compressed) read row by row, or refused; peak memory of each.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "bench_ledger.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/db/runtime.hpp"
#include "kelvo/io/xlsx_reader.hpp"

namespace {

namespace fs = std::filesystem;
using kelvo::bench::scratch_folder;
using kelvo::db::Database;

// ------------------------------------------------------------ memory

std::int64_t status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0)
      return std::atoll(line.c_str() + std::string_view(field).size());
  }
  return -1;
}

// Gives freed memory back and starts the peak afresh from what is resident
// now, so that the peak read afterwards is that of the work in between.
void reset_peak_memory() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

double peak_mib() {
  return static_cast<double>(status_kib("VmHWM:")) / 1024.0;
}
double resident_mib() {
  return static_cast<double>(status_kib("VmRSS:")) / 1024.0;
}

// ------------------------------------------------------------ exports

// The format follows the file name.
void BM_ExportLedger(benchmark::State& state, const char* file) {
  kelvo::bench::Ledger& l = kelvo::bench::ledger();
  std::int64_t rows = 0;
  for (auto _ : state)
    rows = l.db->io.export_transactions_file(scratch_folder() / file);
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK_CAPTURE(BM_ExportLedger, Csv, "ledger.csv")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportLedger, Xlsx, "ledger.xlsx")->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------ round trip

// The exported columns of a row but its id (the ledger has no tags), as one
// 64-bit digest; the digests of all rows are summed, so order does not count.
std::uint64_t row_digest(const kelvo::db::TransactionListRecord& r) {
  std::uint64_t h = 1469598103934665603ULL;
  const auto add = [&](std::string_view text) {
    for (const char c : text) {
      h ^= static_cast<unsigned char>(c);
      h *= 1099511628211ULL;
    }
    h ^= 0xFF;
    h *= 1099511628211ULL;
  };
  add(r.date);
  add(r.type);
  add(r.amount.to_string());
  add(r.account_name.value_or(""));
  add(r.category.value_or(""));
  add(r.subcategory.value_or(""));
  add(r.payment_method);
  add(r.description.value_or(""));
  add(r.note.value_or(""));
  add(r.receipt_path.value_or(""));
  return h;
}

struct LedgerDigest {
  std::int64_t rows = 0;
  std::uint64_t sum = 0;
};

LedgerDigest digest_of(Database& db) {
  LedgerDigest d;
  d.rows = db.transaction.list_in_chunks({.limit = std::numeric_limits<std::int64_t>::max()}, 5000,
                                         [&](std::span<kelvo::db::TransactionListRecord> page) {
                                           for (const auto& r : page)
                                             d.sum += row_digest(r);
                                         });
  return d;
}

void BM_XlsxLedgerRoundTrip(benchmark::State& state) {
  const fs::path xlsx = scratch_folder() / "roundtrip.xlsx";
  LedgerDigest original;
  {
    kelvo::bench::Ledger& l = kelvo::bench::ledger();
    const auto start = std::chrono::steady_clock::now();
    l.db->io.export_transactions_file(xlsx);
    state.counters["export_s"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    original = digest_of(*l.db);
    // One connected file per process: the ledger makes way for the fresh one.
    l.db->close();
  }
  {
    int error = 0;
    zip_t* zip = zip_open(xlsx.c_str(), ZIP_RDONLY, &error);
    zip_stat_t st;
    if (zip != nullptr && zip_stat(zip, "xl/worksheets/sheet1.xml", 0, &st) == 0)
      state.counters["sheet_mib"] = static_cast<double>(st.size) / (1024.0 * 1024.0);
    if (zip != nullptr)
      zip_discard(zip);
  }
  state.counters["file_mib"] = static_cast<double>(fs::file_size(xlsx)) / (1024.0 * 1024.0);

  for (auto _ : state) {
    state.PauseTiming();
    const fs::path dir = scratch_folder() / "fresh";
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto fresh = std::make_unique<Database>(dir / "kelvo.db");
    fresh->connect();
    reset_peak_memory();
    state.counters["before_import_rss_mib"] = resident_mib();
    state.ResumeTiming();

    const auto result = fresh->io.import_transactions_file(xlsx);

    state.PauseTiming();
    state.counters["import_peak_rss_mib"] = peak_mib();
    state.counters["imported"] = static_cast<double>(result.imported);
    const LedgerDigest copy = digest_of(*fresh);
    if (result.errors != 0 || copy.rows != original.rows || copy.sum != original.sum)
      state.SkipWithError("the imported rows differ from the exported ones");
    state.counters["rows_equal"] = copy.rows == original.rows && copy.sum == original.sum ? 1 : 0;
    fresh->close();
    fresh.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_XlsxLedgerRoundTrip)->Iterations(1)->Unit(benchmark::kSecond);

// ------------------------------------------------------------ hostile parts

constexpr std::uint64_t HOSTILE_PART_BYTES = 256ULL * 1024 * 1024;

// A zip source that makes a sheet part on the fly: head, `unit` repeated
// until the part holds HOSTILE_PART_BYTES, tail. No copy of the part is ever
// held in memory, here or by the archive writer.
struct RepeatedPart {
  std::string head;
  std::string unit;
  std::string tail;
  std::uint64_t repeats = 0;
  std::uint64_t position = 0;

  std::uint64_t size() const { return head.size() + unit.size() * repeats + tail.size(); }
  char at(std::uint64_t i) const {
    if (i < head.size())
      return head[i];
    i -= head.size();
    if (i < unit.size() * repeats)
      return unit[i % unit.size()];
    return tail[i - unit.size() * repeats];
  }

  static zip_int64_t callback(void* data, void* out, zip_uint64_t length, zip_source_cmd_t cmd) {
    auto* self = static_cast<RepeatedPart*>(data);
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        self->position = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        const std::uint64_t left = self->size() - self->position;
        const std::uint64_t n = std::min<std::uint64_t>(length, left);
        char* bytes = static_cast<char*>(out);
        for (std::uint64_t i = 0; i < n; ++i)
          bytes[i] = self->at(self->position + i);
        self->position += n;
        return static_cast<zip_int64_t>(n);
      }
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(out);
        zip_stat_init(st);
        st->size = self->size();
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_FREE, -1);
      default:
        return -1;
    }
  }
};

void add_entry(zip_t* zip, const std::string& name, const std::string& content) {
  zip_source_t* source = zip_source_buffer(zip, content.data(), content.size(), 0);
  if (source == nullptr || zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
    zip_source_free(source);
    throw std::runtime_error("cannot add " + name);
  }
}

// A one-sheet workbook whose sheet part is `part`.
fs::path hostile_workbook(const std::string& name, RepeatedPart& part) {
  const fs::path path = scratch_folder() / (name + ".xlsx");
  if (fs::exists(path))
    return path;
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
  // Entries must outlive zip_close, which reads them.
  const std::string types = "<?xml version=\"1.0\"?><Types/>";
  const std::string root_rels = "<?xml version=\"1.0\"?><Relationships xmlns=\"" + pkg +
                                "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                                "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
  const std::string workbook = "<?xml version=\"1.0\"?><workbook xmlns=\"" + ns + "\" xmlns:r=\"" +
                               rel +
                               "\"><sheets><sheet name=\"Transactions\" sheetId=\"1\" "
                               "r:id=\"rId1\"/></sheets></workbook>";
  const std::string workbook_rels = "<?xml version=\"1.0\"?><Relationships xmlns=\"" + pkg +
                                    "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                                    "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                                    "</Relationships>";
  part.repeats = (HOSTILE_PART_BYTES - part.head.size() - part.tail.size()) / part.unit.size();
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (zip == nullptr)
    throw std::runtime_error("cannot create " + path.string());
  add_entry(zip, "[Content_Types].xml", types);
  add_entry(zip, "_rels/.rels", root_rels);
  add_entry(zip, "xl/workbook.xml", workbook);
  add_entry(zip, "xl/_rels/workbook.xml.rels", workbook_rels);
  zip_source_t* source = zip_source_function(zip, &RepeatedPart::callback, &part);
  if (source == nullptr || zip_file_add(zip, "xl/worksheets/sheet1.xml", source, 0) < 0)
    throw std::runtime_error("cannot add the sheet");
  if (zip_close(zip) != 0)
    throw std::runtime_error("cannot write " + path.string());
  return path;
}

struct Hostile {
  const char* name;
  std::string head;
  std::string unit;
  std::string tail;
};

const std::vector<Hostile>& hostile_parts() {
  const std::string open =
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/"
      "2006/main\"><sheetData>";
  const std::string close = "</sheetData></worksheet>";
  static const std::vector<Hostile> parts = {
      // Rows that never move forward: all of the part is read, one row kept.
      {"same_row", open, "<row r=\"1\"/>", close},
      // One row of one cell written again and again.
      {"same_cell", open + "<row r=\"1\">", "<c r=\"A1\"><v>1</v></c>", "</row>" + close},
      // Empty rows without numbers: past the last row of a sheet.
      {"rows_past_the_end", open, "<row/>", close},
      // Cells without references: past the last column.
      {"cells_past_the_end", open + "<row r=\"1\">", "<c/>", "</row>" + close},
      // Rows of one cell in the last column: each as wide as the sheet.
      {"wide_rows", open, "<row><c r=\"XFD1\"/></row>", close},
      // Elements inside elements.
      {"deep", open, "<x>", ""},
      // One cell's text.
      {"long_text", open + "<row r=\"1\"><c t=\"inlineStr\"><is><t>", "x",
       "</t></is></c></row>" + close},
      // Text between the rows, which no cell holds.
      {"stray_text", open + "<row r=\"1\"/>", " ", close},
  };
  return parts;
}

void BM_XlsxHostileSheet(benchmark::State& state) {
  const Hostile& h = hostile_parts()[static_cast<std::size_t>(state.range(0))];
  RepeatedPart part{h.head, h.unit, h.tail};
  const fs::path file = hostile_workbook(h.name, part);
  state.counters["file_kib"] = static_cast<double>(fs::file_size(file)) / 1024.0;
  std::string outcome;
  std::size_t rows = 0;
  for (auto _ : state) {
    reset_peak_memory();
    try {
      kelvo::io::XlsxWorkbook workbook(file);
      kelvo::io::XlsxSheet sheet = workbook.sheet(0);
      rows = 0;
      while (const auto row = sheet.next_row())
        ++rows;
      outcome = fmt::format("read {} rows", rows);
    } catch (const kelvo::Error& e) {
      outcome = e.message();
    }
    state.counters["peak_rss_mib"] = peak_mib();
  }
  state.SetLabel(fmt::format("{}: {}", h.name, outcome));
}
BENCHMARK(BM_XlsxHostileSheet)->DenseRange(0, 7)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
