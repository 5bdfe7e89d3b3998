#pragma once
// An engine installed in a temporary folder of its own: the binary, its
// option file and, when asked, the default opening book. The files the
// engine keeps beside itself (learning file, games file, log) then belong to
// the test. Without the book, the book is switched off in the option file
// (a missing book would be reported on standard error).
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/process.h"

namespace ostrel::test {

class EngineInstall {
 public:
  explicit EngineInstall(const std::string& rc, bool withBook = false) {
    std::filesystem::copy_file(OSTREL_BINARY, binary());
    if (withBook) std::filesystem::copy_file(OSTREL_BOOK_FILE, dir.file("book.bin"));
    dir.write("ostrel.rc", (withBook ? "" : "book.book_enabled=false\n") + rc);
  }
  std::string binary() const { return dir.file("ostrel"); }
  std::string file(const std::string& name) const { return dir.file(name); }
  bool exists(const std::string& name) const { return std::filesystem::exists(dir.file(name)); }
  // The file's content; empty when it is missing.
  std::string read(const std::string& name) const {
    std::ifstream in(dir.file(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  ProcessResult run(const std::string& input, std::vector<std::string> args = {}) const {
    ProcessSpec job(binary(), std::move(args), {{input}});
    job.workingDirectory = dir.path();
    return runProcess(job);
  }

  TempDir dir;
};

inline std::vector<std::string> linesOfText(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace ostrel::test
