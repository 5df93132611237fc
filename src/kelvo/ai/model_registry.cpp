/*
 * Finds GGUF model files in a fixed list of folders and downloads new ones over HTTPS into a
 * folder that can be written. A download normalizes the address, takes a filename from it, and
 * returns early if that file already exists. Otherwise fetch runs libcurl, whose callbacks feed a
 * Transfer object that buffers the body, writes it to a temporary file and reports progress. That
 * file is committed to its final name only after fetch returns and a last cancellation check
 * passes. Folder lookups share the same path resolution, so one folder or file reached by two
 * routes is recognized as one.
 */
#include "kelvo/ai/model_registry.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <system_error>
#include <unordered_map>

#include "kelvo/ai/asset_paths.hpp"
#include "kelvo/ai/asset_paths_config.hpp"
#include "kelvo/core/atomic_file.hpp"
#include "kelvo/core/errors.hpp"
#include "kelvo/core/text.hpp"
#include "kelvo/core/version.hpp"

namespace kelvo::ai {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view WRITE_CHECK_FILE = ".kelvo-write-check";
constexpr std::string_view FILENAME_ERROR = "Could not infer filename from model URL";
constexpr std::string_view CANCELLED = "Model download cancelled";

// With HOME unset or empty the result is the literal path "~", which the filesystem library does
// not expand.
fs::path home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return home;
  return fs::path("~");
}

// An absolute path with the links that exist followed.
fs::path resolved(const fs::path& path) {
  // weakly_canonical accepts paths whose tail does not exist yet, which matters because search
  // folders may be absent. If it fails, the path is still normalized textually, so callers get a
  // comparable value instead of an exception.
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec)
    absolute = path;
  fs::path out = fs::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal() : out;
}

// Tests by doing: the folder is created if needed and a file is opened in it, since permission
// bits alone do not show a read-only mount. The folder remains afterwards, even when the probe
// cannot be opened.
bool is_writable_folder(const fs::path& folder) {
  try {
    fs::create_directories(folder);
    // A probe of its own, made new: a file of that name is never written
    // over or removed.
    const fs::path probe =
        folder / (std::string(WRITE_CHECK_FILE) + "-" + std::to_string(::getpid()) + "-" +
                  std::to_string(std::random_device{}()));
    // O_EXCL makes the open fail if the name exists, and O_NOFOLLOW refuses a link there, so the
    // unlink below removes only a file created here.
    const int fd =
        ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
      return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
  } catch (const fs::filesystem_error&) {
    return false;
  }
}

std::optional<fs::path> executable_folder() {
  if (auto exe = executable_path())
    return exe->parent_path();
  return std::nullopt;
}

// Percent-decoding as UTF-8; sequences that are not valid UTF-8 read as
// U+FFFD.
std::string percent_decode(std::string_view text) {
  // The decoded length comes back separately because "%00" yields a NUL inside the buffer.
  // Building the string from that length keeps the NUL, which model_filename_from_url then
  // rejects.
  int length = 0;
  char* decoded = curl_easy_unescape(nullptr, text.data(), static_cast<int>(text.size()), &length);
  if (decoded == nullptr)
    throw ValueError(std::string(FILENAME_ERROR));
  const std::string bytes(decoded, static_cast<std::size_t>(length));
  curl_free(decoded);
  return core::utf8_encode(core::utf8_decode(bytes));
}

// The parts of an address, as offsets into it: the authority (after "//")
// and the path (up to "?" or "#").
struct UrlParts {
  // Points into the string given to split_url, so it must not be used after that string changes or
  // is destroyed.
  std::string_view authority;
  std::size_t path_begin = 0;
  std::size_t path_end = 0;
};

