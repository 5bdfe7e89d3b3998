#include "book/eco.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/boards.h"
#include "core/board.h"

namespace ostrel {
namespace {

// Hash codes of the positions after each move of a SAN line.
std::vector<std::uint64_t> positionsAfter(const std::string& line, const Board& board = Board()) {
  return test::playLine(line, board).hashes;
}

TEST(EcoTable, IsInCodeOrderAndMatchesTheReferenceHashCodes) {
  int records = 0;
  for (const EcoRecord* r = EcoTable; r->code; ++r, ++records) {
    ASSERT_EQ(std::strlen(r->code), 3u);
    if (r != EcoTable) {
      EXPECT_LE(std::strcmp(r[-1].code, r->code), 0) << r->code;
    }
  }
  EXPECT_GT(records, 1500);
  EXPECT_STREQ(EcoTable[0].code, "A00");
  EXPECT_STREQ(EcoTable[records - 1].code, "E99");

  // Rows whose hash codes are fixed by the key tables; a key change breaks them.
  const EcoClassifier eco;
  const struct {
    std::uint64_t hash;
    const char* code;
    const char* name;
  } rows[] = {
      {0xAE2FF225D5D007CFull, "A00", ""},
      {0x4BBA930C43A72E32ull, "A00", "Van't Kruijs Opening"},
      {0x8369895C5247FA27ull, "B20", "Sicilian Defense"},
      {0x67018A4D66DE7F33ull, "C60", "Ruy Lopez"},
  };
  for (const auto& row : rows) {
    const EcoRecord* r = eco.find(row.hash);
    ASSERT_NE(r, nullptr) << row.code;
    EXPECT_STREQ(r->code, row.code);
    EXPECT_STREQ(r->name, row.name);
  }
}

TEST(EcoClassifier, ClassifiesByTheLastListedPosition) {
  const EcoClassifier eco;
  const struct {
    const char* moves;
    const char* code;
    const char* name;
  } cases[] = {
      {"e4 c5", "B20", "Sicilian Defense"},
      {"e4 e5 Nf3 Nc6 Bb5", "C60", "Ruy Lopez"},
      {"d4 d5 c4", "D06", "Queen's Gambit"},
      // Leaves the table at once: keeps the code of 1.e3 when 1...a6 2.Ke2 h6 are not listed.
      {"e3 a6 Ke2 h6 Ke1", nullptr, nullptr},
      // Every man back home: the start position is listed as A00 without a name.
      {"Nf3 Nf6 Ng1 Ng8", "A00", ""},
  };
  for (const auto& c : cases) {
    const EcoClassification got = eco.classify(positionsAfter(c.moves));
    if (c.code) {
      EXPECT_EQ(got.code, c.code) << c.moves;
      EXPECT_EQ(got.name, c.name) << c.moves;
    } else {
      // The classification is that of the first listed prefix.
      EXPECT_EQ(got.code, eco.classify(positionsAfter("e3")).code) << c.moves;
      EXPECT_FALSE(got.code.empty());
    }
  }
  // A longer Sicilian is classified deeper than B20, still within B20..B99.
  const std::string najdorf = eco.classify(positionsAfter("e4 c5 Nf3 d6 d4 cxd4 Nxd4 Nf6 Nc3 a6")).code;
  EXPECT_GT(najdorf, "B20");
  EXPECT_LE(najdorf, "B99");
}

TEST(EcoClassifier, TranspositionsClassifyAlikeAndSetUpPositionsMayStayUnclassified) {
  const EcoClassifier eco;
  // Two move orders into a listed position.
  const char* orders[][3] = {
      {"d4 Nf6 c4 e6 Nc3 Bb4", "c4 e6 Nc3 Nf6 d4 Bb4", "E20"},
      {"e4 c5 Nf3 d6 d4 cxd4 Nxd4 Nf6 Nc3 a6", "Nf3 c5 e4 d6 Nc3 Nf6 d4 cxd4 Nxd4 a6", "B90"},
  };
  for (const auto& o : orders) {
    const EcoClassification a = eco.classify(positionsAfter(o[0])), b = eco.classify(positionsAfter(o[1]));
    EXPECT_EQ(a.code, o[2]) << o[0];
    EXPECT_EQ(b.code, o[2]) << o[1];
    EXPECT_EQ(a.name, b.name);
  }
  const Board endgame = test::fromFen("8/5k2/8/8/8/8/3K4/4R3 w - - 0 1");
  EXPECT_EQ(eco.classify(positionsAfter("Re7+ Kf6 Rb7", endgame)).code, "");
}

TEST(EcoClassifier, FirstRecordOfAPositionWinsAndAnEmptyNameReplacesAnEarlierOne) {
  const EcoRecord table[] = {
      {"A40", 1, "First"}, {"A41", 2, "Named"}, {"E90", 1, "Later duplicate"}, {"E91", 3, ""}, {nullptr, 0, nullptr},
  };
  const EcoClassifier eco(table);
  EXPECT_EQ(eco.size(), 3u);
  EXPECT_STREQ(eco.find(1)->code, "A40");
  const std::vector<std::uint64_t> game{2, 99, 3, 98};
  const EcoClassification got = eco.classify(game);
  EXPECT_EQ(got.code, "E91");
  EXPECT_EQ(got.name, "");

  struct Rec {
    std::uint64_t hashCode;
  };
  const std::vector<Rec> moves{{1}, {42}};
  EXPECT_EQ(eco.classify(moves).code, "A40");
}

}  // namespace
}  // namespace ostrel
