/*
 * Checks where models are looked for, which files count as models, which folder receives
 * downloads, and how a web address becomes a download address and a file name. The folder tests
 * steer the code through KELVO_MODELS_DIR and HOME, set for a scope with ScopedEnv, and work on
 * real temporary folders and links. The address tests are pure string tables and need neither
 * files nor a network.
 */
#include "kelvo/ai/model_registry.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "kelvo/ai/asset_paths.hpp"
#include "kelvo/core/errors.hpp"
#include "support/expect_error.hpp"
#include "support/temp_dir.hpp"

namespace kelvo::ai {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

// The temporary stream closes at the end of the statement, so the file is complete on return. The
// parent folder must exist; otherwise nothing is created and no error is raised.
void touch(const fs::path& path) {
  std::ofstream(path) << "gguf";
}

// Keeps the order of the input, so comparing the result also checks the order of discovery.
std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const fs::path& path : paths)
    out.push_back(path.filename().string());
  return out;
}

TEST(ModelFoldersTest, UserFolderComesFromTheEnvironmentOrTheHomeFolder) {
  TempDir home;
  // Redirects "~" and the default folder into the temporary folder, away from the real home.
  ScopedEnv home_env("HOME", home.path().string());
  {
    ScopedEnv models("KELVO_MODELS_DIR", "~/models");
    EXPECT_EQ(get_user_models_dir(), home / "models");
    const auto folders = get_model_search_dirs();
    ASSERT_GE(folders.size(), 2U);
    // The search list holds the resolved path, whereas get_user_models_dir() returns it
    // unresolved. The user folder comes second in the list.
    EXPECT_EQ(folders[1], fs::weakly_canonical(home / "models"));
  }
  // A blank value counts as unset, so both cases give the default below the home folder.
  for (const std::optional<std::string>& unset : {std::optional<std::string>{}, {"  "}}) {
    ScopedEnv models("KELVO_MODELS_DIR", unset);
    EXPECT_EQ(get_user_models_dir(), home / ".kelvo" / "models");
  }
  ScopedEnv models("KELVO_MODELS_DIR", " /srv/models ");
  EXPECT_EQ(get_user_models_dir(), fs::path("/srv/models"));
}

