#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kelvo/core/json_text.hpp"

namespace kelvo::ai {

// Name of the exact-example file.
inline constexpr std::string_view EXAMPLES_FILE_NAME = "nl_examples.csv";

// Where the program finds the exact-example file: the installed data folder,
// else the assistant's source folder (see asset_paths.hpp).
std::filesystem::path default_examples_path();

// Example sentences with the action record each stands for, read from a CSV
// file with one header row. Columns are found by name: Frase, Tipo, Accion,
// Cantidad, Moneda, Categoria, Cuenta, TipoCambio, CantidadConvertida,
// TipoReporte, PeriodoPreset, PeriodoFrom, PeriodoTo, CategoriasFiltro,
// CuentasFiltro, MontoMin, MontoMax, TextoFiltro, Mensaje.
//
// The file is read once, at the first lookup, and kept until clear_cache().
// A missing or unreadable file has no examples; a leading byte-order mark is
// ignored; rows that are not valid UTF-8 are logged and skipped. The records
// are not validated here: they pass the validator like any engine output.
class ExactExamples {
 public:
  explicit ExactExamples(std::filesystem::path path);

  const std::filesystem::path& path() const { return path_; }

  // The record of the example the text stands for: first the sentence as
  // typed (case folded, blanks collapsed), then its normalised form. A copy,
  // or nothing.
  std::optional<Json> lookup(std::string_view text) const;

  // Drops what was read, so the next lookup reads the file again.
  void clear_cache();

 private:
  struct Tables {
    // Keyed by the folded sentence; the last row of a sentence wins.
    std::unordered_map<std::string, Json> exact;
    // Keyed by the folded normalised sentence; the first row wins.
    std::unordered_map<std::string, Json> normalised;
  };
  std::shared_ptr<const Tables> tables() const;
  static Tables load(const std::filesystem::path& path);

  std::filesystem::path path_;
  mutable std::mutex mutex_;
  mutable std::shared_ptr<const Tables> tables_;
};

// The examples at default_examples_path(), shared by the whole program.
std::shared_ptr<ExactExamples> default_exact_examples();

// The key under which the example table files a sentence: case folded,
// trimmed, every run of white space one blank.
std::string example_key(std::string_view text);

struct FewShotExample {
  std::string_view input;
  std::string output;  // the action record as one line of JSON
};

// The six worked examples of the parser prompt.
const std::array<FewShotExample, 6>& few_shot_examples();

// What the assistant's engines take from outside the code: the exact examples
// and the parser prompt for a language model.
class PromptAssets {
 public:
  // The program's shared examples.
  PromptAssets();
  explicit PromptAssets(std::shared_ptr<ExactExamples> examples);

  std::optional<Json> get_exact_action(std::string_view text) const;

  // The assistant system prompt, the worked examples as "User: " and
  // "Assistant: " lines, the user's text, and a last "Assistant:".
  std::string build_parser_prompt(std::string_view text) const;

  const std::shared_ptr<ExactExamples>& examples() const { return examples_; }

 private:
  std::shared_ptr<ExactExamples> examples_;
};

}  // namespace kelvo::ai
