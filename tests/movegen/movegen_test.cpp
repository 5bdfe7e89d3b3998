#include "movegen/movegen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/boards.h"
#include "core/board.h"
#include "movegen/notation.h"
#include "movegen/root_moves.h"
#include "movegen/search_context.h"

namespace ostrel {
namespace {

// UCI text needs no position.
std::string uci(Move m) {
  static const Board anyBoard;
  return moveText(anyBoard, m, UciFormat);
}

std::string join(const std::vector<Move>& moves) {
  std::string text;
  for (Move m : moves) {
    if (!text.empty()) text += ' ';
    text += uci(m);
  }
  return text;
}

using test::fromFen;

Move parse(Board& b, const char* text) {
  const PieceType promotion = text[4] == 'q'   ? Queen
                              : text[4] == 'r' ? Rook
                              : text[4] == 'b' ? Bishop
                              : text[4] == 'n' ? Knight
                                               : Empty;
  return b.createMove(parseSquare(std::string(text, 2).c_str()), parseSquare(text + 2), promotion);
}

struct Handed {
  Move move;
  int ordinal;
};

// Everything the generator hands out until it answers NullMove.
std::vector<Handed> drain(MoveGenerator& gen, bool evasions = false) {
  std::vector<Handed> out;
  for (;;) {
    int ordinal = -1;
    const Move m = evasions ? gen.nextEvasion(ordinal) : gen.nextMove(ordinal);
    if (m == NullMove) break;
    out.push_back({m, ordinal});
    if (out.size() > 400) break;
  }
  return out;
}

std::vector<Move> movesOf(const std::vector<Handed>& handed) {
  std::vector<Move> moves;
  for (const Handed& h : handed) moves.push_back(h.move);
  return moves;
}

std::vector<Move> generateAll(Board& b, bool numbering = false, int ply = 0) {
  MoveGenerator gen(b, nullptr, ply);
  Move list[MoveGenerator::MaxMoves];
  const int n = gen.generateAll(list, numbering);
  return {list, list + n};
}

const char* const StartQuiets =
    "b1a3 b1c3 g1f3 g1h3 a2a3 a2a4 b2b3 b2b4 c2c3 c2c4 d2d3 d2d4 e2e3 e2e4 f2f3 f2f4 g2g3 g2g4 h2h3 h2h4";

TEST(MoveGenerator, StartPositionInGenerationOrder) {
  Board b;
  EXPECT_EQ(join(generateAll(b)), StartQuiets);
  MoveGenerator gen(b);
  const auto handed = drain(gen);
  EXPECT_EQ(join(movesOf(handed)), StartQuiets);
  for (size_t i = 0; i < handed.size(); ++i) {
    EXPECT_EQ(handed[i].ordinal, int(i));
    EXPECT_EQ(phaseOf(handed[i].move), PhaseQuiet);
    EXPECT_FALSE(isSkipped(handed[i].move));
  }
  EXPECT_FALSE(gen.moreMoves());
}

TEST(MoveGenerator, HashMoveComesFirstAndOnlyOnce) {
  struct Case {
    const char* fen;
    const char* hash;
    bool quiet;
  } cases[] = {
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", "d5e6", false},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "e2e4", true},
  };
  for (const Case& c : cases) {
    Board b = fromFen(c.fen);
    const Move hash = parse(b, c.hash);
    MoveGenerator gen(b, nullptr, 1, hash);
    const auto handed = drain(gen);
    ASSERT_FALSE(handed.empty());
    EXPECT_TRUE(movesEqual(handed[0].move, hash));
    EXPECT_EQ(phaseOf(handed[0].move), PhaseHashMove);
    int again = 0;
    for (size_t i = 1; i < handed.size(); ++i) {
      if (!movesEqual(handed[i].move, hash)) continue;
      ++again;
      EXPECT_TRUE(isSkipped(handed[i].move)) << c.hash;
    }
    // A quiet hash move stays in the quiet batch, marked; a capture is dropped.
    EXPECT_EQ(again, c.quiet ? 1 : 0) << c.hash;
    EXPECT_EQ(handed.size(), generateAll(b).size() + (c.quiet ? 1 : 0));
  }
}

TEST(MoveGenerator, InvalidHashMoveIsDropped) {
  Board b;
  MoveGenerator gen(b, nullptr, 1, makeMove(parseSquare("f3"), parseSquare("g5"), Knight));
  EXPECT_EQ(gen.getHashMove(), NullMove);
  EXPECT_EQ(join(movesOf(drain(gen))), StartQuiets);
}

TEST(MoveGenerator, KillersAreValidatedAndMarked) {
  Board b = fromFen("4k3/8/8/4P3/8/8/8/R3K1N1 w - -");
  SearchContext context;
  const int ply = 5;
  const Move gone = makeMove(parseSquare("f3"), parseSquare("g5"), Knight);  // no knight on f3
  const Move valid = makeMove(parseSquare("g1"), parseSquare("e2"), Knight);
  context.setKiller(gone, ply);
  context.setKiller(valid, ply);  // killer1 = g1e2, killer2 = the missing knight
  MoveGenerator gen(b, &context, ply);
  const auto handed = drain(gen);
  ASSERT_FALSE(handed.empty());
  EXPECT_EQ(uci(handed[0].move), "g1e2");
  EXPECT_EQ(phaseOf(handed[0].move), PhaseKiller1);
  int marked = 0;
  for (size_t i = 1; i < handed.size(); ++i) {
    EXPECT_NE(phaseOf(handed[i].move), PhaseKiller2);
    if (movesEqual(handed[i].move, valid)) marked += isSkipped(handed[i].move);
  }
  EXPECT_EQ(marked, 1);

  // A killer whose destination is now taken by an own man is not playable.
  context.clearKillers();
  context.setKiller(makeMove(parseSquare("e1"), parseSquare("e2"), King), ply);
  Board blockedBoard = fromFen("4k3/8/8/4P3/8/8/4P3/R3K1N1 w - -");
  MoveGenerator gen2(blockedBoard, &context, ply);
  for (const Handed& h : drain(gen2)) EXPECT_NE(phaseOf(h.move), PhaseKiller1) << uci(h.move);

  // A killer equal to the hash move is handed out once, as the hash move.
  context.clearKillers();
  context.setKiller(valid, ply);
  MoveGenerator gen3(b, &context, ply, valid);
  const auto withHash = drain(gen3);
  EXPECT_EQ(phaseOf(withHash[0].move), PhaseHashMove);
  EXPECT_NE(phaseOf(withHash[1].move), PhaseKiller1);
}

TEST(MoveGenerator, CounterMoveAndHistoryOrderQuietMoves) {
  Board b;
  const Move e4 = parse(b, "e2e4");
  b.doMove(e4);
  SearchContext context;
  const Move e5 = parse(b, "e7e5");
  context.setCounterMove(e4, e5);
  context.history[makePiece(Black, Knight)][parseSquare("f6")] = 900;
  context.history[makePiece(Black, Pawn)][parseSquare("h5")] = 40;
  MoveGenerator gen(b, &context, 1, NullMove, e4);
  const auto handed = drain(gen);
  ASSERT_EQ(handed.size(), 20u);
  EXPECT_EQ(uci(handed[0].move), "e7e5");
  EXPECT_EQ(phaseOf(handed[0].move), PhaseCounterMove);
  EXPECT_EQ(uci(handed[1].move), "g8f6");
  EXPECT_EQ(uci(handed[2].move), "h7h5");
  // The rest keep generation order.
  EXPECT_EQ(uci(handed[3].move), "b8a6");
  EXPECT_EQ(phaseOf(handed[3].move), PhaseQuiet);
}

TEST(MoveGenerator, LosingCapturesComeAfterQuietMoves) {
  // Qxb4 wins a knight; Qxd6 gives the queen for a pawn.
  Board b = fromFen("4k3/2p5/3p4/8/1n6/8/3Q4/4K3 w - -");
  MoveGenerator gen(b, nullptr, 1);
  const auto handed = drain(gen);
  ASSERT_GE(handed.size(), 3u);
  EXPECT_EQ(uci(handed.front().move), "d2b4");
  EXPECT_EQ(phaseOf(handed.front().move), PhaseGoodCapture);
  EXPECT_EQ(uci(handed.back().move), "d2d6");
  EXPECT_EQ(phaseOf(handed.back().move), PhaseLosingCapture);
  for (size_t i = 1; i + 1 < handed.size(); ++i) EXPECT_EQ(phaseOf(handed[i].move), PhaseQuiet);
}

TEST(MoveGenerator, UnderpromotionsOnlyAtTheRoot) {
  // a7xb8 and a7-a8: all four pieces at ply 0, queen and knight deeper.
  Board b = fromFen("1r2k3/P7/8/8/8/8/8/4K3 w - -");
  Move list[MoveGenerator::MaxMoves];
  MoveGenerator root(b, nullptr, 0);
  int n = root.generateCaptures(list, b.occupied[Black]);
  EXPECT_EQ(join({list, list + n}), "a7b8q a7b8n a7b8r a7b8b a7a8q a7a8n a7a8r a7a8b");
  MoveGenerator deep(b, nullptr, 3);
  n = deep.generateCaptures(list, b.occupied[Black]);
  EXPECT_EQ(join({list, list + n}), "a7b8q a7b8n a7a8q a7a8n");
}

TEST(MoveGenerator, NumberingOrder) {
  struct Case {
    const char* fen;
    const char* expected;
  } cases[] = {
      // Knight promotions keep their plain key, White's queen promotions sit
      // at 4096, bishop and rook promotions go last in generation order.
      {"3n4/2P5/8/8/8/8/8/k3K3 w - -", "c7d8n c7c8n c7d8q c7c8q e1f2 e1e2 e1d2 e1f1 e1d1 c7d8r c7d8b c7c8r c7c8b"},
      // Black's queen promotions land on low squares and join them.
      {"k3K3/8/8/8/8/8/2p5/3N4 b - -", "a8b8 a8b7 a8a7 c2d1n c2c1n c2d1q c2d1r c2d1b c2c1q c2c1r c2c1b"},
  };
  for (const Case& c : cases) {
    Board b = fromFen(c.fen);
    EXPECT_EQ(join(generateAll(b, true)), c.expected) << c.fen;
  }
}

TEST(MoveGenerator, DoubleCheckAllowsOnlyKingMoves) {
  // Rook e8 and knight f3 both check; Bxf3 or a rook move would not help.
  Board b = fromFen("4r1k1/8/8/8/8/5n2/6B1/R3K2R w KQ -");
  const auto moves = generateAll(b);
  EXPECT_EQ(join(moves), "e1d1 e1f1 e1f2");
  MoveGenerator gen(b, nullptr, 1);
  EXPECT_EQ(join(movesOf(drain(gen, true))), "e1d1 e1f1 e1f2");
}

TEST(MoveGenerator, EvasionOrder) {
  // Rook e4 checks; Qxe4 is a losing capture while the pawn on d5 guards e4.
  Board guarded = fromFen("4k3/8/8/3p4/4r3/8/8/4K2Q w - -");
  MoveGenerator gen(guarded, nullptr, 1, parse(guarded, "e1f2"));
  const auto handed = drain(gen, true);
  EXPECT_EQ(join(movesOf(handed)), "e1f2 e1d1 e1f1 e1d2 h1e4");
  EXPECT_EQ(phaseOf(handed.front().move), PhaseHashMove);
  EXPECT_EQ(phaseOf(handed.back().move), PhaseLosingCapture);

  // Without the guard the capture wins the rook and goes first.
  Board free = fromFen("4k3/8/8/8/4r3/8/8/4K2Q w - -");
  MoveGenerator gen2(free, nullptr, 1);
  const auto freeOrder = drain(gen2, true);
  EXPECT_EQ(join(movesOf(freeOrder)), "h1e4 e1d1 e1f1 e1d2 e1f2");
  EXPECT_EQ(phaseOf(freeOrder.front().move), PhaseGoodCapture);
}

TEST(MoveGenerator, EvasionsIncludeBlockingEnPassant) {
  // The queen on f1 checks b5 along the diagonal; exd3 e.p. blocks on d3.
  Board b = fromFen("8/8/8/1k6/3Pp3/8/8/4KQ2 b - d3");
  const auto moves = generateAll(b);
  EXPECT_NE(join(moves).find("e4d3"), std::string::npos) << join(moves);
}

bool givesCheckAfter(Board& b, Move m) {
  const BoardState saved = b.state();
  b.doMove(m);
  const bool check = b.inCheck();
  b.undoMove(m, saved);
  return check;
}

TEST(MoveGenerator, DiscoveredCheckCandidates) {
  // The knight on e6 stands alone between the rook on e4 and the king on
  // e8; two men between, or an enemy man, screen nothing we could uncover.
  Board b = fromFen("4k3/8/4N3/8/4R3/8/3P4/2B1K1Q1 w - -");
  EXPECT_EQ(discoveredCheckCandidates(b), squareBit(parseSquare("e6")));
  Board two = fromFen("4k3/8/4N3/4P3/4R3/8/8/4K3 w - -");
  EXPECT_EQ(discoveredCheckCandidates(two), Bitboard(0));
  Board theirs = fromFen("4k3/8/4n3/8/4R3/8/8/4K3 w - -");
  EXPECT_EQ(discoveredCheckCandidates(theirs), Bitboard(0));
}

TEST(MoveGenerator, QuietChecks) {
  const char* fens[] = {
      // Direct checks by every piece type, discoveries by a knight and a pawn.
      "3k4/8/8/1B6/8/2N5/3P4/R2QK2R w KQ -",
      "4k3/8/4N3/8/4R3/8/3P4/2B1K1Q1 w - -",
      "7k/8/8/4P3/8/2B5/8/K5R1 w - -",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
      "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq -",
  };
  for (const char* fen : fens) {
    Board b = fromFen(fen);
    const Bitboard candidates = discoveredCheckCandidates(b);
    MoveGenerator gen(b, nullptr, 1);
    Move list[MoveGenerator::MaxMoves];
    const int n = gen.generateChecks(list, candidates);
    std::map<Move, int> seen;
    for (int i = 0; i < n; ++i) {
      EXPECT_TRUE(isQuiet(list[i])) << fen << " " << uci(list[i]);
      EXPECT_EQ(++seen[list[i] & 0xFFFFFFFF], 1) << fen << " duplicate " << uci(list[i]);
      // Candidate rooks may slide along their own line and check nobody.
      if (!(candidates & squareBit(moveFrom(list[i])))) {
        EXPECT_TRUE(givesCheckAfter(b, list[i])) << fen << " " << uci(list[i]);
      }
    }
    // Every quiet check is found, except king moves, castling and pushes to
    // the seventh rank, which the quiescence search does not want.
    Move quiets[MoveGenerator::MaxMoves];
    const int q = gen.generateQuiets(quiets);
    for (int i = 0; i < q; ++i) {
      const Move m = quiets[i];
      const int rank = b.sideToMove == White ? rankOf(moveTo(m)) : 7 - rankOf(moveTo(m));
      if (movePiece(m) == King || (movePiece(m) == Pawn && rank >= 6)) continue;
      if (movePiece(m) == Queen && (candidates & squareBit(moveFrom(m)))) continue;
      if (givesCheckAfter(b, m)) {
        EXPECT_TRUE(seen.count(m & 0xFFFFFFFF)) << fen << " missing " << uci(m);
      }
    }
  }
}

// Over many positions of random games: the phased order hands out exactly
// the moves of the full list, each once (skip-marked repeats aside), with
// random hash moves and killers taken from other positions; the legal list
// is the full list less the moves that leave the king attacked.
TEST(MoveGenerator, PhasedOrderCoversEveryMoveOnce) {
  std::mt19937_64 rng(12345);
  SearchContext context;
  std::vector<Move> pool;
  int positions = 0;
  for (int game = 0; game < 40; ++game) {
    Board b;
    for (int ply = 0; ply < 80; ++ply) {
      const auto all = generateAll(b, false, 2);
      std::vector<Move> legal;
      for (Move m : all)
        if (isLegalMove(b, m)) legal.push_back(m);
      // Legal generation drops exactly what the legality test rejects.
      {
        MoveGenerator gen(b, nullptr, 2);
        Move list[MoveGenerator::MaxMoves];
        const int n = gen.generateLegal(list);
        ASSERT_EQ(join({list, list + n}), join(legal)) << b.fen();
      }
      if (legal.empty()) break;
      pool.insert(pool.end(), all.begin(), all.end());

      const Move hash = rng() % 3 ? pool[rng() % pool.size()] : NullMove;
      context.setKiller(pool[rng() % pool.size()], 2);
      context.setKiller(pool[rng() % pool.size()], 2);
      const bool check = b.inCheck();
      MoveGenerator gen(b, &context, 2, hash, NullMove);
      std::map<Move, int> counts, expected;
      for (Move m : all) ++expected[m & 0xFFFFFFFF];
      const auto handed = drain(gen, check);
      for (const Handed& h : handed) {
        if (isSkipped(h.move)) continue;
        const Move key = h.move & 0xFFFFFFFF;
        ++counts[key];
        // The board's validity test may accept a hash move or killer that
        // the generator would not produce (a king move next to the enemy
        // king); the search's legality test drops those after making them.
        const MovePhase phase = phaseOf(h.move);
        if (!expected.count(key) && (phase == PhaseHashMove || phase == PhaseKiller1 || phase == PhaseKiller2)) {
          EXPECT_FALSE(check) << b.fen();
          EXPECT_FALSE(isLegalMove(b, h.move)) << b.fen() << " " << uci(h.move);
          expected[key] = 1;
        }
      }
      ASSERT_EQ(counts, expected) << b.fen() << "\n" << join(movesOf(handed));
      ++positions;

      const Move m = legal[rng() % legal.size()];
      b.doMove(m);
    }
  }
  EXPECT_GT(positions, 1000);
}

TEST(RootMoveGenerator, LegalMovesScoredAndReordered) {
  // The pinned knight on e2 may not move; Bxf7 wins a pawn, Qxa7 loses the queen.
  Board b = fromFen("1k2r3/p4p2/1p6/8/2B5/8/4N3/Q3K3 w - -");
  const Move hash = parse(b, "e1f2");
  RootMoveGenerator root(b, nullptr, hash);
  for (const RootMove& rm : root.rootMoves) EXPECT_NE(moveFrom(rm.move), parseSquare("e2")) << uci(rm.move);
  ASSERT_GE(root.rootMoves.size(), 4u);
  EXPECT_TRUE(movesEqual(root.rootMoves[0].move, hash));
  EXPECT_EQ(root.rootMoves[0].score, 12800);
  EXPECT_EQ(uci(root.rootMoves[1].move), "c4f7");
  EXPECT_EQ(root.rootMoves[1].score, 128);
  EXPECT_EQ(uci(root.rootMoves.back().move), "a1a7");
  EXPECT_EQ(root.rootMoves.back().score, 128 - 1248);
  EXPECT_EQ(phaseOf(root.rootMoves.back().move), PhaseLosingCapture);

  // Deep iterations only bring the new best move to the front.
  const std::vector<RootMove> before = root.rootMoves;
  const Move best = root.rootMoves[3].move;
  root.reorder(best, 8, false);
  EXPECT_TRUE(movesEqual(root.rootMoves[0].move, best));
  EXPECT_EQ(root.rootMoves[1].move, before[0].move);
  EXPECT_EQ(root.rootMoves[3].move, before[2].move);

  // Handing out follows the list; the excluded moves are marked.
  int ordinal = -1;
  EXPECT_TRUE(movesEqual(root.nextMove(ordinal), best));
  EXPECT_EQ(ordinal, 0);
  const Move allowed[] = {root.rootMoves[1].move & ~PhaseMask};
  EXPECT_EQ(root.excludeMovesNotIn(allowed), int(root.rootMoves.size()) - 1);
  EXPECT_FALSE(isExcluded(root.rootMoves[1].move));
  EXPECT_TRUE(isExcluded(root.rootMoves[0].move));

  // The scores written by the search decide after resetAndSort.
  for (size_t i = 0; i < root.rootMoves.size(); ++i) root.rootMoves[i].score = int(i);
  root.resetAndSort();
  EXPECT_EQ(root.rootMoves[0].score, int(root.rootMoves.size()) - 1);
  EXPECT_TRUE(root.moreMoves());
}

TEST(RootMoveGenerator, InCheckKeepsEvasions) {
  Board b = fromFen("4r1k1/8/8/8/8/5n2/6B1/R3K2R w KQ -");
  RootMoveGenerator root(b);
  EXPECT_EQ(root.rootMoves.size(), 3u);
}

}  // namespace
}  // namespace ostrel
