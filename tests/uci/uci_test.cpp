/*
 * Checks how the text of UCI commands becomes requests and how the engine announces itself. The
 * parsers are called directly, with the arguments that follow the command word, and most tests are
 * tables of such strings with the expected outcome. For go, the request and the error text are
 * both compared. For position, the moves are played on a separate result board, which is compared
 * with one set up from the expected FEN, while the board passed in must stay as it was.
 */
#include "uci/uci.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/board.h"
#include "movegen/notation.h"
#include "session/options.h"

namespace ostrel {
namespace {

TEST(Uci, SetOptionSplitsNameAndValue) {
  struct Case {
    const char* args;
    const char* name;
    const char* value;
  };
  // The word "value" ends the name, and spaces around either part are dropped while those inside
  // stay. An option without a value gives an empty one, and text that does not start with a name
  // gives two empty strings.
  const Case cases[] = {
      {"name Hash value 128", "Hash", "128"},
      {"name   Book selectivity   value  70 ", "Book selectivity", "70"},
      {"name SyzygyTbPath value /data/my tables", "SyzygyTbPath", "/data/my tables"},
      {"name Use tablebases value", "Use tablebases", ""},
      {"name Clear Hash", "Clear Hash", ""},
      {"value 3", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SetOptionRequest r = parseSetOption(c.args);
    EXPECT_EQ(r.name, c.name) << c.args;
    EXPECT_EQ(r.value, c.value) << c.args;
  }
}

TEST(Uci, StrengthOfElo) {
  // Ratings outside the range take the strength at its nearer end, so -5000 gives the same 21 as
  // 1000, and 9999 the same 100 as 2600.
  EXPECT_EQ(strengthOfElo(2600), 100);
  EXPECT_EQ(strengthOfElo(1655), 50);
  EXPECT_EQ(strengthOfElo(1000), 21);  // the weakest level the range reaches
  EXPECT_EQ(strengthOfElo(-5000), 21);
  EXPECT_EQ(strengthOfElo(9999), 100);
}

// Announced defaults come from the options but always lie inside the range.
TEST(Uci, IdentificationDefaultsInsideTheirRanges) {
  Options options;
  // Each setting here lies outside what is announced: 200 threads become 64, a selectivity of 150
  // becomes 100 and a probe depth of -3 becomes 0. The hash size of 1 << 20 comes out as the
  // minimum 4 and not as the maximum, so it is not read in the unit of the announced option.
  options.search.hashTableSize = 1 << 20;
  options.search.ncpus = 200;
  options.book.selectivity = 150;
  options.search.syzygyProbeDepth = -3;
  std::vector<std::string> lines = uciIdentification(options);
  // The checks below go by position, so adding or moving an option changes this count or the
  // indices after it.
  ASSERT_EQ(lines.size(), 26u);
  EXPECT_EQ(lines.front(), "id name Ostrel Vireo");
  EXPECT_EQ(lines.back(), "uciok");
  EXPECT_EQ(lines[2], "option name Hash type spin default 4 min 4 max 64000");
  EXPECT_EQ(lines[8], "option name SyzygyProbeDepth type spin default 0 min 0 max 64");
  EXPECT_EQ(lines[11], "option name Book selectivity type spin default 100 min 0 max 100");
  EXPECT_EQ(lines[12], "option name Threads type spin default 64 min 1 max 64");
  EXPECT_EQ(lines[17], "option name UCI_Chess960 type check default false");
  // The options of the front ends' conventions follow those of the engine's own.
  EXPECT_EQ(lines[18], "option name SyzygyPath type string default syzygy");
  EXPECT_EQ(lines[19], "option name Move Overhead type spin default 10 min 0 max 5000");
  EXPECT_EQ(lines[20], "option name Clear Hash type button");
  EXPECT_EQ(lines[24], "option name BookFile type string default book.bin");
}

struct GoCase {
  const char* name;
  const char* args;
  const char* errors;
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  void (*check)(const GoRequest&);
};

TEST(Uci, GoArguments) {
  const GoCase cases[] = {
      {"Clocks", "wtime 60000 btime 50000 winc 1000 binc 900 movestogo 20", "",
       [](const GoRequest& g) {
         EXPECT_TRUE(g.hasWtime && g.hasBtime);
         EXPECT_EQ(g.wtime, 60000);
         EXPECT_EQ(g.btime, 50000);
         EXPECT_EQ(g.winc, 1000);
         EXPECT_EQ(g.binc, 900);
         EXPECT_EQ(g.movestogo, 20);
       }},
      {"AnyOrder", "depth 5 btime 100 wtime 200", "",
       [](const GoRequest& g) {
         EXPECT_TRUE(g.hasDepth);
         EXPECT_EQ(g.depth, 5);
         EXPECT_EQ(g.wtime, 200);
       }},
      {"NegativeClockKeptForTheArithmeticToClamp", "wtime -100 winc -5", "",
       [](const GoRequest& g) {
         // A negative clock is passed on as it is, while the negative increment comes out as 0.
         EXPECT_EQ(g.wtime, -100);
         EXPECT_EQ(g.winc, 0);
       }},
      {"UnreadableValuesLeftOut", "wtime abc depth x movestogo", "",
       [](const GoRequest& g) {
         // Unreadable or missing values for these words are skipped without a message, unlike
         // those of movetime, which are reported.
         EXPECT_FALSE(g.hasWtime);
         EXPECT_FALSE(g.hasDepth);
       }},
      {"MovetimeNegative", "movetime -5", "movetime: invalid argument\n",
       [](const GoRequest& g) { EXPECT_FALSE(g.hasMovetime); }},
      {"MovetimeLast", "movetime", "movetime: invalid argument\n",
       [](const GoRequest& g) { EXPECT_FALSE(g.hasMovetime); }},
      {"Movetime", "movetime 250", "",
       [](const GoRequest& g) {
         EXPECT_TRUE(g.hasMovetime);
         EXPECT_EQ(g.movetime, 250);
       }},
      {"InfinitePonderNodesMate", "ponder infinite nodes 5000 mate 3", "",
       [](const GoRequest& g) {
         EXPECT_TRUE(g.ponder && g.infinite);
         EXPECT_EQ(g.nodes, 5000u);
       }},
      {"SearchmovesEndAtFirstNonMove", "searchmoves e2e4 d2d4 e2e5 depth 4", "",
       [](const GoRequest& g) {
         // e2e5 is not a legal move, so the list ends with two moves. Parsing still goes on, and
         // the depth behind it is read.
         EXPECT_EQ(g.searchMoves.size(), 2u);
         EXPECT_EQ(g.depth, 4);
       }},
      {"SearchmovesThenKeyword", "searchmoves g1f3 wtime 1000", "",
       [](const GoRequest& g) {
         EXPECT_EQ(g.searchMoves.size(), 1u);
         EXPECT_EQ(g.wtime, 1000);
       }},
      {"HugeNumbersClamped", "wtime 99999999999999999999 btime 999999999999999", "",
       [](const GoRequest& g) {
         // Twenty nines do not fit into 64 bits, so the value counts as unreadable and the clock
         // stays unset. Fifteen nines do fit and are cut to 2^40.
         EXPECT_FALSE(g.hasWtime);
         EXPECT_EQ(g.btime, INT64_C(1) << 40);
       }},
  };
  // The moves after searchmoves are read against this board, the starting position.
  Board board;
  for (const GoCase& c : cases) {
    std::ostringstream errors;
    GoRequest g = parseGo(board, c.args, errors, false);
    EXPECT_EQ(errors.str(), c.errors) << c.name;
    // The check functions do not know the name of their case, so the trace adds it to their
    // failures.
    SCOPED_TRACE(c.name);
    c.check(g);
  }
}

struct PositionCase {
  const char* name;
  const char* args;
  bool accepted;
  // Rejected cases need a valid FEN here too, since it is parsed before the outcome is looked at,
  // but it is then not compared.
  const char* fen;  // of the result
  std::size_t moves;
  bool chess960 = false;  // UCI_Chess960
};

TEST(Uci, PositionBuildsOnAScratchBoard) {
  const char* const Earlier = "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1";
  // An illegal move ends the list but does not reject the command: the moves before it stand and
  // those after it are not tried, even if legal. Only a bad FEN gives false. Without startpos or
  // fen, the moves are played from the position of the board passed in.
  const PositionCase cases[] = {
      {"StartposMoves", "startpos moves e2e4 e7e5", true,
       "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2", 2},
      {"MovesStopAtFirstIllegal", "startpos moves e2e4 e7e5 e1e3 d2d4", true,
       "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2", 2},
      {"PromotionNeedsItsLetter", "fen 8/4P3/8/8/8/8/k7/4K3 w - - 0 1 moves e7e8", true,
       "8/4P3/8/8/8/8/k7/4K3 w - - 0 1", 0},
      {"Promotion", "fen 8/4P3/8/8/8/8/k7/4K3 w - - 0 1 moves e7e8n", true, "4N3/8/8/8/8/8/k7/4K3 b - - 0 1", 1},
      {"Fen", "fen 4k3/8/8/8/8/8/8/4K2R w K - 0 1 moves e1g1", true, "4k3/8/8/8/8/8/8/5RK1 b - - 0 1", 1},
      {"KinglessFenRejected", "fen 8/8/8/8/8/8/8/K7 w - - 0 1", false, Earlier, 0},
      {"TwoWhiteKingsRejected", "fen 4k3/8/8/8/8/8/8/K3K3 w - - 0 1", false, Earlier, 0},
      {"EmptyMoveList", "fen 4k3/8/8/8/8/8/8/4KR2 w - - 0 1 moves", true, "4k3/8/8/8/8/8/8/4KR2 w - - 0 1", 0},
      {"OpponentInCheckRejected", "fen 4k3/8/8/8/8/8/8/4R1K1 w - - 0 1", false, Earlier, 0},
      {"GarbageFenRejected", "fen nonsense", false, Earlier, 0},
      {"EmptyFenRejected", "fen", false, Earlier, 0},
      {"NoSetUpMovesOnTheCurrentBoard", "moves e2e4", true, "4k3/8/8/8/4P3/8/8/4K3 b - - 0 1", 1},
      {"Garbage", "xyz", true, Earlier, 0},
      // Castling rooks on the b- and g-files: queenside the king goes to c1
      // (c8), and only Chess960 writes it as the king taking its rook.
      // Shredder-FEN and X-FEN read alike.
      {"Chess960CastlingTakesTheRook", "fen 1r2k1r1/3p2p1/8/8/8/8/3P2P1/1R2K1R1 w GBgb - 0 1 moves e1b1 e8b8", true,
       "2kr2r1/3p2p1/8/8/8/8/3P2P1/2KR2R1 w - - 0 2", 2, true},
      {"KingTakesRookOnlyInChess960", "fen 1r2k1r1/3p2p1/8/8/8/8/3P2P1/1R2K1R1 w KQkq - 0 1 moves e1b1", true,
       "1r2k1r1/3p2p1/8/8/8/8/3P2P1/1R2K1R1 w KQkq - 0 1", 0},
      {"StandardModeTwoSquareCastling", "fen 1r2k1r1/3p2p1/8/8/8/8/3P2P1/1R2K1R1 w KQkq - 0 1 moves e1c1", true,
       "1r2k1r1/3p2p1/8/8/8/8/3P2P1/2KR2R1 b kq - 0 1", 1},
  };
  for (const PositionCase& c : cases) {
    Board earlier;
    ASSERT_TRUE(earlier.setFromFen(Earlier));
    Board result;
    PositionRequest request;
    // result and request are new for each case, so nothing carries over from the one before.
    bool ok = parsePosition(c.args, earlier, result, request, c.chess960);
    EXPECT_EQ(ok, c.accepted) << c.name;
    // The expected FEN goes through a board as well, so both sides of the comparison are written
    // out by the same code.
    Board expected;
    ASSERT_TRUE(expected.setFromFen(c.fen)) << c.name;
    if (ok) {
      EXPECT_EQ(result.fen(), expected.fen()) << c.name;
      // The hash reached by playing the moves must equal the one obtained by setting up the final
      // position directly.
      EXPECT_EQ(result.hashCode, expected.hashCode) << c.name;
    }
    EXPECT_EQ(earlier.fen(), Earlier) << c.name << ": the given board is never changed";
    // Counts the moves accepted, not those given: "e2e4 e7e5 e1e3 d2d4" gives 2, and a rejected
    // position gives 0.
    EXPECT_EQ(request.moves.size(), c.moves) << c.name;
  }
}

}  // namespace
}  // namespace ostrel
