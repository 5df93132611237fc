#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::ai {

// The page address of the default chat model on the model hub; downloads use
// its direct form (normalize_model_download_url).
inline constexpr std::string_view DEFAULT_MODEL_DOWNLOAD_URL =
    "https://huggingface.co/unsloth/Qwen3.5-0.8B-GGUF/blob/main/Qwen3.5-0.8B-Q4_0.gguf";
// The hub whose page addresses are turned into download addresses.
inline constexpr std::string_view MODEL_HUB_DOMAIN = "huggingface.co";
// Bytes handed on (and reported as progress) at a time.
inline constexpr std::size_t DOWNLOAD_BLOCK_BYTES = 1048576;

// ---------------------------------------------------------------------------
// Model folders.

// KELVO_MODELS_DIR when set and not blank (a leading "~" is the home folder),
// else ".kelvo/models" in the home folder.
std::filesystem::path get_user_models_dir();

// The folders searched for models, in order, each resolved (links followed
// where they exist) and listed once:
//   1. the program's data folder "models": ../share/kelvo/models from the
//      executable's folder (an installed tree, wherever it was moved);
//   2. the user models folder;
//   3. /app/share/kelvo/models;
//   4. the folder "models" beside the executable;
//   5. share/kelvo/models under the install prefix the build was configured
//      with.
// Folders that do not exist are listed too.
std::vector<std::filesystem::path> get_model_search_dirs();

// The first of the user models folder and the "models" folder beside the
// executable that can be created and written; the user models folder
// (created) when neither can.
std::filesystem::path get_writable_models_dir();

// The first search folder that exists, else the first one.
std::filesystem::path get_builtin_models_dir();

// The ".gguf" files (any case; no sub-folders) of the folder, or of every
// search folder. A file reached twice counts once (the path seen last is
// kept); sorted by file name in lower case.
std::vector<std::filesystem::path> discover_gguf_models(
    const std::optional<std::filesystem::path>& folder = std::nullopt);

// The discovered model whose file name equals the name, trimmed, in lower
// case; nothing for an empty name.
std::optional<std::filesystem::path> find_model_path_by_name(std::string_view name);

// ---------------------------------------------------------------------------
// Addresses.

std::string get_default_model_download_url();

// The address trimmed; a page address of the model hub ("/blob/") becomes its
// download address ("/resolve/").
std::string normalize_model_download_url(std::string_view url);

// The percent-decoded last component of the address's path. ValueError
// "Could not infer filename from model URL" when it is empty, "." or "..",
// or holds a backslash or a NUL.
std::string model_filename_from_url(std::string_view url);

// ---------------------------------------------------------------------------
// Download.

// The open response of a running download, as handed to the observer. close()
// may be called from any thread: it interrupts a read that is waiting for
// data (within about a second).
class DownloadResponse {
 public:
  virtual ~DownloadResponse() = default;
  virtual void close() = 0;
};

struct DownloadCallbacks {
  // (bytes received so far, total bytes or 0 when unknown), on the
  // downloading thread.
  std::function<void(std::uint64_t, std::uint64_t)> progress;
  // Polled on the downloading thread; true once the user cancelled.
  std::function<bool()> cancelled;
  // The open response when it exists, then nullptr when the download ends
  // in any way.
  std::function<void(DownloadResponse*)> observe_response;
};

struct DownloadOptions {
  // For connecting and for each wait for data, not for the whole transfer.
  std::chrono::seconds timeout{60};
  // Certificates trusted instead of the system's (tests).
  std::optional<std::filesystem::path> ca_certificates;
};

// Downloads the model at the address into the folder (default: the writable
// models folder) and gives the final path. An existing file of that name is
// kept without any network access. Only HTTPS is used, redirects included,
// and certificates are verified. The body goes to the program's temporary
// file beside it (core::AtomicFile), renamed over the final name when
// complete; a failed or cancelled download removes it.
// DownloadCancelledError "Model download cancelled" when cancelled; HTTP
// statuses of 400 and above, network, certificate and file-system failures
// are FileError.
std::filesystem::path download_model_to(
    std::string_view url, const std::optional<std::filesystem::path>& destination = std::nullopt,
    const DownloadCallbacks& callbacks = {}, const DownloadOptions& options = {});

// The same operations as an object.
class ModelRegistry {
 public:
  std::vector<std::filesystem::path> discover_models(
      const std::optional<std::filesystem::path>& folder = std::nullopt) const {
    return discover_gguf_models(folder);
  }
  std::optional<std::filesystem::path> find_by_name(std::string_view name) const {
    return find_model_path_by_name(name);
  }
  std::filesystem::path download(std::string_view url,
                                 const std::optional<std::filesystem::path>& destination = {},
                                 const DownloadCallbacks& callbacks = {},
                                 const DownloadOptions& options = {}) const {
    return download_model_to(url, destination, callbacks, options);
  }
  std::string default_download_url() const { return get_default_model_download_url(); }
  std::filesystem::path writable_models_dir() const { return get_writable_models_dir(); }
  std::string model_filename(std::string_view url) const { return model_filename_from_url(url); }
};

}  // namespace kelvo::ai
