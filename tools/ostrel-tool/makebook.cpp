// ostrel-tool makebook [--plies N] [--min-count N] PGN... -o book.bin
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "book/book_maker.h"
#include "core/attacks.h"
#include "tool.h"

namespace ostrel::tool {

namespace {

constexpr const char* Usage = "usage: ostrel-tool makebook [--plies N] [--min-count N] PGN... -o book.bin\n";

// Accepts a whole decimal number from low to 1000000; "12x" fails because parsing stops at the x.
// value is overwritten even on failure, so it may be used only after true.
bool readCount(const std::string& text, long low, long& value) {
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && value >= low && value <= 1000000;
}

int makebookMain(const std::vector<std::string>& args) {
  BookMakerSettings settings;
  std::vector<std::string> inputs;
  std::string output;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    long value = 0;
    // A flag at the end of the line has no value, fails its own branch and is caught by the
    // leading-dash test, which prints the usage.
    const bool hasValue = i + 1 < args.size();
    if (a == "-o" && hasValue) {
      output = args[++i];
    } else if (a == "--plies" && hasValue && readCount(args[i + 1], 1, value)) {
      settings.plyLimit = int(value);
      // The index moves on only once the value has been accepted. After a refused one it still
      // stands on the flag, which then ends in the usage branch.
      ++i;
    } else if (a == "--min-count" && hasValue && readCount(args[i + 1], 1, value)) {
      settings.minCount = std::uint32_t(value);
      ++i;
    } else if (!a.empty() && a[0] == '-') {
      std::fputs(Usage, stderr);
      return 2;
    } else {
      // File names may stand before, between or after the flags, and are read in the order given.
      inputs.push_back(a);
    }
  }
  if (inputs.empty() || output.empty()) {
    std::fputs(Usage, stderr);
    return 2;
  }
  initSliderTables();
  const auto started = std::chrono::steady_clock::now();
  // One maker collects the games of all inputs, and the book is written from them in a single step
  // at the end.
  BookMaker maker(settings);
  for (const std::string& name : inputs) {
    std::ifstream in(name, std::ios::binary);
    // An input that cannot be opened stops the command before maker.write is reached, so no book
    // is made from only some of the files.
    if (!in) {
      std::fprintf(stderr, "makebook: cannot open %s\n", name.c_str());
      return 1;
    }
    maker.addPgn(in, name, std::cerr);
  }
  BookMakerFigures f;
  // The figures are filled in by write, so they are printed only after it has succeeded.
  if (!maker.write(output, f, std::cerr)) return 1;
  // Covers both reading the games and writing the book.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("games %llu (cut short %llu), moves taken %llu, positions %llu, entries %llu\n",
              static_cast<unsigned long long>(f.games), static_cast<unsigned long long>(f.rejectedGames),
              static_cast<unsigned long long>(f.plies), static_cast<unsigned long long>(f.positions),
              static_cast<unsigned long long>(f.entries));
  std::printf("index pages %d, data pages %d, %llu bytes, %.2f s: %s\n", f.indexPages, f.dataPages,
              static_cast<unsigned long long>(f.bytes), seconds, output.c_str());
  return 0;
}

ToolCommand makebookCommand("makebook", "[--plies N] [--min-count N] PGN... -o book.bin: build an opening book",
                            makebookMain);

}  // namespace
}  // namespace ostrel::tool
