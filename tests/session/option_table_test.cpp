#include "session/option_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace ostrel {
namespace {

// What each use of an entry needs: a name offered must be settable and
// announced, a file key must reach a field, and no name is taken twice.
TEST(OptionTable, EveryNameHasWhatItsUseNeeds) {
  std::set<std::string> uci, winboard, keys;
  for (const OptionEntry& e : optionTable()) {
    SCOPED_TRACE(e.uciName ? e.uciName : e.winboardName ? e.winboardName : e.fileKey ? e.fileKey : "?");
    EXPECT_TRUE(e.uciName || e.winboardName || e.fileKey);
    if (e.uciName) {
      EXPECT_TRUE(e.setUci && e.shown);
      EXPECT_TRUE(uci.insert(e.uciName).second);
    }
    if (e.winboardName) {
      EXPECT_TRUE(e.setWinboard && (e.shown || e.type == OptionType::Check));
      EXPECT_TRUE(e.type != OptionType::Check || e.field);
      EXPECT_TRUE(winboard.insert(e.winboardName).second);
    }
    if (e.fileKey) {
      EXPECT_TRUE(e.field && e.fileValue != FileValue::None);
      EXPECT_TRUE(keys.insert(e.fileKey).second);
    }
    if (e.type == OptionType::Spin && e.uciName) {
      EXPECT_LE(e.min, e.max);
    }
  }
}

TEST(OptionTable, LookupAndAnnouncement) {
  ASSERT_NE(findUciOption("book SELECTIVITY"), nullptr);
  EXPECT_EQ(findUciOption("book SELECTIVITY"), findWinboardOption("Book selectivity"));
  EXPECT_EQ(findWinboardOption("book selectivity"), nullptr);  // Winboard names are exact
  EXPECT_EQ(findUciOption("Strength"), nullptr);               // a Winboard name only
  Options options;
  options.book.selectivity = 150;
  const OptionEntry& book = *findUciOption("Book selectivity");
  // UCI keeps the default inside the range it announces; Winboard shows it.
  EXPECT_EQ(uciOptionLine(options, book), "option name Book selectivity type spin default 100 min 0 max 100");
  EXPECT_EQ(winboardOptionText(options, book), "option=\"Book selectivity -spin 150 1 100\"");
  options.learning.positionLearning = false;
  EXPECT_EQ(winboardOptionText(options, *findWinboardOption("Position learning")),
            "option=\"Position learning -check 0\"");
}

}  // namespace
}  // namespace ostrel
