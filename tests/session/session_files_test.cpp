#include <gtest/gtest.h>

#include "session/session.h"

namespace ostrel {
namespace {

TEST(SessionFiles, UciOpponentText) {
  struct Case {
    const char* text;
    bool ok;
    const char* title;
    int rating;
    bool computer;
    const char* name;
  } cases[] = {
      {"GM 2800 human Garry Kasparov", true, "GM", 2800, false, "Garry Kasparov"},
      {"none none computer Shredder ", true, "", 0, true, "Shredder"},
      {"  IM   2450 human  A  B", true, "IM", 2450, false, "A  B"},
      {"none 2000 robot X", false, "", 0, false, ""},
      {"none x200 human X", false, "", 0, false, ""},
      {"none none human", false, "", 0, false, ""},
      {"", false, "", 0, false, ""},
  };
  for (const Case& c : cases) {
    UciOpponent o;
    ASSERT_EQ(parseUciOpponent(c.text, o), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(o.title, c.title) << c.text;
    EXPECT_EQ(o.rating, c.rating) << c.text;
    EXPECT_EQ(o.computer, c.computer) << c.text;
    EXPECT_EQ(o.name, c.name) << c.text;
  }
}

}  // namespace
}  // namespace ostrel
