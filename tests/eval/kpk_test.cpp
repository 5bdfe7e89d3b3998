#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/process.h"
#include "common/test_support.h"
#include "eval/endgame.h"
#include "eval_fixtures.h"

namespace ostrel {
namespace {

using evaltest::boardFrom;
using evaltest::mirroredFen;

struct KpkCase {
  const char* fen;
  bool pawnSideWins;
};

// Verified by hand from the key-square and opposition rules.
const KpkCase HandCases[] = {
    {"8/KP6/8/8/8/8/8/7k w - -", true},  // the pawn promotes unhindered
    {"8/PK6/8/8/8/8/8/7k w - -", true},
    {"k7/8/P7/1K6/8/8/8/8 w - -", false},  // rook pawn, defender in the corner
    {"k7/8/P7/1K6/8/8/8/8 b - -", false},
    {"4k3/8/4K3/4P3/8/8/8/8 w - -", true},  // king on the sixth in front of the pawn
    {"4k3/8/4K3/4P3/8/8/8/8 b - -", true},
    {"4k3/8/3K4/3P4/8/8/8/8 b - -", true},
    {"8/4k3/8/4K3/4P3/8/8/8 w - -", false},  // the defender holds the opposition
    {"8/4k3/8/4K3/4P3/8/8/8 b - -", true},   // ... and loses it when to move
    {"8/8/8/8/8/8/1KP5/6k1 w - -", true},
    {"7k/8/6KP/8/8/8/8/8 w - -", false},     // h-pawn: stalemate traps only
    {"4k3/4P3/4K3/8/8/8/8/8 w - -", true},   // Kf6 Kd7 Kf7 and the pawn queens
    {"4k3/4P3/4K3/8/8/8/8/8 b - -", false},  // Black to move is stalemated
    {"8/8/8/8/8/k7/p7/K7 b - -", false},     // no room to win the corner
    {"3k4/8/4K3/4P3/8/8/8/8 w - -", true},
    {"2k5/8/8/8/8/8/5PK1/8 b - -", true},  // defender too far away
};

TEST(Kpk, HandVerifiedPositionsAndTheirColourFlips) {
  for (const KpkCase& c : HandCases) {
    for (const std::string& fen : {std::string(c.fen), mirroredFen(c.fen)}) {
      Board b = boardFrom(fen);
      const Color pawnSide = b.pawns(White) ? White : Black;
      const Square pawn = lsb(b.pawns(pawnSide));
      EXPECT_EQ(kpkWins(b.kingSquare[pawnSide], pawn, b.kingSquare[opponent(pawnSide)], pawnSide, b.sideToMove),
                c.pawnSideWins)
          << fen;
      const Score expected = !c.pawnSideWins ? 0 : b.sideToMove == pawnSide ? BITBASE_WIN : -BITBASE_WIN;
      EXPECT_EQ(bitbaseScore(b), expected) << fen;
      Evaluator e;
      EXPECT_EQ(e.evaluate(b), expected) << fen;
    }
  }
}

TEST(Kpk, OtherMaterialHasNoBitbaseScore) {
  for (const char* fen :
       {"4k3/8/8/8/8/8/4PP2/4K3 w - -", "4k3/4p3/8/8/8/8/4P3/4K3 w - -", "4k3/8/8/8/8/8/8/4KN2 w - -"})
    EXPECT_EQ(bitbaseScore(boardFrom(fen)), INVALID_SCORE) << fen;
}

// FEN of a K+P against K placement, squares absolute.
std::string placementFen(Square wk, Square pawn, Square bk, bool whitePawn, bool whiteToMove) {
  char cell[64] = {};
  cell[wk] = whitePawn ? 'K' : 'k';
  cell[bk] = whitePawn ? 'k' : 'K';
  cell[pawn] = whitePawn ? 'P' : 'p';
  std::string fen;
  for (int rank = 7; rank >= 0; --rank) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      const char ch = cell[rank * 8 + file];
      if (!ch) {
        ++empty;
        continue;
      }
      if (empty) fen += char('0' + empty);
      empty = 0;
      fen += ch;
    }
    if (empty) fen += char('0' + empty);
    if (rank) fen += '/';
  }
  return fen + (whiteToMove ? " w - - 0 1" : " b - - 0 1");
}

// Compares with the Syzygy KPvK table through the Debian prober, on a sample
// that covers every pawn square with both sides to move and both colours.
// tools/kpk-vs-syzygy.sh compares every legal placement.
TEST(Kpk, AgreesWithSyzygyOnASample) {
  const char* prober = "/usr/games/fathom";
  if (!std::filesystem::exists(prober)) GTEST_SKIP() << "Syzygy prober not installed: " << prober;
  OSTREL_REQUIRE_SHARED(table, "syzygy/KPvK.rtbw");
  const std::string path = std::filesystem::path(table).parent_path().string();

  struct Probe {
    std::string fen;
    bool weWin;
  };
  std::vector<Probe> probes;
  std::mt19937 rng(20261220);
  for (Square pawn = 8; pawn < 56; ++pawn)
    for (int i = 0; i < 100; ++i) {
      const Square wk = Square(rng() % 64), bk = Square(rng() % 64);
      const bool whitePawn = i & 1, whiteToMove = (i >> 1) & 1;
      const Square p = whitePawn ? pawn : pawn ^ 56;
      if (wk == bk || wk == p || bk == p ||
          std::max(std::abs(fileOf(wk) - fileOf(bk)), std::abs(rankOf(wk) - rankOf(bk))) < 2)
        continue;
      const std::string fen = placementFen(wk, p, bk, whitePawn, whiteToMove);
      Board b = boardFrom(fen);
      // The side not to move may not stand in check.
      if (b.anyAttacks(b.kingSquare[opponent(b.sideToMove)], b.sideToMove)) continue;
      const Color pawnSide = whitePawn ? White : Black;
      probes.push_back(
          {fen, kpkWins(b.kingSquare[pawnSide], p, b.kingSquare[opponent(pawnSide)], pawnSide, b.sideToMove)});
    }

  std::atomic<size_t> next{0};
  std::atomic<int> checked{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t)
    workers.emplace_back([&] {
      for (size_t i; (i = next.fetch_add(1)) < probes.size();) {
        const Probe& pr = probes[i];
        test::ProcessSpec job(prober, {"--path=" + path, "--test", pr.fen});
        const test::ProcessResult r = test::runProcess(job);
        const bool whiteWins = r.out.rfind("1-0", 0) == 0, blackWins = r.out.rfind("0-1", 0) == 0;
        const bool draw = r.out.rfind("1/2-1/2", 0) == 0;
        if (!whiteWins && !blackWins && !draw) {
          ADD_FAILURE() << "prober gave no result for " << pr.fen << ": " << r.out << r.err;
          continue;
        }
        const bool pawnSideWins = pr.fen.find('P') != std::string::npos ? whiteWins : blackWins;
        EXPECT_EQ(pr.weWin, pawnSideWins) << pr.fen;
        checked.fetch_add(1);
      }
    });
  for (auto& w : workers) w.join();
  EXPECT_GT(checked.load(), 3000);
}

}  // namespace
}  // namespace ostrel
