// tallix-digits: makes, inspects and copies the digit pictures that the server composes
// its numbers from.
//
//   tallix-digits make DESIGN OUT.gif   draw a built-in design and write it as a GIF
//   tallix-digits make --all DIR        draw every design into DIR/NAME.GIF
//   tallix-digits make --list           list the built-in designs, one a line
//   tallix-digits info IN.gif           show a digit picture as the server loads it
//   tallix-digits copy IN.gif OUT.gif   read a GIF and write it again
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/Status.h"
#include "config/DigitSet.h"
#include "gr/FileGRIO.h"
#include "gr/GRImage.h"
#include "tools/DigitDesigns.h"

namespace {

constexpr int kExitOK = 0;
constexpr int kExitError = 1;  // a file could not be read or written, an unknown design
constexpr int kExitUsage = 2;  // the command line was not understood

const char kProgram[] = "tallix-digits";

const char kUsage[] =
    "usage: tallix-digits make DESIGN OUT.gif   draw a built-in design into OUT.gif\n"
    "       tallix-digits make --all DIR        draw every design into DIR/NAME.GIF\n"
    "       tallix-digits make --list           list the built-in designs\n"
    "       tallix-digits info IN.gif           show a digit picture as the server loads it\n"
    "       tallix-digits copy IN.gif OUT.gif   read IN.gif and write it again as OUT.gif\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

// Prints the failure's message as one line on standard error; returns false.
bool PrintFailure(const Status& status) {
  std::fprintf(stderr, "%s: %s\n", kProgram, status.message().c_str());
  return false;
}

// Reads the GIF at path into image the way the server's digit loader does (binary stream,
// ReadGIF). Prints one line on standard error and returns false when that fails; a decoder
// error prints the decoder's own message.
bool ReadPicture(const char* path, GRImage* image) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "%s: cannot open %s: %s\n", kProgram, path, std::strerror(errno));
    return false;
  }
  Status read = image->ReadGIF(file);
  std::fclose(file);
  if (!read.ok()) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, path, read.message().c_str());
    return false;
  }
  return true;
}

// Writes image as a GIF to path through a FileGRIO. Prints one line on standard error,
// removes the partial file and returns false when the file cannot be written.
bool WritePicture(const GRImage& image, const char* path) {
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "%s: cannot create %s: %s\n", kProgram, path, std::strerror(errno));
    return false;
  }
  FileGRIO sink(file);
  Status written = image.WriteGIF(sink);
  if (!written.ok()) {
    std::fclose(file);
    std::remove(path);
    return PrintFailure(written);
  }
  sink.Flush();  // the encoder writes its last two bytes after its own flush
  bool failed = std::ferror(file) != 0;
  int savedErrno = errno;
  if (std::fclose(file) != 0 && !failed) {
    failed = true;
    savedErrno = errno;
  }
  if (failed) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", kProgram, path, std::strerror(savedErrno));
    std::remove(path);
  }
  return !failed;
}

// One line per design: the name, the size of a digit cell, the kind of page it is made
// for and the summary, in columns. Stops at the first design that cannot be drawn.
bool ListDesigns() {
  for (int i = 0; i < DigitDesignCount(); ++i) {
    const DigitDesign& design = DigitDesignAt(i);
    DigitSet set;
    if (Status drawn = design.draw(&set.image); !drawn.ok()) return PrintFailure(drawn);
    SetDigitCells(&set);
    char size[32];
    std::snprintf(size, sizeof size, "%dx%d", set.cellWidth[0], set.image.height);
    std::printf("%-12s %-6s %-6s %s\n", design.name, size, DesignPageName(design.page),
                design.summary);
  }
  return true;
}

// The file name the server looks a digit set up by: the design's name in upper case.
std::string ServerFileName(const char* name) {
  std::string file(name);
  for (char& c : file) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return file + ".GIF";
}

// Writes every design into directory (made when missing); stops at the first failure.
bool MakeAll(const char* directory) {
  if (mkdir(directory, 0777) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "%s: cannot create %s: %s\n", kProgram, directory,
                 std::strerror(errno));
    return false;
  }
  for (int i = 0; i < DigitDesignCount(); ++i) {
    const DigitDesign& design = DigitDesignAt(i);
    GRImage picture;
    if (Status drawn = design.draw(&picture); !drawn.ok()) return PrintFailure(drawn);
    std::string path = std::string(directory) + "/" + ServerFileName(design.name);
    if (!WritePicture(picture, path.c_str())) return false;
  }
  return true;
}

int Make(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[2], "--list") == 0) {
    return ListDesigns() ? kExitOK : kExitError;
  }
  if (argc == 4 && std::strcmp(argv[2], "--all") == 0) {
    return MakeAll(argv[3]) ? kExitOK : kExitError;
  }
  if (argc != 4 || argv[2][0] == '-') return Usage();
  const DigitDesign* design = FindDigitDesign(argv[2]);
  if (design == nullptr) {
    std::fprintf(stderr, "%s: unknown design %s (tallix-digits make --list names them)\n",
                 kProgram, argv[2]);
    return kExitError;
  }
  GRImage picture;
  if (Status drawn = design->draw(&picture); !drawn.ok()) {
    PrintFailure(drawn);
    return kExitError;
  }
  return WritePicture(picture, argv[3]) ? kExitOK : kExitError;
}

void PrintCellValues(const char* key, const int16_t* values) {
  std::printf("%s:", key);
  for (int i = 0; i < kMaxDigitCells; ++i) std::printf(" %d", values[i]);
  std::printf("\n");
}

int Info(int argc, char** argv) {
  if (argc != 3) return Usage();
  DigitSet set;
  if (!ReadPicture(argv[2], &set.image)) return kExitError;
  SetDigitCells(&set);
  const GRImage& image = set.image;
  std::printf("size: %d %d\n", image.width, image.height);
  std::printf("colors: %d\n", image.colorCount);
  std::printf("transparent: %d\n", image.transparentIndex);
  std::printf("interlaced: %d\n", image.interlaced ? 1 : 0);
  std::printf("cells: %d\n", set.cellCount);
  PrintCellValues("left", set.cellLeft);
  PrintCellValues("width", set.cellWidth);
  return kExitOK;
}

int Copy(int argc, char** argv) {
  if (argc != 4) return Usage();
  GRImage image;
  if (!ReadPicture(argv[2], &image)) return kExitError;
  return WritePicture(image, argv[3]) ? kExitOK : kExitError;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const char* command = argv[1];
  if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0) {
    std::fputs(kUsage, stdout);
    return kExitOK;
  }
  if (std::strcmp(command, "make") == 0) return Make(argc, argv);
  if (std::strcmp(command, "info") == 0) return Info(argc, argv);
  if (std::strcmp(command, "copy") == 0) return Copy(argc, argv);
  std::fprintf(stderr, "%s: unknown command %s\n", kProgram, command);
  return Usage();
}
