/*
 * Resolves a reference-data name to a path, giving an empty string when existence cannot be
 * confirmed.
 */
#include "test_support.h"

#include <filesystem>

namespace ostrel::test {

std::string sharedDataPath(const std::string& relative) {
  std::filesystem::path p = std::filesystem::path(OSTREL_SHARED_DIR) / "data" / relative;
  std::error_code ec;
  return std::filesystem::exists(p, ec) ? p.string() : std::string();
}

}  // namespace ostrel::test