UrlParts split_url(std::string_view url) {
  UrlParts parts;
  std::size_t at = 0;
  const std::size_t colon = url.find(':');
  // A colon counts as the end of a scheme only when it comes before any "/", "?" or "#"; a later
  // one belongs to the path or query.
  const std::size_t stop = url.find_first_of("/?#");
  if (colon != std::string_view::npos && (stop == std::string_view::npos || colon < stop))
    at = colon + 1;
  if (url.substr(at, 2) == "//") {
    const std::size_t begin = at + 2;
    // find_first_of gives npos when nothing follows, the largest value of its type, so min turns
    // that into the end of the address.
    const std::size_t end = std::min(url.find_first_of("/?#", begin), url.size());
    parts.authority = url.substr(begin, end - begin);
    at = end;
  }
  parts.path_begin = at;
  parts.path_end = std::min(url.find_first_of("?#", at), url.size());
  return parts;
}

// Drops user information and port, then lowers the case: "User@Host:443" gives "host". A bracketed
// IPv6 address keeps its brackets, because the colons inside it are not port separators.
std::string host_of(std::string_view authority) {
  if (std::size_t user = authority.rfind('@'); user != std::string_view::npos)
    authority.remove_prefix(user + 1);
  if (!authority.empty() && authority.front() == '[')
    return core::lower(authority.substr(0, authority.find(']') + 1));
  return core::lower(authority.substr(0, authority.find(':')));
}

// ---------------------------------------------------------------------------
// The HTTP transfer.

