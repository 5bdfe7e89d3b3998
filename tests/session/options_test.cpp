/*
 * Checks how option text becomes fields of Options, and the exact warnings written on the way.
 * Most of the work is in a table of small files that one parameterised test feeds to
 * loadOptionStream, comparing the whole warning text before it checks the fields. Further tests
 * cover loadOptionFile, which adds the question of what may be opened, and the two number parsers
 * for hash sizes and leading integers. An Options object starts with its defaults, so a rejected
 * or unread line shows as a default left in place.
 */
#include "session/options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <sstream>

#include "common/process.h"

namespace ostrel {
namespace {

// One option file as text, the complete warning output it must cause, and a check of the parsed
// fields. An empty warnings string is itself an expectation: the file has to load in silence.
struct OptionFileCase {
  const char* name;
  const char* file;
  const char* warnings;
  std::function<void(const Options&)> check;
};

// Keys differ in how they treat a bad value. A strength of 150 warns and leaves 100 in place, a
// core count of 500 or -3 is moved to 64 or 1 without a word, and an unreadable hash size is
// skipped silently. Thresholds are scaled by 64/100, so 50 becomes 32 and -50 becomes -32.
const OptionFileCase optionFileCases[] = {
    {"HashWithSuffix", "search.hash_table_size=64M\n", "",
     [](const Options& o) { EXPECT_EQ(o.search.hashTableSize, 67108864u); }},
    {"StrengthOutOfRange", "search.strength=150\n",
     "warning: invalid value for option search.strength (expected integer 0..100)\n",
     [](const Options& o) { EXPECT_EQ(o.search.strength, 100); }},
    {"StrengthLimits", "search.strength=0\n", "", [](const Options& o) { EXPECT_EQ(o.search.strength, 0); }},
    {"StrengthNotANumber", "search.strength=full\n",
     "warning: invalid value for option search.strength (expected integer 0..100)\n",
     [](const Options& o) { EXPECT_EQ(o.search.strength, 100); }},
    {"TruthValueMustBeExact", "log.enabled=yes\nlog.append=True\n",
     "warning: invalid value for option log.enabled (expected 'true' or 'false')\n"
     "warning: invalid value for option log.append (expected 'true' or 'false')\n",
     [](const Options& o) {
       // Neither "yes" nor "True" is accepted, so both fields keep their default of 0.
       EXPECT_EQ(o.log.enabled, 0);
       EXPECT_EQ(o.log.append, 0);
     }},
    {"TruthValues", "log.enabled=true\nbook.book_enabled=false\nstore_games=false\n", "",
     [](const Options& o) {
       // Each value is the opposite of the field's default, so the line must have been applied.
       EXPECT_EQ(o.log.enabled, 1);
       EXPECT_EQ(o.book.bookEnabled, 0);
       EXPECT_EQ(o.log.storeGames, 0);
     }},
    {"BlanksAroundEqualsBelongToKey", "search.ncpus = 4\n", "warning: unrecognized option name: search.ncpus \n",
     [](const Options& o) { EXPECT_EQ(o.search.ncpus, 1); }},
    {"KeysAreCaseSensitive", "Search.ncpus=4\n", "warning: unrecognized option name: Search.ncpus\n",
     [](const Options& o) { EXPECT_EQ(o.search.ncpus, 1); }},
    {"ThresholdConvertedToInternalUnits", "learning.position_learning.threshold=50\n", "",
     [](const Options& o) { EXPECT_EQ(o.learning.threshold, 32); }},
    {"NegativeThresholdTruncatesTowardZero", "learning.position_learning.threshold=-50\n", "",
     [](const Options& o) { EXPECT_EQ(o.learning.threshold, -32); }},
    {"ValueEndsAtFirstBlankWithOneWarning", "search.syzygy_path=/data/my big tables \nlog.pathName=a.log  \t\n",
     "warning: text after the value of option search.syzygy_path ignored: big tables \n",
     [](const Options& o) {
       // The value ends at the first blank, and the warning quotes the rest up to the line end,
       // trailing blank included. Blanks alone after a value, as behind a.log, cause no warning.
       EXPECT_EQ(o.search.syzygyPath, "/data/my");
       EXPECT_EQ(o.log.pathName, "a.log");
     }},
    {"BlankBeforeTheValue", "search.syzygy_path= /tables\n",
     "warning: text after the value of option search.syzygy_path ignored: /tables\n",
     [](const Options& o) { EXPECT_EQ(o.search.syzygyPath, ""); }},
    {"StopsAtFirstBlankLine", "search.ncpus=4\n\nbook.book_enabled=false\n", "",
     [](const Options& o) {
       // Reading ends at the empty line, so the book option below it never applies and the default
       // of 1 stays.
       EXPECT_EQ(o.search.ncpus, 4);
       EXPECT_EQ(o.book.bookEnabled, 1);
     }},
    {"WhitespaceOnlyLineStops", "search.ncpus=4\n \t\nsearch.ncpus=8\n", "",
     [](const Options& o) { EXPECT_EQ(o.search.ncpus, 4); }},
    {"CommentsAnywhereAfterIndent", "# search.ncpus=2\n   #search.ncpus=3\nsearch.ncpus=5 # five\n", "",
     [](const Options& o) { EXPECT_EQ(o.search.ncpus, 5); }},
    {"IntegerWithTrailingCharacters", "search.resign_threshold=-300cp\nbook.selectivity=+70\n", "",
     [](const Options& o) {
       // Digits are read up to the first other character: "-300cp" gives -300 without a warning,
       // and a leading plus is allowed.
       EXPECT_EQ(o.search.resignThreshold, -300);
       EXPECT_EQ(o.book.selectivity, 70);
     }},
    {"IntegerNotANumber", "search.ncpus=four\nsearch.ncpus=99999999999\n",
     "warning: invalid value for option search.ncpus\nwarning: invalid value for option search.ncpus\n",
     [](const Options& o) { EXPECT_EQ(o.search.ncpus, 1); }},
    {"CoresBoundedLikeTheCommandLine", "search.ncpus=500\n", "",
     [](const Options& o) { EXPECT_EQ(o.search.ncpus, 64); }},
    {"CoresAtLeastOne", "search.ncpus=-3\n", "", [](const Options& o) { EXPECT_EQ(o.search.ncpus, 1); }},
    {"BadHashSizeIsSilentlyIgnored", "search.hash_table_size=big\n", "",
     [](const Options& o) { EXPECT_EQ(o.search.hashTableSize, 32u << 20); }},
    {"EmptyKeyIgnored", "=5\n", "", [](const Options&) {}},
    {"KeyWithoutEquals", "store_games\n",
     "warning: invalid value for option store_games (expected 'true' or 'false')\n",
     [](const Options& o) { EXPECT_EQ(o.log.storeGames, 1); }},
    {"StringsTakenAsWritten", "log.pathName=logs/o.log\ngame_pathname=g.pgn\n", "",
     [](const Options& o) {
       // Paths are stored as given, with no directory put in front.
       EXPECT_EQ(o.log.pathName, "logs/o.log");
       EXPECT_EQ(o.log.gamePathname, "g.pgn");
     }},
    {"WindowsLineEnds", "search.ncpus=3\r\nsearch.can_resign=false\r\nstore_games\r\n\r\nsearch.ncpus=9\r\n",
     "warning: invalid value for option store_games (expected 'true' or 'false')\n",
     [](const Options& o) {
       // The carriage return must not become part of a value, or "false" would be rejected, nor of
       // the key quoted in the warning. A line holding nothing else counts as blank and stops the
       // reading, so ncpus stays 3 instead of 9.
       EXPECT_EQ(o.search.ncpus, 3);
       EXPECT_EQ(o.search.canResign, 0);
     }},
};

// Google Test finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct, so it has to stay in the namespace of OptionFileCase.
void PrintTo(const OptionFileCase& c, std::ostream* os) { *os << c.name; }

// The instantiated suite is called Cases/OptionFile, so the plain TEST(OptionFile, ...) cases
// below can use the same name without a clash.
class OptionFile : public testing::TestWithParam<OptionFileCase> {};

TEST_P(OptionFile, AppliesLinesAndWarns) {
  const OptionFileCase& c = GetParam();
  Options parsed;
  std::istringstream in(c.file);
  std::ostringstream warnings;
  loadOptionStream(in, parsed, warnings);
  // Comparing the whole text also catches a warning that is repeated, out of order or unexpected.
  EXPECT_EQ(warnings.str(), c.warnings);
  c.check(parsed);
}

// The case name becomes part of the test name, so a new case needs a unique name made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, OptionFile, testing::ValuesIn(optionFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Loads the keys together, so a key wired to the wrong field shows up as a wrong value somewhere.
// Give a new key a value that differs from its default, otherwise a line that is never applied
// would pass. The keys checks_in_qsearch and syzygy_50_move_rule take integers here, not true or
// false.
TEST(OptionFile, EveryKeyReachesItsField) {
  Options parsed;
  std::istringstream in(
      "log.enabled=true\nlog.append=true\nlog.pathName=a.log\nstore_games=false\ngame_pathname=b.pgn\n"
      "book.book_enabled=false\nbook.selectivity=7\nbook.random=3\nlearning.position_learning=false\n"
      "learning.position_learning.threshold=100\nlearning.position_learning.minDepth=9\n"
      "search.checks_in_qsearch=0\nsearch.can_resign=false\nsearch.resign_threshold=-800\n"
      "search.hash_table_size=1G\nsearch.use_tablebases=true\nsearch.syzygy_path=/tb\n"
      "search.syzygy_50_move_rule=0\nsearch.syzygy_probe_depth=2\nsearch.strength=55\nsearch.ncpus=12\n");
  std::ostringstream warnings;
  loadOptionStream(in, parsed, warnings);
  EXPECT_EQ(warnings.str(), "");
  EXPECT_EQ(parsed.log.enabled, 1);
  EXPECT_EQ(parsed.log.append, 1);
  EXPECT_EQ(parsed.log.pathName, "a.log");
  EXPECT_EQ(parsed.log.storeGames, 0);
  EXPECT_EQ(parsed.log.gamePathname, "b.pgn");
  EXPECT_EQ(parsed.book.bookEnabled, 0);
  EXPECT_EQ(parsed.book.selectivity, 7);
  EXPECT_EQ(parsed.book.random, 3);
  EXPECT_EQ(parsed.learning.positionLearning, 0);
  // 100 in the file is 64 in the field, by the same scaling as in the cases above.
  EXPECT_EQ(parsed.learning.threshold, 64);
  EXPECT_EQ(parsed.learning.minDepth, 9);
  EXPECT_EQ(parsed.search.checksInQsearch, 0);
  EXPECT_EQ(parsed.search.canResign, 0);
  EXPECT_EQ(parsed.search.resignThreshold, -800);
  EXPECT_EQ(parsed.search.hashTableSize, 1ull << 30);
  EXPECT_EQ(parsed.search.useTablebases, 1);
  EXPECT_EQ(parsed.search.syzygyPath, "/tb");
  EXPECT_EQ(parsed.search.syzygy50MoveRule, 0);
  EXPECT_EQ(parsed.search.syzygyProbeDepth, 2);
  EXPECT_EQ(parsed.search.strength, 55);
  EXPECT_EQ(parsed.search.ncpus, 12);
}

TEST(OptionFile, MissingFileKeepsDefaults) {
  Options parsed;
  std::ostringstream warnings;
  // A missing file is normal and stays silent, unlike a path that exists but is not a regular
  // file.
  loadOptionFile("/nonexistent/ostrel.rc", parsed, warnings);
  EXPECT_EQ(warnings.str(), "");
  EXPECT_EQ(parsed.search.hashTableSize, 33554432u);
  EXPECT_EQ(parsed.search.ncpus, 1);
  // The default is already in internal units and is not scaled again; a file value of 50 would
  // give 32.
  EXPECT_EQ(parsed.learning.threshold, 33);
}

// Read at start-up before anything else runs: a FIFO must not be waited on.
TEST(OptionFile, OnlyARegularFileIsRead) {
  test::TempDir dir;
  dir.write("ostrel.rc", "search.ncpus=3\n");
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here, so
  // a loader that opens before checking the file type would hang the test.
  ASSERT_EQ(mkfifo(dir.file("fifo.rc").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(dir.file("folder.rc").c_str(), 0700), 0);
  // The regular file is the counterpart: it proves that the other two keep ncpus at 1 because they
  // were refused, not because nothing is ever read.
  for (const char* name : {"fifo.rc", "folder.rc", "ostrel.rc"}) {
    SCOPED_TRACE(name);
    const bool regular = std::string(name) == "ostrel.rc";
    Options parsed;
    std::ostringstream warnings;
    loadOptionFile(dir.file(name), parsed, warnings);
    EXPECT_EQ(parsed.search.ncpus, regular ? 3 : 1);
    EXPECT_EQ(warnings.str(),
              regular ? "" : "warning: option file " + dir.file(name) + " is not a regular file; not read\n");
  }
}

TEST(HashSize, Parses) {
  // Digits come first, with an optional plus, then one letter k, m or g in either case scales by
  // 2^10, 2^20 or 2^30. The product is checked for overflow as well as the digits: 17179869184
  // fits by itself, but times 2^30 it is 2^64. Zero is a valid size and must stay distinct from
  // nullopt, which means no usable number.
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {"256M", 268435456u},
      {"64k", 65536u},
      {"2g", 2147483648u},
      {"1000", 1000u},
      {"12MB", 12u << 20},  // only the first letter counts
      {"5x", 5u},           // an unknown letter leaves bytes
      {"+8K", 8192u},
      {"0", 0u},
      {"18446744073709551615", UINT64_MAX},
      {"", std::nullopt},
      {"M", std::nullopt},
      {"big", std::nullopt},
      {"-1M", std::nullopt},  // no wrap-around to a huge size
      {"18446744073709551616", std::nullopt},
      {"17179869184G", std::nullopt},  // 2^34 GiB does not fit
      {" 64M", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parseHashSize(text), expected) << '"' << text << '"';
}

TEST(LeadingInteger, Parses) {
  // LLONG_MIN has a magnitude one above LLONG_MAX, so parsing the digits as a positive number and
  // negating it afterwards would reject a valid value. One step beyond the range yields nullopt,
  // not a clamped number. A leading blank is refused, where strtoll would skip it.
  const std::pair<const char*, std::optional<long long>> cases[] = {
      {"42", 42},
      {"-17abc", -17},
      {"+3", 3},
      {"007", 7},
      {"9223372036854775807", LLONG_MAX},
      {"-9223372036854775808", LLONG_MIN},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"x1", std::nullopt},
      {" 1", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parseLeadingInteger(text), expected) << '"' << text << '"';
}

}  // namespace
}  // namespace ostrel
