#pragma once
// Ways of spoiling a copy of a table file, shared by the tablebase library's
// tests and the engine's, each with the text that must be reported for it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ostrel::test {

inline void truncateBy(const std::string& path, std::uintmax_t bytes) {
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - bytes);
}

inline void overwrite(const std::string& path, std::size_t offset, const std::string& bytes) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(std::streamoff(offset));
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

struct TableDamage {
  const char* what;
  // `tables`: the folder of intact tables; `file`: the copy to spoil.
  void (*damage)(const std::string& tables, const std::string& file);
  const char* message;  // part of the report, at registration or first probe
};

// Damages of a WDL file; "another material" puts KRvK.rtbw in its place.
inline const std::vector<TableDamage>& tableDamages() {
  namespace fs = std::filesystem;
  static const std::vector<TableDamage> damages = {
      {"truncated by one block", [](const std::string&, const std::string& w) { truncateBy(w, 64); },
       "Corrupted table."},
      {"truncated", [](const std::string&, const std::string& w) { truncateBy(w, 100); }, "Corrupted table."},
      {"zero length", [](const std::string&, const std::string& w) { fs::resize_file(w, 0); }, "Corrupted table."},
      {"wrong magic", [](const std::string&, const std::string& w) { overwrite(w, 0, "\x71\xE8\x23\x5E"); },
       "Corrupted table."},
      {"another material",
       [](const std::string& t, const std::string& w) {
         fs::copy_file(t + "/KRvK.rtbw", w, fs::copy_options::overwrite_existing);
       },
       "Corrupted table."},
      {"a directory",
       [](const std::string&, const std::string& w) {
         fs::remove(w);
         fs::create_directory(w);
       },
       "not a regular file"},
      {"a FIFO",
       [](const std::string&, const std::string& w) {
         fs::remove(w);
         ASSERT_EQ(mkfifo(w.c_str(), 0600), 0);
       },
       "not a regular file"},
  };
  return damages;
}

}  // namespace ostrel::test