void global_curl_init() {
  // libcurl's global setup has to happen once before its handles are used; call_once also holds
  // back a second thread until the first has finished it.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State of one request, filled in by libcurl's callbacks during curl_easy_perform and read by
// fetch afterwards. The callbacks and the stream are held by reference and must outlive it. Only
// closed_ is atomic, because close() may come from another thread while the rest stays on the
// downloading one.
class Transfer final : public DownloadResponse {
 public:
  Transfer(const DownloadCallbacks& callbacks, std::ostream& out)
      : callbacks_(callbacks), out_(out) {}

  // Only sets a flag; on_body or on_tick sees it at its next call and makes libcurl stop.
  void close() override { closed_.store(true); }

  bool cancelled() const { return callbacks_.cancelled && callbacks_.cancelled(); }
  bool closed() const { return closed_.load(); }

  // The body, in blocks of DOWNLOAD_BLOCK_BYTES.
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    const std::size_t bytes = size * count;
    // The body of an error response is refused here, so an HTML error page never reaches the model
    // file.
    if (transfer->status_ >= 400 || transfer->cancelled() || transfer->closed())
      return 0;  // any value but `bytes` ends the transfer
    // An exception must not unwind through libcurl's C frames. It is stored, the transfer is
    // stopped by returning 0, and fetch rethrows it.
    try {
      transfer->block_.append(data, bytes);
      if (transfer->block_.size() >= DOWNLOAD_BLOCK_BYTES)
        transfer->flush();
    } catch (...) {
      transfer->failure_ = std::current_exception();
      return 0;
    }
    return bytes;
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    const std::size_t bytes = size * count;
    const std::string_view line = core::strip(std::string_view(data, bytes));
    if (line.starts_with("HTTP/")) {
      // A new response (after a redirect, or a 100 Continue): start over.
      transfer->total_ = 0;
      transfer->reason_.clear();
      const std::size_t space = line.find(' ');
      if (space != std::string_view::npos) {
        // For "HTTP/1.1 404 Not Found" the rest is "404 Not Found": the first three characters
        // give the status and the text from index 4 the reason. HTTP/2 status lines carry no
        // reason, so it stays empty.
        const std::string_view rest = line.substr(space + 1);
        transfer->status_ = static_cast<int>(core::parse_int(rest.substr(0, 3)).value_or(0));
        if (rest.size() > 4)
          transfer->reason_ = core::strip(rest.substr(4));
      }
      return bytes;
    }
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos &&
        core::ascii_lower(core::strip(line.substr(0, colon))) == "content-length") {
      const std::string_view value = core::strip(line.substr(colon + 1));
      const bool digits = !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
        return c >= '0' && c <= '9';
      });
      // A value that is not purely digits leaves the total at 0, which the progress callback takes
      // as unknown.
      transfer->total_ = 0;
      if (digits) {
        std::uint64_t total = 0;
        for (char c : value)
          total = total * 10 + static_cast<std::uint64_t>(c - '0');
        transfer->total_ = total;
      }
    }
    return bytes;
  }

  // Called by libcurl about once a second even while no data arrives.
  static int on_tick(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(self);
    return transfer->cancelled() || transfer->closed() ? 1 : 0;
  }

  // Writes the buffered block, then counts and reports it, so progress covers only bytes the
  // stream has accepted. on_body calls it once a full block has gathered, and fetch calls it for
  // the remainder.
  void flush() {
    if (block_.empty())
      return;
    out_.write(block_.data(), static_cast<std::streamsize>(block_.size()));
    if (!out_)
      throw FileError("Could not write the model file");
    received_ += block_.size();
    block_.clear();
    if (callbacks_.progress)
      callbacks_.progress(received_, total_);
  }

  int status() const { return status_; }
  const std::string& reason() const { return reason_; }
  const std::exception_ptr& failure() const { return failure_; }

 private:
  const DownloadCallbacks& callbacks_;
  std::ostream& out_;
  std::atomic<bool> closed_{false};
  std::string block_;
  std::uint64_t received_ = 0;
  std::uint64_t total_ = 0;
  int status_ = 0;
  std::string reason_;
  std::exception_ptr failure_;
};

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// Runs the GET request into `out`; throws on every failure.
void fetch(const std::string& url, std::ostream& out, const DownloadCallbacks& callbacks,
           const DownloadOptions& options) {
  global_curl_init();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl)
    throw FileError("Could not start the model download");
  Transfer transfer(callbacks, out);
  // Declared after the transfer and therefore destroyed before it: the observer is told nullptr
  // while the response still exists, on normal return and on every throw.
  struct ObserverGuard {
    const DownloadCallbacks& callbacks;
    ~ObserverGuard() {
      if (callbacks.observe_response)
        callbacks.observe_response(nullptr);
    }
  } observer{callbacks};
  if (callbacks.observe_response)
    callbacks.observe_response(&transfer);

  const std::string agent = std::string("Kelvo/") + APP_VERSION;
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  // The limit is repeated for redirects, so a server cannot send the download on to plain HTTP.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  const std::string ca_file = options.ca_certificates ? options.ca_certificates->string() : "";
  if (!ca_file.empty())
    curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
  // Keeps libcurl from using signals for timeouts, which would be a problem in a program with
  // several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.timeout.count()));
  // A read that waits longer than the timeout for one byte ends the download.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Together with the limit of 1 byte per second, the default timeout of 60 aborts after 60
  // seconds below that rate, however long the whole transfer takes.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.timeout.count()));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Transfer::on_tick);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  // libcurl leaves the progress callback uncalled unless this is 0; without it, cancelling or
  // closing would go unnoticed while no data arrives.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

  // The order of the checks below matters. Cancellation, a stored exception and an error status
  // each make a callback stop the transfer, so libcurl reports only a generic abort or write
  // error; the specific cause has to be tested first. A 404 with an empty body even ends in
  // CURLE_OK, so the status cannot wait for a failing code.
  const CURLcode code = curl_easy_perform(h);
  // The callback is polled again here, so it must keep returning true once cancelled, or the abort
  // is reported as an ordinary failure.
  if (transfer.cancelled())
    throw DownloadCancelledError(std::string(CANCELLED));
  if (transfer.failure())
    std::rethrow_exception(transfer.failure());
  if (transfer.status() >= 400) {
    std::string message = "HTTP Error " + std::to_string(transfer.status());
    if (!transfer.reason().empty())
      message += ": " + transfer.reason();
    throw FileError(message);
  }
  if (code != CURLE_OK) {
    if (transfer.closed())
      throw FileError("Model download interrupted: the response was closed");
    std::string message = std::string("Model download failed: ") + curl_easy_strerror(code);
    if (error_text[0] != '\0')
      message += std::string(" (") + error_text + ")";
    throw FileError(message);
  }
  // Less than one block may still be buffered; without this the end of the model would be missing.
  transfer.flush();
}

}  // namespace

