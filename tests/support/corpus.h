// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The shared picture corpora, for the tests that read them. Each comes from
// one setting: the environment variable when the tests run, else the CMake
// cache variable of the same name (QUILTRA_CORPUS_DIR for the GIF corpus,
// QUILTRA_PNG_CORPUS_DIR for the PNG one), else ../shared/gif-corpus or
// ../shared/png-corpus beside the sources. A folder that a setting names
// must hold the files, or its tests fail; the default one may be missing,
// as in a clone of its own, and its tests then skip.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quiltra_test {

struct corpus_folder {
  std::string path;     // where the files are looked for
  bool named = false;   // given by a setting, not the default
  const char* setting;  // the setting's name, for messages
};

corpus_folder gif_corpus();
corpus_folder png_corpus();

// The regular files of the corpus whose names end in extension, sorted;
// none when the folder is missing.
std::vector<std::filesystem::path> corpus_files(const corpus_folder& corpus,
                                                const std::string& extension);

}  // namespace quiltra_test

// Declares files, the corpus's files ending in extension, or ends the test:
// a skip with its reason when the default folder is missing, a failure when
// a folder named by the setting holds none.
#define QUILTRA_CORPUS_FILES_OR_SKIP(files, corpus, extension)                                   \
  const quiltra_test::corpus_folder files##_corpus = (corpus);                                   \
  const std::vector<std::filesystem::path> files =                                               \
      quiltra_test::corpus_files(files##_corpus, extension);                                     \
  if (files.empty()) {                                                                           \
    if (files##_corpus.named) {                                                                  \
      FAIL() << files##_corpus.setting << " names " << files##_corpus.path << ", with no "       \
             << (extension) << " files in it";                                                   \
    }                                                                                            \
    GTEST_SKIP() << "no corpus in " << files##_corpus.path << " (set " << files##_corpus.setting \
                 << " to run this test)";                                                        \
  }
