// make_encoder_corpus FOLDER: writes the encoder's corpus (tools/encoder_corpus.h) below FOLDER
// and lists it, a line an entry: its name, its folder, the largest shares of the default's
// bytes in per cent for a fast file (0: none) and a small file, then the tavrel-batch options
// that paint it. Exits 77 when the real models cannot be made (no numpy or matplotlib's data).
#include <cstdio>
#include <exception>
#include <string>

#include "encoder_corpus.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_encoder_corpus FOLDER\n");
    return 2;
  }
  try {
    std::string why;
    const auto corpus = tavrel::tools::WriteEncoderCorpus(argv[1], &why);
    if (corpus.empty()) {
      std::fprintf(stderr, "make_encoder_corpus: %s\n", why.c_str());
      return 77;
    }
    for (const auto& entry : corpus) {
      std::printf("%s %s %d %d", entry.name.c_str(), entry.folder.c_str(), entry.fast_percent,
                  entry.small_percent);
      for (const std::string& option : entry.Options()) std::printf(" %s", option.c_str());
      std::printf("\n");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_encoder_corpus: %s\n", e.what());
    return 1;
  }
  return 0;
}