// ---------------------------------------------------------------------------
// Folders.

fs::path get_user_models_dir() {
  if (const char* value = std::getenv("KELVO_MODELS_DIR")) {
    const std::string_view text = core::strip(value);
    if (!text.empty()) {
      // The min covers a bare "~", which has one character, not two. "~/models" gives "models"
      // under the home folder, while "~name" is not expanded and is used as typed.
      if (text == "~" || text.starts_with("~/"))
        return home_folder() / std::string(text.substr(std::min<std::size_t>(2, text.size())));
      return fs::path(std::string(text));
    }
  }
  return home_folder() / ".kelvo" / "models";
}

std::vector<fs::path> get_model_search_dirs() {
  std::vector<fs::path> candidates;
  const std::optional<fs::path> exe = executable_folder();
  if (exe)
    candidates.push_back(*exe / config::BIN_TO_DATA / "models");
  candidates.push_back(get_user_models_dir());
  candidates.emplace_back("/app/share/kelvo/models");
  if (exe)
    candidates.push_back(*exe / "models");
  candidates.push_back(fs::path(config::INSTALLED_DATA_DIR) / "models");

  std::vector<fs::path> folders;
  for (const fs::path& candidate : candidates) {
    fs::path folder = resolved(candidate);
    // A linear search keeps the first occurrence and so the priority order, which a sorted set
    // would lose.
    if (std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(std::move(folder));
  }
  return folders;
}

fs::path get_writable_models_dir() {
  const fs::path user = get_user_models_dir();
  if (is_writable_folder(user))
    return user;
  if (const std::optional<fs::path> exe = executable_folder()) {
    if (is_writable_folder(*exe / "models"))
      return *exe / "models";
  }
  // Neither probe succeeded, so creation is tried once more, this time to obtain the reason for
  // the error. A folder that exists but refuses writes passes here, and the failure appears when a
  // file is written.
  std::error_code ec;
  fs::create_directories(user, ec);
  if (ec)
    throw FileError("Could not create the models folder " + user.string() + ": " + ec.message());
  return user;
}

fs::path get_builtin_models_dir() {
  const std::vector<fs::path> folders = get_model_search_dirs();
  for (const fs::path& folder : folders) {
    std::error_code ec;
    if (fs::is_directory(folder, ec))
      return folder;
  }
  // The list is never empty, because the user models folder is always a candidate.
  return folders.front();
}

std::vector<fs::path> discover_gguf_models(const std::optional<fs::path>& folder) {
  const std::vector<fs::path> folders =
      folder ? std::vector<fs::path>{*folder} : get_model_search_dirs();
  std::vector<fs::path> found;                          // in first-seen order
  std::unordered_map<std::string, std::size_t> by_key;  // resolved path -> index
  for (const fs::path& dir : folders) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
      continue;
    std::vector<fs::path> entries;
    // An error while listing ends this folder only; entries already gathered are kept and the next
    // folder is tried.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code type_ec;
      if (it->is_regular_file(type_ec) && core::lower(it->path().extension().string()) == ".gguf")
        entries.push_back(it->path());
    }
    // Directory order is unspecified, so sorting makes the choice between two links to one file
    // repeatable.
    std::sort(entries.begin(), entries.end());
    for (fs::path& path : entries) {
      const std::string key = resolved(path).string();
      if (auto known = by_key.find(key); known != by_key.end()) {
        // The later path replaces the earlier one but keeps its index, so the file holds the place
        // of its first sighting.
        found[known->second] = std::move(path);
      } else {
        by_key.emplace(key, found.size());
        found.push_back(std::move(path));
      }
    }
  }
  // Stability matters for different files that share a name: they stay in folder order, so
  // find_model_path_by_name returns the one from the earlier search folder.
  std::stable_sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
    return core::lower(a.filename().string()) < core::lower(b.filename().string());
  });
  return found;
}