TEST(ModelFoldersTest, SearchFoldersAreResolvedAndListedOnce) {
  const fs::path beside_exe = executable_path()->parent_path() / "models";
  // The user folder named through a detour to the folder beside the program.
  ScopedEnv models("KELVO_MODELS_DIR", (beside_exe / ".." / "models").string());
  const auto folders = get_model_search_dirs();
  const fs::path resolved = fs::weakly_canonical(beside_exe);
  // Both spellings resolve to one path, so it is listed once, in the user folder's place, and the
  // next fixed folder follows directly at index 2.
  EXPECT_EQ(std::count(folders.begin(), folders.end(), resolved), 1);
  ASSERT_GE(folders.size(), 3U);
  EXPECT_EQ(folders[1], resolved);
  EXPECT_EQ(folders[2], fs::path("/app/share/kelvo/models"));
  for (const fs::path& folder : folders)
    EXPECT_TRUE(folder.is_absolute()) << folder;

  TempDir dir;
  fs::create_directory(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  ScopedEnv linked("KELVO_MODELS_DIR", (dir / "link").string());
  // Symbolic links are followed as well: the folder is listed under its real path and not the
  // link's.
  EXPECT_EQ(get_model_search_dirs()[1], fs::canonical(dir / "real"));
}

TEST(ModelFoldersTest, DiscoveryListsGgufFilesByNameOnce) {
  TempDir dir;
  // The extension is matched without regard to case.
  touch(dir / "b.GGUF");
  touch(dir / "a.gguf");
  touch(dir / "a.gguf.part");
  touch(dir / "notes.txt");
  // The name fits, but a folder is not a model file.
  fs::create_directory(dir / "sub.gguf");
  fs::create_directory(dir / "nested");
  // Discovery does not go down into subfolders.
  touch(dir / "nested" / "c.gguf");
  // The same file under a second name counts once.
  fs::create_symlink(dir / "a.gguf", dir / "z-link.gguf");
  // a.gguf and z-link.gguf are one file, and the entry that remains carries the link's name.
  EXPECT_EQ(names(discover_gguf_models(dir.path())),
            (std::vector<std::string>{"b.GGUF", "z-link.gguf"}));
  // A missing folder gives an empty list, not an exception.
  EXPECT_TRUE(discover_gguf_models(dir / "missing").empty());
}

TEST(ModelFoldersTest, FindByNameIgnoresCaseAndBlanks) {
  TempDir dir;
  touch(dir / "model.gguf");
  ScopedEnv models("KELVO_MODELS_DIR", dir.path().string());
  // The result has the spelling found on disk, not the one asked for.
  EXPECT_EQ(find_model_path_by_name("MODEL.GGUF "), dir / "model.gguf");
  EXPECT_EQ(find_model_path_by_name("other.gguf"), std::nullopt);
  EXPECT_EQ(find_model_path_by_name("  "), std::nullopt);
  // The program's own data folder does not exist in a build tree: the first
  // existing folder is the user folder.
  EXPECT_EQ(get_builtin_models_dir(), fs::canonical(dir.path()));
}

TEST(ModelFoldersTest, WritableFolderIsTheUserFolderWhenItCanBeWritten) {
  TempDir dir;
  // Neither level exists yet, so both have to be created.
  ScopedEnv models("KELVO_MODELS_DIR", (dir / "new" / "models").string());
  EXPECT_EQ(get_writable_models_dir(), dir / "new" / "models");
  EXPECT_TRUE(fs::is_directory(dir / "new" / "models"));
  // The file used to test for write access must not stay behind.
  EXPECT_FALSE(fs::exists(dir / "new" / "models" / ".kelvo-write-check"));

  // A user folder that cannot be made (a file is in the way) gives the
  // folder beside the program.
  touch(dir / "file");
  const fs::path beside_exe = executable_path()->parent_path() / "models";
  // The fallback may create this folder next to the test program. Remembering whether it was there
  // lets the end of the test remove only what the test made.
  const bool existed = fs::exists(beside_exe);
  {
    // A regular file stands where a folder is needed, so creating the path fails even for a
    // privileged user.
    ScopedEnv blocked("KELVO_MODELS_DIR", (dir / "file" / "models").string());
    EXPECT_EQ(get_writable_models_dir(), beside_exe);
  }
  if (!existed)
    fs::remove(beside_exe);
}

TEST(ModelAddressTest, HubPagesBecomeDownloadAddresses) {
  EXPECT_EQ(normalize_model_download_url(DEFAULT_MODEL_DOWNLOAD_URL),
            "https://huggingface.co/unsloth/Qwen3.5-0.8B-GGUF/resolve/main/Qwen3.5-0.8B-Q4_0.gguf");
  // In order: the host matches in any case but keeps its spelling, and the query survives; a
  // subdomain counts too, with only the first /blob/ replaced; another host is left alone; an
  // address without a /blob/ part is unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"  https://HuggingFace.co/a/b/blob/main/m.gguf?download=1 ",
       "https://HuggingFace.co/a/b/resolve/main/m.gguf?download=1"},
      {"https://cdn.huggingface.co/x/blob/y/blob/m.gguf",
       "https://cdn.huggingface.co/x/resolve/y/blob/m.gguf"},
      {"https://example.com/a/blob/m.gguf", "https://example.com/a/blob/m.gguf"},
      {"https://huggingface.co/a/resolve/m.gguf#blob/",
       "https://huggingface.co/a/resolve/m.gguf#blob/"},
  };
  for (const auto& [given, expected] : cases)
    EXPECT_EQ(normalize_model_download_url(given), expected) << given;
}

TEST(ModelAddressTest, FileNameIsTheDecodedLastComponent) {
  EXPECT_EQ(model_filename_from_url(DEFAULT_MODEL_DOWNLOAD_URL), "Qwen3.5-0.8B-Q4_0.gguf");
  EXPECT_EQ(model_filename_from_url("https://h/a/My%20Model.gguf?x=1"), "My Model.gguf");
  // Decoding comes before the split: dir%2Fm.gguf becomes dir/m.gguf, and its last part is m.gguf.
  EXPECT_EQ(model_filename_from_url("https://h/a/dir%2Fm.gguf"), "m.gguf");
  // A slash at the end is ignored, so the name is the last part that is not empty.
  EXPECT_EQ(model_filename_from_url("https://h/models/"), "models");
  // These leave no usable name: no path at all, a parent folder reference written plainly or
  // encoded, an encoded backslash, an encoded null character, and an empty address.
  for (const char* bad : {"https://h", "https://h/", "https://h/a/..", "https://h/a/%2E%2E",
                          "https://h/a/x%5Cy.gguf", "https://h/a/x%00.gguf", ""}) {
    SCOPED_TRACE(bad);
    test::expect_error<ValueError>([&] { model_filename_from_url(bad); },
                                   "Could not infer filename from model URL");
  }
}

}  // namespace
}  // namespace kelvo::ai
