/*
 * Scores pawns in two stages. computePawnRecord walks one side's pawns against the enemy's and
 * leaves sums, bitboards and counts in a record; pieceDependentPawnTerms later reads that record
 * together with the pieces and adds both to the caller's score. Both lean on span masks that stay
 * zero until initPawnTables has run, so it comes first. The outside-passer flags compare the files
 * of both sides and therefore wait until two records exist.
 */
#include "eval/pawns.h"

#include <cstring>
#include <mutex>

#include "eval/eval_util.h"

namespace ostrel {

namespace pawn_masks {
Bitboard ForwardFile[2][64];
Bitboard PassedSpan[2][64];
Bitboard AttackSpan[2][64];
// Ends one rank behind the pawn, so a neighbour standing level with it is not in the mask.
Bitboard SupportSpan[2][64];
Bitboard AdjacentFiles[8];
}  // namespace pawn_masks

namespace {

using namespace pawn_masks;
using evalutil::mostAdvanced;
using evalutil::relRank;

// Indexed by one side's passed files, then by the files holding pawns of either side.
std::uint8_t OutsidePasser[256][256];

// Indexed by rank 1..8 as seen from the pawn's side; rank 8 only occurs in
// malformed positions and scores nothing.
constexpr int PassedMid[9] = {0, 0, 0, 0, 0, 27, 98, 134, 0};
constexpr int PassedEnd[9] = {0, 0, 0, 0, 18, 68, 150, 224, 0};
constexpr int CandidateMid[9] = {0, 0, 0, 0, 0, 10, 96, 0, 0};
constexpr int CandidateEnd[9] = {0, 0, 0, 0, 0, 16, 96, 0, 0};
constexpr int DefendedPasserMid[9] = {0, 0, 0, 12, 1, 24, 90, 174, 0};
constexpr int DefendedPasserEnd[9] = {0, 0, 0, 8, 13, 28, 56, 56, 0};
constexpr int SideBySideMid[9] = {0, 0, 0, 0, 15, 94, 220, 288, 0};
constexpr int SideBySideEnd[9] = {0, 0, 0, 0, 43, 93, 256, 320, 0};

constexpr int DoubledMid[8] = {-44, 0, -20, -16, -16, -20, 0, -44};
constexpr int DoubledEnd[8] = {-45, -20, -27, -21, -21, -27, -20, -45};
constexpr int TripledMid[8] = {0, -29, -6, -7, -7, -6, -29, 0};
constexpr int TripledEnd[8] = {-29, -64, -30, -44, -44, -30, -64, -29};
constexpr int IsolatedMid[8] = {0, 0, -14, -17, -17, -14, 0, 0};
constexpr int IsolatedEnd[8] = {-4, -8, -10, -17, -17, -10, -8, -4};
// In 64ths: a passer on the a file and rank 6 scores 98 * 80 / 64 = 122 in the middlegame.
constexpr int PassedFileFactor[8] = {80, 82, 80, 75, 75, 80, 82, 80};

// Passed pawn blocked at distance d by the first man ahead: [rank][d].
struct BlockerValues {
  // Column 0 stays unused because a blocker is at least one square ahead.
  int ownMid[8][8], ownEnd[8][8], enemyMid[8][8], enemyEnd[8][8];
};
// clang-format off
constexpr BlockerValues Blockers = {
    {{}, {}, {0, -40, -37, -37, -22, -35, -7}, {0, -27, -28, -13, -27, -30}, {0, -32, 0, -17, -28}, {0, -39, -8, -42},
     {0, -26, -43}, {0, 0}},
    {{}, {}, {0, 0, 0, 0, -9, -17, -8}, {0, -1, -13, -13, -26, -25}, {0, -5, -4, -8, -15}, {0, -18, -16, -27},
     {0, -43, -43}, {0, -43}},
    {{}, {}, {0, -43, -43, -43, -43, -43, -43}, {0, -43, -43, -32, -36, -37}, {0, -43, -12, 0, -7}, {0, -30, 0, 0},
     {0, -43, -22}, {0, -43}},
    {{}, {}, {0, -15, -13, 0, -6, -9, -4}, {0, -23, -11, -12, -6, -10}, {0, -27, -10, -4, -1}, {0, -43, -19, -11},
     {0, -43, -38}, {0, -43}},
};
// clang-format on

constexpr Square ahead(Color c, Square sq, int steps) { return c == White ? sq + 8 * steps : sq - 8 * steps; }

// Ranks from..to (1-based, as seen from `c`) as one mask.
constexpr Bitboard relativeRanks(Color c, int from, int to) {
  Bitboard b = 0;
  // Black counts from the other end, so its rank 2 is RankMask[6]. A range with from above to
  // gives an empty mask.
  for (int r = from; r <= to; ++r) b |= RankMask[c == White ? r - 1 : 8 - r];
  return b;
}

void buildTables() {
  for (int f = 0; f < 8; ++f) AdjacentFiles[f] = FileMask[f - 1] | FileMask[f + 1];
  for (Color c : {White, Black}) {
    for (Square sq = 0; sq < 64; ++sq) {
      int f = fileOf(sq), r = relRank(sq, c);
      Bitboard aheadRanks = r < 8 ? relativeRanks(c, r + 1, 8) : 0;
      Bitboard upTo7 = relativeRanks(c, 1, 7);
      ForwardFile[c][sq] = FileMask[f] & aheadRanks;
      AttackSpan[c][sq] = AdjacentFiles[f] & aheadRanks & upTo7;
      PassedSpan[c][sq] = (FileMask[f] | AdjacentFiles[f]) & aheadRanks & upTo7;
      SupportSpan[c][sq] = r > 2 ? AdjacentFiles[f] & relativeRanks(c, 2, r - 1) : 0;
    }
  }
  std::memset(OutsidePasser, 0, sizeof OutsidePasser);
  // Starts at 1 because __builtin_ctz and __builtin_clz are undefined for 0; row 0 keeps the zeros
  // from memset.
  for (int p = 1; p < 256; ++p) {
    int low = __builtin_ctz(unsigned(p)), high = 31 - __builtin_clz(unsigned(p));
    for (int a = 0; a < 256; ++a) {
      // The outermost passer qualifies when no pawn is nearer the edge, the next two files inward
      // are empty and some pawn stands on the other half of the board. A passer on the a file with
      // pawns on a, f, g and h gives the mask 0xE1; 0xE1 & 0b110 is 0, so it counts. A further
      // pawn on the b file sets bit 1 and it does not.
      bool leftPasser = low <= 3 && (a & 0xF0) && !(a & ((1 << low) - 1)) && !(a & (0b110 << low));
      bool rightPasser = high >= 4 && (a & 0x0F) && !(a >> (high + 1)) && !(a & (0b011 << (high - 2)));
      OutsidePasser[p][a] = leftPasser || rightPasser;
    }
  }
}

std::once_flag tablesBuilt;

// Number of files beside `t` on which the first pawn met going back from the
// rank below t down to rank 2 is one of ours.
int backwardDefenders(Color s, Square t, Bitboard own, Bitboard allPawns) {
  // If the nearest pawn below t is ours, no pawn stops it from walking up to the rank where it
  // guards t. An enemy pawn met first blocks that file.
  int rt = relRank(t, s);
  if (rt <= 2) return 0;
  Bitboard ranks = relativeRanks(s, 2, rt - 1);
  int defenders = 0;
  for (int g : {fileOf(t) - 1, fileOf(t) + 1}) {
    Bitboard onFile = allPawns & FileMask[g] & ranks;
    if (onFile && testBit(own, mostAdvanced(onFile, s))) ++defenders;
  }
  return defenders;
}

// Asks whether a square in front is attacked by more enemy pawns than ours can cover. White d3 and
// c4 against e5: d4 has one attacker and c4 is already too far up to guard it, 1 - 0 > 0, so d3 is
// backward. With c3 instead of c4, 1 - 1 = 0 and it is not.
bool isBackward(Color s, Square sq, int r, Bitboard own, Bitboard enemy) {
  Bitboard allPawns = own | enemy;
  // From rank 2 the double step is tested too, and trouble on either square is enough. A pawn of
  // either side in the way ends the test with false.
  int looks = r == 2 ? 2 : 1;
  for (int step = 1; step <= looks; ++step) {
    Square t = ahead(s, sq, step);
    if (!isSquare(t) || testBit(allPawns, t)) return false;
    int attackers = popCount(PawnAttackers[t][opponent(s)] & enemy);
    if (attackers - backwardDefenders(s, t, own, allPawns) > 0) return true;
  }
  return false;
}

}  // namespace

// Threads that arrive during the first build wait until it has finished.
void initPawnTables() { std::call_once(tablesBuilt, buildTables); }

int outsidePasser(std::uint8_t passedFiles, std::uint8_t anyPawnFiles) {
  return OutsidePasser[passedFiles][anyPawnFiles];
}

void setOutsidePassers(PawnRecord& white, PawnRecord& black) {
  std::uint8_t files = white.pawnFiles | black.pawnFiles;
  white.outsidePassed = outsidePasser(white.passedFiles, files);
  black.outsidePassed = outsidePasser(black.passedFiles, files);
}

void computePawnRecord(const Board& board, Color s, PawnRecord& rec) {
  const Color o = opponent(s);
  const Bitboard own = board.pawns(s), enemy = board.pawns(o);
  std::memset(&rec, 0, sizeof rec);
  rec.enemyPawnAttacks = evalutil::pawnAttacks(o, enemy);

  // Candidates by the direction of their single file of sentries (left, right),
  // and those whose bonus currently counts.
  Bitboard candidates[2] = {0, 0};
  Bitboard counted = 0;
  // The scores are summed in registers; the record is written once at the end.
  int mid = 0, end = 0;

  // Runs from the lowest square up. That order fills the slots in ascending order and lets a
  // candidate find partners entered earlier.
  for (Bitboard todo = own; todo;) {
    const Square sq = popLsb(todo);
    const int f = fileOf(sq), r = relRank(sq, s);

    // The bound protects the eight slots of the record.
    if (rec.pawnCount < 8) rec.pawns[rec.pawnCount++] = {std::int8_t(sq), 0};
    if (testBit(LightSquares, sq))
      ++rec.lightPawns;
    else
      ++rec.darkPawns;
    rec.pawnFiles |= std::uint8_t(1 << f);

    bool passed = !(enemy & PassedSpan[s][sq]);
    const Bitboard doubled = own & ForwardFile[s][sq];
    const bool isolated = !(own & AdjacentFiles[f]);
    const bool unsupported = !(own & SupportSpan[s][sq]);

    // The penalty falls on the pawns behind, which also stop being passed; the front pawn keeps
    // its status. Three pawns on the c file cost 6 for the rearmost and 20 for the middle one, 26
    // in mid.
    if (doubled) {
      if (moreThanOne(doubled)) {
        mid += TripledMid[f];
        end += TripledEnd[f];
      } else {
        mid += DoubledMid[f];
        end += DoubledEnd[f];
      }
      passed = false;
    }

    bool weak = isolated;
    if (isolated) {
      // An isolated passer escapes the penalty but still enters rec.weak, which pieceTerms counts
      // as a target.
      if (!passed) {
        mid += IsolatedMid[f];
        end += IsolatedEnd[f];
      }
    } else if (r < 6 && unsupported && isBackward(s, sq, r, own, enemy)) {
      mid -= 3;
      weak = true;
    }

    if (weak) {
      rec.weak |= squareBit(sq);
      if (!passed && !(enemy & FileMask[f])) ++rec.weakOnOpenFile;
    }

    if (passed) {
      mid += PassedMid[r] * PassedFileFactor[f] / 64;
      end += PassedEnd[r] * PassedFileFactor[f] / 64;
      rec.passed |= squareBit(sq);
      rec.passedFiles |= std::uint8_t(1 << f);
    } else if (!(enemy & ForwardFile[s][sq])) {
      const Bitboard span = PassedSpan[s][sq];
      const bool left = enemy & span & FileMask[f - 1], right = enemy & span & FileMask[f + 1];
      // Enemy pawns ahead on both neighbouring files, or on neither, rule out a candidate.
      if (left != right) {
        const int dir = right ? 1 : -1;
        const Bitboard pointingBack = candidates[right ? 0 : 1];
        int sentries = 0, supporters = 0;
        Square paired = InvalidSquare;
        // Moves away from the pawn until the board edge, a file without pawns, or a surplus of
        // more than one sentry.
        for (int g = f + dir; g >= 0 && g < 8 && ((own | enemy) & FileMask[g]); g += dir) {
          // From the enemy's end: its pawns up to our first, then ours up to its next.
          Bitboard e = enemy & FileMask[g], m = own & FileMask[g];
          // Enemy pawns beyond our most advanced one on this file are sentries; our pawns up to
          // the next enemy are supporters. Whatever lies further back is ignored.
          while (e && (!m || (s == White ? msb(e) > msb(m) : lsb(e) < lsb(m)))) {
            ++sentries;
            clearBit(e, mostAdvanced(e, s));
          }
          while (m && (!e || (s == White ? msb(m) > msb(e) : lsb(m) < lsb(e)))) {
            Square q = mostAdvanced(m, s);
            ++supporters;
            if (testBit(pointingBack, q)) paired = q;
            clearBit(m, q);
          }
          if (sentries > supporters + 1) break;
        }
        // White e5 and f4 against f7: one sentry and one supporter, so e5 becomes a candidate
        // worth 10 in mid and 16 in end.
        if (supporters >= sentries) {
          candidates[right ? 1 : 0] |= squareBit(sq);
          if (paired == InvalidSquare) {
            counted |= squareBit(sq);
            mid += CandidateMid[r];
            end += CandidateEnd[r];
          } else {
            // Two candidates leaning on each other are paid once, for the one further up. White e6
            // and g5 against f7: g5 is scanned first and gets 10 in mid, then e6 finds it among
            // its supporters, adds 96 and takes the 10 back.
            const int h = relRank(paired, s);
            if (r > h) {
              counted |= squareBit(sq);
              mid += CandidateMid[r];
              end += CandidateEnd[r];
              if (testBit(counted, paired)) {
                clearBit(counted, paired);
                mid -= CandidateMid[h];
                end -= CandidateEnd[h];
              }
            }
          }
        }
      }
    }

    if (!passed && r >= 4) {
      int bonus = 6 * (r - 3);
      // Of two pawns abreast the left one gets the doubled share: White d5 and e5 earn 24 and 12.
      // The file test keeps sq + 1 from wrapping to the next rank.
      if (f < 7 && testBit(own, sq + 1)) bonus *= 2;
      mid += bonus;
      end += bonus;
    }
  }

  // Set after the walk, since a later pawn can still strip an earlier one of its bonus.
  for (int i = 0; i < rec.pawnCount; ++i) rec.pawns[i].candidate = testBit(counted, rec.pawns[i].square);

  // Needs the finished set of passers, hence a second loop. Two abreast are paid once, through the
  // left pawn.
  for (Bitboard todo = rec.passed; todo;) {
    const Square sq = popLsb(todo);
    const int r = relRank(sq, s);
    if (fileOf(sq) < 7 && testBit(rec.passed, sq + 1)) {
      mid += SideBySideMid[r];
      end += SideBySideEnd[r];
    } else if (PawnAttackers[sq][s] & rec.passed) {
      mid += DefendedPasserMid[r];
      end += DefendedPasserEnd[r];
    }
  }
  rec.mid = mid;
  rec.end = end;
}

void pieceDependentPawnTerms(const Board& board, Color s, const PawnRecord& rec, SideScore& total) {
  const Color o = opponent(s);
  // Summed locally so that the board's fields stay in registers.
  SideScore score;
  score.mid = rec.mid;
  score.end = rec.end;

  // Weak pawns on open files cost nothing here unless the enemy has a queen or rook to press them.
  if (board.queens(o) | board.rooks(o)) {
    score.mid -= 24 * rec.weakOnOpenFile;
    score.end -= 19 * rec.weakOnOpenFile;
  }

  // A centre pawn still on its home square with one of our own men in front.
  const Bitboard ownPieces = board.occupied[s] & ~board.pawns(s);
  for (int f : {3, 4}) {
    Square home = s == White ? 8 + f : 48 + f;
    if (testBit(board.pawns(s), home) && testBit(ownPieces, ahead(s, home, 1))) score.mid -= 27;
  }

  const Bitboard occ = board.allOccupied;
  for (Bitboard todo = rec.passed; todo;) {
    const Square sq = popLsb(todo);
    const int r = relRank(sq, s), f = fileOf(sq);

    if (const Bitboard front = ForwardFile[s][sq] & occ) {
      // The nearest man decides. A White passer on e5 with an enemy piece on e6 has r = 5 and d =
      // 1, giving -30 and -43.
      const Square b = s == White ? lsb(front) : msb(front);
      const int d = relRank(b, s) - r;
      if (r >= 2) {
        const bool ownBlocker = testBit(board.occupied[s], b);
        score.mid += ownBlocker ? Blockers.ownMid[r][d] : Blockers.enemyMid[r][d];
        score.end += ownBlocker ? Blockers.ownEnd[r][d] : Blockers.enemyEnd[r][d];
      }
    }

    // A rook of ours behind the passer; the slider lookup only when one is on the file.
    if (const Bitboard behind = ForwardFile[o][sq] & board.rooks(s); behind && (rookAttacks(sq, occ) & behind))
      score.end += 13;

    if (r >= 6 && r < 8) {
      const Square queening = s == White ? 56 + f : f;
      // This test and the next can both hold: a queening square reached by both sides nets 57 - 21
      // = 36 and 51 - 44 = 7.
      if (evalutil::pieceAttackers(board, s, queening)) {
        score.mid += 57;
        score.end += 51;
      }
      if (evalutil::pieceAttackers(board, o, queening) | (PawnAttackers[queening][o] & board.pawns(o))) {
        score.mid -= 21;
        score.end -= 44;
      }
    }
  }
  total.mid += score.mid;
  total.end += score.end;
}

}  // namespace ostrel
