#pragma once
// Helpers shared by the test suites.
#include <string>

namespace ostrel::test {

// Path of a file under the reference data folder beside the checkout
// (../shared/data/...), or an empty string when that folder is absent.
std::string sharedDataPath(const std::string& relative);

}  // namespace ostrel::test

// Skips the current test with a message when the reference data is missing.
#define OSTREL_REQUIRE_SHARED(var, relative)                        \
  const std::string var = ::ostrel::test::sharedDataPath(relative); \
  if (var.empty()) GTEST_SKIP() << "reference data not found: ../shared/data/" << (relative)