std::optional<fs::path> find_model_path_by_name(std::string_view name) {
  const std::string wanted = core::lower(core::strip(name));
  if (wanted.empty())
    return std::nullopt;
  for (const fs::path& path : discover_gguf_models()) {
    if (core::lower(path.filename().string()) == wanted)
      return path;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Addresses.

std::string get_default_model_download_url() {
  return std::string(DEFAULT_MODEL_DOWNLOAD_URL);
}

std::string normalize_model_download_url(std::string_view url) {
  std::string text(core::strip(url));
  const UrlParts parts = split_url(text);
  const std::string host = host_of(parts.authority);
  const bool hub = host.size() >= MODEL_HUB_DOMAIN.size() && host.ends_with(MODEL_HUB_DOMAIN);
  if (!hub)
    return text;
  // Searching the path alone leaves a "/blob/" in the query untouched. The offset found is
  // relative to the path, so path_begin is added back for the replacement, and 6 is the length of
  // "/blob/".
  const std::string_view path =
      std::string_view(text).substr(parts.path_begin, parts.path_end - parts.path_begin);
  const std::size_t blob = path.find("/blob/");
  if (blob != std::string_view::npos)
    text.replace(parts.path_begin + blob, 6, "/resolve/");
  return text;
}

std::string model_filename_from_url(std::string_view url) {
  const std::string normalized = normalize_model_download_url(url);
  const UrlParts parts = split_url(normalized);
  // Decoding comes before splitting, so an encoded slash also separates components:
  // "/a/..%2Fx.gguf" becomes "/a/../x.gguf" and gives "x.gguf". The name can then hold no slash,
  // and joining it to a folder stays within that folder.
  std::string path = percent_decode(
      std::string_view(normalized).substr(parts.path_begin, parts.path_end - parts.path_begin));
  while (!path.empty() && path.back() == '/')
    path.pop_back();
  std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  if (name.empty() || name == "." || name == ".." || name.find('\\') != std::string::npos ||
      name.find('\0') != std::string::npos)
    throw ValueError(std::string(FILENAME_ERROR));
  return name;
}

// ---------------------------------------------------------------------------
// Download.

fs::path download_model_to(std::string_view url, const std::optional<fs::path>& destination,
                           const DownloadCallbacks& callbacks, const DownloadOptions& options) {
  const std::string address = normalize_model_download_url(url);
  // Runs before any folder is created, so an address without a usable filename throws and leaves
  // the disk unchanged.
  const std::string filename = model_filename_from_url(address);
  const fs::path folder = destination ? *destination : get_writable_models_dir();
  try {
    fs::create_directories(folder);
  } catch (const fs::filesystem_error& error) {
    throw FileError(error.what());
  }
  const fs::path target = folder / filename;
  std::error_code ec;
  if (fs::is_regular_file(target, ec)) {
    // Reporting the size as both values shows the download as complete, although nothing was
    // fetched.
    const std::uint64_t size = fs::file_size(target, ec);
    if (callbacks.progress)
      callbacks.progress(size, size);
    return target;
  }

  // The body goes to a temporary file of the program's own, claimed, which
  // replaces the target only once whole (core::AtomicFile); a download cut
  // short leaves it for the next writer in the folder to remove, and no
  // file of the person's is written over or removed.
  {
    core::AtomicFile part(target);
    fetch(address, part.stream(), callbacks, options);
    // The last flush in fetch may run the progress callback, during which the user can still
    // cancel; checking again before the commit keeps such a file from taking the final name.
    if (callbacks.cancelled && callbacks.cancelled())
      throw DownloadCancelledError(std::string(CANCELLED));
    part.commit();
  }
  const std::uint64_t size = fs::file_size(target, ec);
  if (callbacks.progress)
    callbacks.progress(size, size);
  return target;
}

}  // namespace kelvo::ai
