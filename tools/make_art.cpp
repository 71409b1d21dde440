// altivane_make_art FOLDER: draws the game's six pictures into FOLDER.
// Run it on graph/ after changing the art, and commit what it writes.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "make_art.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  try {
    int failures = 0;
    for (const art::ArtFile& file : art::DrawAll()) {
      const std::string path = (folder / file.name).string();
      const bool bmp = file.name.ends_with(".bmp");
      const std::string error = bmp ? art::WriteBmp24(path, file.picture) : art::WritePng(path, file.picture);
      if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        ++failures;
      }
    }
    return failures == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
