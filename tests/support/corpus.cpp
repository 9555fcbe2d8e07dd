// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/corpus.h"

#include <algorithm>
#include <cstdlib>

namespace quiltra_test {

namespace fs = std::filesystem;

namespace {

// The build passes each setting as its folder and whether it was named.
corpus_folder from_setting(const char* setting, const char* built_in, bool built_in_named) {
  const char* from_environment = std::getenv(setting);
  // A variable that is set but empty counts as unset, so the folder chosen at build time applies.
  if (from_environment != nullptr && from_environment[0] != '\0') {
    // Marked as named, so a folder without matching files fails the test instead of skipping it.
    return {from_environment, true, setting};
  }
  return {built_in, built_in_named, setting};
}

}  // namespace

corpus_folder gif_corpus() {
  return from_setting("QUILTRA_CORPUS_DIR", QUILTRA_GIF_CORPUS, QUILTRA_GIF_CORPUS_NAMED);
}

corpus_folder png_corpus() {
  return from_setting("QUILTRA_PNG_CORPUS_DIR", QUILTRA_PNG_CORPUS, QUILTRA_PNG_CORPUS_NAMED);
}

std::vector<fs::path> corpus_files(const corpus_folder& corpus, const std::string& extension) {
  std::vector<fs::path> files;
  std::error_code ignored;
  // With an error code, a folder that cannot be opened gives the end iterator instead of an
  // exception, so the list stays empty.
  for (const auto& entry : fs::directory_iterator(corpus.path, ignored)) {
    // The extension includes its dot and is matched by case; an empty one takes every regular
    // file.
    if (entry.is_regular_file() && (extension.empty() || entry.path().extension() == extension)) {
      files.push_back(entry.path());
    }
  }
  // Directory order is unspecified; sorting keeps runs repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace quiltra_test
