#include "kelvo/db/refusal.hpp"

#include <sys/stat.h>

#include <utility>

#include "kelvo/i18n/i18n.hpp"

namespace kelvo::db {

std::string english(const CatalogWords& words) {
  return i18n::tr(words.key, "en", {}, words.fields);
}

std::string english(const std::vector<CatalogWords>& words) {
  return i18n::tr_words(words, "en");
}

void refuse_file(std::vector<CatalogWords> words) {
  std::string message = english(words);
  throw FileRefusedError(std::move(message), std::move(words));
}

CatalogWords sqlite_reason(const std::string& sqlite_message) {
  if (sqlite_message == "file is not a database")
    return {"db.file.not_database", {}};
  return {"db.file.sqlite_error", {{"detail", sqlite_message}}};
}

std::optional<std::string> special_file_kind(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode))
    return std::nullopt;
  if (S_ISFIFO(info.st_mode))
    return "named_pipe";
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
    return "device";
  if (S_ISSOCK(info.st_mode))
    return "socket";
  if (S_ISDIR(info.st_mode))
    return "folder";
  return "other";
}

}  // namespace kelvo::db
