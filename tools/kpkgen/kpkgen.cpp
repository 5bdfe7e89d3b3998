// Builds the king-and-pawn-against-king bitbase by retrograde analysis and
// writes it as a C++ source file with two bit tables:
//   KpkPawnSideToMove  - the side with the pawn is to move
//   KpkDefenderToMove  - the bare king is to move
// Index = (pawn - 8) * 4096 + strongKing * 64 + weakKing, squares seen from
// the pawn side (the pawn moves up the board); bit = byte index/8, bit index%8.
// A set bit means the pawn side wins with best play. Illegal placements are 0.
//
// The analysis is self-contained (it needs none of the engine's tables) so that
// it can run as a build step before the engine libraries exist.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int Positions = 48 * 64 * 64;

int fileOf(int s) { return s & 7; }
int rankOf(int s) { return s >> 3; }
int distance(int a, int b) {
  int df = std::abs(fileOf(a) - fileOf(b)), dr = std::abs(rankOf(a) - rankOf(b));
  return df > dr ? df : dr;
}
bool adjacent(int a, int b) { return distance(a, b) == 1; }
// A pawn on p attacks t (pawns move up).
bool pawnAttacks(int p, int t) { return rankOf(t) == rankOf(p) + 1 && std::abs(fileOf(t) - fileOf(p)) == 1; }

int index(int pawn, int wk, int bk) { return (pawn - 8) * 4096 + wk * 64 + bk; }

// Neighbours of a square, -1 terminated.
struct Neighbours {
  int sq[9];
};
Neighbours neighbours(int s) {
  Neighbours n{};
  int count = 0;
  for (int dr = -1; dr <= 1; ++dr)
    for (int df = -1; df <= 1; ++df) {
      if (!dr && !df) continue;
      int r = rankOf(s) + dr, f = fileOf(s) + df;
      if (r >= 0 && r < 8 && f >= 0 && f < 8) n.sq[count++] = r * 8 + f;
    }
  n.sq[count] = -1;
  return n;
}

// Placement legal with the given side to move (true = White, the pawn side).
bool legal(int pawn, int wk, int bk, bool whiteToMove) {
  if (wk == bk || wk == pawn || bk == pawn || adjacent(wk, bk)) return false;
  // With White to move, Black may not stand in check.
  if (whiteToMove && pawnAttacks(pawn, bk)) return false;
  return true;
}

// After promoting on q with Black to move: the ending with queen or rook is won
// unless Black takes the new piece or is stalemated. True when that holds for
// the given piece (rook-like or queen-like lines from q).
bool promotionWins(int q, int wk, int bk, bool queen) {
  auto onLine = [&](int from, int to) {
    // Is `to` attacked by the new piece on `from` (blocked only by the white king)?
    int df = fileOf(to) - fileOf(from), dr = rankOf(to) - rankOf(from);
    bool straight = df == 0 || dr == 0;
    bool diagonal = std::abs(df) == std::abs(dr);
    if (from == to || !(straight || (queen && diagonal))) return false;
    int sf = (df > 0) - (df < 0), sr = (dr > 0) - (dr < 0);
    for (int f = fileOf(from) + sf, r = rankOf(from) + sr; f != fileOf(to) || r != rankOf(to); f += sf, r += sr)
      if (r * 8 + f == wk) return false;
    return true;
  };
  bool inCheck = onLine(q, bk);
  Neighbours n = neighbours(bk);
  bool hasMove = false;
  for (int i = 0; n.sq[i] >= 0; ++i) {
    int t = n.sq[i];
    if (adjacent(t, wk)) continue;
    if (t == q) return false;  // the new piece is unprotected and falls
    // The black king on t may still be attacked through the square it left.
    if (onLine(q, t)) continue;
    hasMove = true;
  }
  return hasMove || inCheck;
}

class Bitbase {
 public:
  std::vector<std::uint8_t> winWtm = std::vector<std::uint8_t>(Positions, 0);
  std::vector<std::uint8_t> winBtm = std::vector<std::uint8_t>(Positions, 0);

  void solve() {
    bool changed = true;
    while (changed) {
      changed = false;
      for (int pawn = 8; pawn < 56; ++pawn)
        for (int wk = 0; wk < 64; ++wk)
          for (int bk = 0; bk < 64; ++bk) {
            int i = index(pawn, wk, bk);
            if (!winWtm[i] && legal(pawn, wk, bk, true) && whiteWins(pawn, wk, bk)) winWtm[i] = 1, changed = true;
            if (!winBtm[i] && legal(pawn, wk, bk, false) && blackLoses(pawn, wk, bk)) winBtm[i] = 1, changed = true;
          }
    }
  }

 private:
  // White to move: some move reaches a won position with Black to move.
  bool whiteWins(int pawn, int wk, int bk) const {
    Neighbours n = neighbours(wk);
    for (int i = 0; n.sq[i] >= 0; ++i) {
      int t = n.sq[i];
      if (t == pawn || adjacent(t, bk)) continue;
      if (winBtm[index(pawn, t, bk)]) return true;
    }
    int up = pawn + 8;
    if (up == wk || up == bk) return false;
    if (up >= 56) return promotionWins(up, wk, bk, true) || promotionWins(up, wk, bk, false);
    if (winBtm[index(up, wk, bk)]) return true;
    int up2 = pawn + 16;
    return rankOf(pawn) == 1 && up2 != wk && up2 != bk && winBtm[index(up2, wk, bk)];
  }

  // Black to move: checkmated, or every move reaches a won position for White.
  bool blackLoses(int pawn, int wk, int bk) const {
    Neighbours n = neighbours(bk);
    bool hasMove = false;
    for (int i = 0; n.sq[i] >= 0; ++i) {
      int t = n.sq[i];
      if (adjacent(t, wk) || pawnAttacks(pawn, t)) continue;
      if (t == pawn) return false;  // takes the undefended pawn
      hasMove = true;
      if (!winWtm[index(pawn, wk, t)]) return false;
    }
    return hasMove || pawnAttacks(pawn, bk);  // no move: mate wins, stalemate draws
  }
};

void writeTable(std::FILE* out, const char* name, const std::vector<std::uint8_t>& wins) {
  std::fprintf(out, "extern const unsigned char %s[%d];\nconst unsigned char %s[%d] = {", name, Positions / 8, name,
               Positions / 8);
  for (int byte = 0; byte < Positions / 8; ++byte) {
    unsigned v = 0;
    for (int bit = 0; bit < 8; ++bit) v |= unsigned(wins[byte * 8 + bit]) << bit;
    std::fprintf(out, "%s0x%02x,", byte % 16 ? "" : "\n", v);
  }
  std::fprintf(out, "\n};\n\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kpkgen OUTPUT.cpp\n");
    return 2;
  }
  Bitbase bb;
  bb.solve();
  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out, "// Generated by tools/kpkgen; do not edit.\nnamespace ostrel {\n\n");
  writeTable(out, "KpkPawnSideToMove", bb.winWtm);
  writeTable(out, "KpkDefenderToMove", bb.winBtm);
  std::fprintf(out, "}  // namespace ostrel\n");
  return std::fclose(out) == 0 ? 0 : 1;
}
