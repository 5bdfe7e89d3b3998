/*
 * Answers win/draw/loss and distance-to-zero queries from memory-mapped Syzygy files. Setup finds
 * which tables exist in the given directories and enters them in a hash keyed by material; a file
 * is mapped and checked when a probe first needs it. A probe goes from material key to table,
 * turns the position into a sub-table and an index, and decodes the value at that index from a
 * compressed block. Parsed tables hold raw pointers into their mapping, so the two live and die
 * together. Freeing or repeating the setup invalidates tables handed out before.
 */
#include "tablebases/tables.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/bitboard.h"
#include "tablebases/syzygy.h"

namespace ostrel {
namespace tb {
namespace {

constexpr std::uint32_t WdlMagic = 0x5D23E871;
constexpr std::uint32_t DtzMagic = 0xA50C66D7;

constexpr std::uint64_t KeyMultiplier[2][6] = {{0, 0xEC0ADE190C0F6003ULL, 0xD2FB81862830191FULL,
                                                0xAADC1A2BE446234DULL, 0x985DEB9FC49333F9ULL, 0xA3EC1ABC71E90863ULL},
                                               {0, 0xA24F0F571BB202E7ULL, 0xBAEB854CD3259441ULL,
                                                0xD5A4C95928F2FBE3ULL, 0xFD7866B439B94495ULL, 0xD6E4E47D24962951ULL}};

using Counts = std::array<std::array<int, 7>, 2>;  // [colour][piece type], kings included

// Sums count times multiplier, wrapping in 64 bits, so the order of the men does not matter. Kings
// are left out. With swapColours the other colour's multipliers are used, which gives the key of
// the same material with White and Black exchanged.
std::uint64_t keyOf(const Counts& c, bool swapColours) {
  std::uint64_t key = 0;
  for (int col = 0; col < 2; ++col)
    for (int t = Pawn; t <= Queen; ++t)
      key += std::uint64_t(c[col][t]) * KeyMultiplier[swapColours ? 1 - col : col][t];
  return key;
}

// ---------------------------------------------------------------------------
// Index tables

constexpr int offDiagonal(int s) { return rankOf(s) - fileOf(s); }
constexpr int flipDiagonal(int s) { return (s >> 3) | ((s & 7) << 3); }
constexpr int edgeDistance(int s) { return std::min(fileOf(s), 7 - fileOf(s)); }

// Turns squares into dense numbers. The numbering has to match the one the files were built with,
// so the order of the loops and square lists below is part of the file format.
struct IndexTables {
  std::uint64_t binomial[MaxMen + 1][64];  // [k][n] = C(n, k)
  int triangle[64];
  int lower[64];
  int kingPair[10][64];
  int flap[64];
  int ptwist[64];
  std::uint64_t pawnIndex[5][24];
  std::uint64_t pawnFactor[5][4];

  IndexTables() {
    for (int k = 0; k <= MaxMen; ++k)
      for (int n = 0; n < 64; ++n) {
        std::uint64_t c = k <= n ? 1 : 0;
        // The division is exact because c is C(n, i + 1) after step i. For k = 2, n = 5 it goes 1,
        // 5, then 5 * 4 / 2 = 10.
        for (int i = 0; i < k && c; ++i) c = c * std::uint64_t(n - i) / std::uint64_t(i + 1);
        binomial[k][n] = c;
      }
    // The a1-d1-d4 triangle: six squares below the long diagonal first, then the four on it. The
    // king-pair loops and indexOf() rely on that split at 6.
    constexpr int TriangleSquares[10] = {1, 2, 3, 10, 11, 19, 0, 9, 18, 27};
    for (int s = 0; s < 64; ++s) {
      int n = s;
      if (fileOf(n) >= 4) n ^= 7;
      if (rankOf(n) >= 4) n ^= 56;
      if (offDiagonal(n) > 0) n = flipDiagonal(n);
      // The mirrorings fold the board onto these ten squares, so the search succeeds. h8 (63)
      // becomes a8 (56), then a1 (0), which is number 6.
      triangle[s] = int(std::find(TriangleSquares, TriangleSquares + 10, n) - TriangleSquares);
      const int r = rankOf(s), f = fileOf(s);
      lower[s] = -1;
      if (r < f) {
        // Numbers the 28 squares below the diagonal row by row: b1 is 0, h1 is 6, c2 is 7 and h7
        // is 27.
        int v = 0;
        for (int k = 0; k < r; ++k) v += 7 - k;
        lower[s] = v + f - r - 1;
      }
    }
    auto adjacent = [](int a, int b) {
      return std::max(std::abs(fileOf(a) - fileOf(b)), std::abs(rankOf(a) - rankOf(b))) <= 1;
    };
    // One running number over three passes gives the non-adjacent king pairs 0 to 461, those with
    // both kings on the diagonal last. A first king on the diagonal gets partners only on or below
    // it, because indexOf() has flipped the board by then; other pairs stay -1.
    int next = 0;
    for (auto& row : kingPair)
      for (int& v : row) v = -1;
    for (int t = 0; t < 6; ++t)
      for (int s = 0; s < 64; ++s)
        if (!adjacent(s, TriangleSquares[t])) kingPair[t][s] = next++;
    for (int t = 6; t < 10; ++t)
      for (int s = 0; s < 64; ++s)
        if (offDiagonal(s) < 0 && !adjacent(s, TriangleSquares[t])) kingPair[t][s] = next++;
    for (int t = 6; t < 10; ++t)
      for (int s = 0; s < 64; ++s)
        if (offDiagonal(s) == 0 && !adjacent(s, TriangleSquares[t])) kingPair[t][s] = next++;
    for (int s = 0; s < 64; ++s) {
      // Orders pawn squares by distance from the edge, then rank: a2 and h2 are 0, a7 is 5, b2 is
      // 6, d7 is 23.
      flap[s] = 6 * edgeDistance(s) + rankOf(s) - 1;
      // Counts down over the 48 pawn squares in the same file order, a square just before its
      // mirror image: a2 is 47, h2 46, a3 45, e7 0. Once the lowest-flap pawn is mirrored to files
      // a to d, its fellow pawns have lower values than it has.
      ptwist[s] = 47 - 12 * edgeDistance(s) - 2 * (rankOf(s) - 1) - (fileOf(s) >= 4 ? 1 : 0);
    }
    for (int k = 0; k < 5; ++k)
      for (int f = 0; f < 4; ++f) {
        std::uint64_t sum = 0;
        for (int j = 6 * f; j < 6 * f + 6; ++j) {
          // Where the index range of lead pawn j starts, with k further pawns of its colour: a
          // lead pawn on sq leaves them C(ptwist[sq], k) placements. For k = 1 on the a-file the
          // starts are 0, 47, 92, 135, 176 and 215, and pawnFactor is 252.
          pawnIndex[k][j] = sum;
          const int sq = 8 * (j % 6 + 1) + j / 6;
          sum += binomial[k][ptwist[sq]];
        }
        pawnFactor[k][f] = sum;
      }
  }
};

const IndexTables& indexTables() {
  static const IndexTables tables;
  return tables;
}

// ---------------------------------------------------------------------------
// Table data

std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
// Built byte by byte, so the data may be unaligned and the host's byte order does not matter.
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint64_t be64(const std::uint8_t* p) { return std::uint64_t(be32(p)) << 32 | be32(p + 4); }

// Owns one mapped range and unmaps it on destruction. Copying is disabled because two owners would
// unmap the same range twice.
struct Mapping {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  Mapping() = default;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() { release(); }
  void release() {
    if (data && munmap(const_cast<std::uint8_t*>(data), size) != 0)
      report("unmap failed, error code " + std::to_string(errno));
    data = nullptr;
    size = 0;
  }
};

// One independently compressed value array.
struct Pairs {
  std::uint8_t flags = 0;
  bool single = false;
  std::uint8_t constValue = 0;
  // A block is 1 << blockBits bytes, and a sparse entry covers 1 << idxBits indices.
  int blockBits = 0, idxBits = 0, minLen = 0, maxLen = 0;
  std::uint32_t numBlocks = 0, extraBlocks = 0, numSyms = 0;
  std::uint64_t numIndices = 0;
  const std::uint8_t* first = nullptr;  // uint16 per code length
  const std::uint8_t* symbols = nullptr;
  const std::uint8_t* sparseIndex = nullptr;
  const std::uint8_t* blockLengths = nullptr;
  const std::uint8_t* blocks = nullptr;
  // Lowest code of length minLen + x, shifted to the top of 64 bits. The entry for maxLen is 0,
  // which ends the search in decodeValue().
  std::uint64_t limit[33] = {};
  std::vector<std::uint32_t> symbolLength;
  // DTZ only: value lists chosen by wdl 2, -2, 1 and -1, in that order.
  const std::uint8_t* map[4] = {};
  std::uint16_t mapLength[4] = {};
  bool map16 = false;
};

// The layout for one stored side and lead-pawn file. Slots follow the piece list; a group is a run
// of men indexed together, and its length and factor sit at its first slot.
struct SubTable {
  std::uint8_t pieces[MaxMen] = {};
  std::uint8_t groupLength[MaxMen] = {};  // at each group's first slot, else 0
  std::uint64_t factor[MaxMen] = {};
  std::uint64_t size = 0;
  Pairs pairs;
};

struct TableData {
  Mapping mapping;
  bool hasPawns = false, symmetric = false;
  int men = 0;
  int leadLength = 0;  // men in the leading group
  int leadColour = 0, leadPawns = 0, otherPawns = 0;
  std::uint64_t tableKey = 0;  // key with the table's own white as White
  SubTable sub[4][2];          // [lead-pawn file][stored side]
};

// Bounds-checked reader. The first failed read clears ok for good, and later reads then give 0 or
// null, so a caller may read several fields and test ok once. Aligning moves pos unchecked; the
// next read or the final size test catches an overrun.
struct Cursor {
  const std::uint8_t* base;
  std::size_t size;
  std::size_t pos = 0;
  bool ok = true;
  bool has(std::uint64_t n) {
    if (!ok || n > size || pos > size - n) ok = false;
    return ok;
  }
  std::uint8_t u8() { return has(1) ? base[pos++] : 0; }
  std::uint16_t u16() {
    if (!has(2)) return 0;
    pos += 2;
    return le16(base + pos - 2);
  }
  std::uint32_t u32() {
    if (!has(4)) return 0;
    pos += 4;
    return le32(base + pos - 4);
  }
  const std::uint8_t* take(std::uint64_t n) {
    if (!has(n)) return nullptr;
    pos += n;
    return base + pos - n;
  }
  void alignEven() { pos += pos & 1; }
  void align64() { pos = (pos + 63) & ~std::size_t(63); }
};

// Reads one compression header and prepares its code limits and symbol lengths. Sparse index,
// block lengths and blocks come later in the file, so parseTable() fills those pointers. The size
// passed in is the number of values, fixed beforehand by setupSubTable().
bool parsePairs(Cursor& c, Pairs& p, std::uint64_t size) {
  p.flags = c.u8();
  if (p.flags & 0x80) {
    p.single = true;
    p.constValue = c.u8();
    return c.ok;
  }
  p.blockBits = c.u8();
  p.idxBits = c.u8();
  p.extraBlocks = c.u8();
  p.numBlocks = c.u32();
  p.maxLen = c.u8();
  p.minLen = c.u8();
  // The decoder keeps at least 32 valid bits in its window.
  if (!c.ok || p.idxBits < 1 || p.idxBits > 40 || p.blockBits > 24 || p.minLen < 1 || p.maxLen > 32 ||
      p.minLen > p.maxLen)
    return false;
  const int h = p.maxLen - p.minLen + 1;
  p.first = c.take(2 * h);
  p.numSyms = c.u16();
  p.symbols = c.take(3 * std::uint64_t(p.numSyms));
  if (p.numSyms & 1) c.take(1);
  if (!c.ok) return false;
  // Rounded up: 1000 values with idxBits 8 need (1000 + 255) >> 8 = 4 entries.
  p.numIndices = (size + (std::uint64_t(1) << p.idxBits) - 1) >> p.idxBits;

  std::uint64_t base[33] = {};
  // Longer codes sort below shorter ones, so the lowest code of a length follows from the next
  // longer length. With minLen 2, maxLen 3 and first = {2, 0}, base[1] is 0 and base[0] is (0 + 2
  // - 0) / 2 = 1: codes 000 and 001 are symbols 0 and 1, and 01, 10, 11 are 2, 3, 4.
  for (int x = h - 2; x >= 0; --x) base[x] = (base[x + 1] + le16(p.first + 2 * x) - le16(p.first + 2 * x + 2)) / 2;
  for (int x = 0; x < h; ++x) p.limit[x] = base[x] << (64 - (p.minLen + x));

  // Symbol lengths, children before parents; a damaged tree (child out of
  // range, a cycle, a run longer than a block can hold) rejects the table.
  p.symbolLength.assign(p.numSyms, 0);
  // An explicit stack keeps a deep tree from exhausting the call stack. A pair is opened, waits
  // below its children and is summed when it comes up again. A symbol pushed twice is just summed
  // again to the same length.
  std::vector<std::uint32_t> stack;
  std::vector<std::uint8_t> state(p.numSyms, 0);  // 0 new, 1 open, 2 done
  for (std::uint32_t s0 = 0; s0 < p.numSyms; ++s0) {
    if (state[s0]) continue;
    stack.push_back(s0);
    while (!stack.empty()) {
      const std::uint32_t s = stack.back();
      const std::uint8_t* r = p.symbols + 3 * s;
      // Two 12-bit numbers in three bytes: 34 12 05 gives left 0x234 and right 0x051. A right of
      // 0xFFF marks a leaf, whose left is the value itself.
      const std::uint32_t left = r[0] | (r[1] & 0xF) << 8, right = r[1] >> 4 | r[2] << 4;
      if (right == 0xFFF) {
        p.symbolLength[s] = 1;
        state[s] = 2;
        stack.pop_back();
        continue;
      }
      if (left >= p.numSyms || right >= p.numSyms) return false;
      if (state[s] == 0) {
        state[s] = 1;
        for (std::uint32_t child : {left, right}) {
          if (state[child] == 1) return false;
          if (state[child] == 0) stack.push_back(child);
        }
        continue;
      }
      if (state[left] != 2 || state[right] != 2) return false;
      p.symbolLength[s] = p.symbolLength[left] + p.symbolLength[right];
      // Block lengths are stored as a 16-bit count minus one, so 65536 is the most a block can
      // hold.
      if (p.symbolLength[s] > 65536) return false;
      state[s] = 2;
      stack.pop_back();
    }
  }
  return true;
}

// Goes from sparse entry to block, to code, then down the symbol tree. Unless the table is a
// single value, index must be below the sub-table's size, because the sparse entry is read without
// a check. False means the data led outside its tables.
bool decodeValue(const Pairs& p, std::uint64_t index, int& value) {
  if (p.single) {
    value = p.constValue;
    return true;
  }
  const std::uint8_t* entry = p.sparseIndex + 6 * (index >> p.idxBits);
  std::uint64_t block = le32(entry);
  // An entry describes the middle of its span, and r becomes the offset from the start of the
  // entry's block. With idxBits 6, index 100 uses entry 1, whose middle is index 96, so r is the
  // stored offset plus 36 - 32 = 4.
  std::int64_t r = std::int64_t(index & ((std::uint64_t(1) << p.idxBits) - 1)) -
                   (std::int64_t(1) << (p.idxBits - 1)) + le16(entry + 4);
  // The last entries may point past the real blocks and walk back: the
  // length table has extra entries for them.
  const std::uint64_t lengths = std::uint64_t(p.numBlocks) + p.extraBlocks;
  if (block >= lengths) return false;
  // A negative r walks back and a large one forward until it lies inside the block; the + 1 undoes
  // the stored count minus one.
  while (r < 0) {
    if (block == 0) return false;
    --block;
    r += le16(p.blockLengths + 2 * block) + 1;
  }
  while (r > le16(p.blockLengths + 2 * block)) {
    r -= le16(p.blockLengths + 2 * block) + 1;
    if (++block >= lengths) return false;
  }
  if (block >= p.numBlocks) return false;

  const std::uint8_t* ptr = p.blocks + (block << p.blockBits);
  // Every block is followed by at least 16 bytes of the file.
  const std::uint8_t* readLimit = ptr + (std::size_t(1) << p.blockBits) + 16;
  std::uint64_t window = be64(ptr);
  ptr += 8;
  int used = 0;
  std::uint32_t sym;
  for (;;) {
    int x = 0;
    while (window < p.limit[x]) ++x;
    const int length = p.minLen + x;
    // In the code example of parsePairs(), a window starting with bits 10 has length 2 and gives
    // symbol 2 + (2 - 1) = 3.
    sym = le16(p.first + 2 * x) + std::uint32_t((window - p.limit[x]) >> (64 - length));
    if (sym >= p.numSyms) return false;
    if (r < p.symbolLength[sym]) break;
    r -= p.symbolLength[sym];
    window <<= length;
    used += length;
    // Refilling after 32 used bits leaves enough for the longest code. After 35 used bits, used
    // becomes 3 and the new word fills bits 3 to 34, just below the 29 bits still unread.
    if (used >= 32) {
      used -= 32;
      if (ptr + 4 > readLimit) return false;
      window |= std::uint64_t(be32(ptr)) << used;
      ptr += 4;
    }
  }
  // Descends to the leaf that holds value r of the symbol. This ends because parsePairs() has
  // rejected cycles and children out of range.
  for (;;) {
    const std::uint8_t* rec = p.symbols + 3 * sym;
    const std::uint32_t left = rec[0] | (rec[1] & 0xF) << 8, right = rec[1] >> 4 | rec[2] << 4;
    if (right == 0xFFF) {
      value = int(left);
      return true;
    }
    if (r < p.symbolLength[left]) {
      sym = left;
    } else {
      r -= p.symbolLength[left];
      sym = right;
    }
  }
}

// Checks a stored piece list against the material (in table colours) and
// sets up its groups and index factors.
bool setupSubTable(const TableData& t, const Counts& tableCounts, int encodingType, SubTable& st, int order,
                   int order2, int file) {
  const IndexTables& it = indexTables();
  const int n = t.men;
  Counts seen{};
  for (int i = 0; i < n; ++i) {
    const int code = st.pieces[i], type = code & 7;
    if (type < Pawn || type > King) return false;
    for (int j = 0; j < i; ++j)  // like men stand together
      if (st.pieces[j] == code && st.pieces[i - 1] != code) return false;
    ++seen[code >> 3][type];
  }
  if (seen != tableCounts) return false;

  int firstOrdinary;
  std::uint64_t leadRange;
  if (t.hasPawns) {
    const int leadCode = makePiece(Color(t.leadColour), Pawn);
    for (int i = 0; i < t.leadPawns; ++i)
      if (st.pieces[i] != leadCode) return false;
    for (int i = 0; i < t.otherPawns; ++i)
      if (st.pieces[t.leadPawns + i] != makePiece(Color(1 - t.leadColour), Pawn)) return false;
    leadRange = it.pawnFactor[t.leadPawns - 1][file];
    firstOrdinary = t.leadPawns + t.otherPawns;
  } else {
    // Placements of the lead group after symmetry: 31332 for three men, 462 for a king pair, the
    // totals of the numbering in indexOf().
    leadRange = encodingType == 0 ? 31332 : 462;
    firstOrdinary = t.leadLength;
  }
  std::fill(std::begin(st.groupLength), std::end(st.groupLength), 0);
  st.groupLength[0] = std::uint8_t(t.leadLength);
  if (t.otherPawns) st.groupLength[t.leadPawns] = std::uint8_t(t.otherPawns);
  int groups = t.otherPawns ? 2 : 1;
  for (int i = firstOrdinary; i < n;) {
    int j = i;
    while (j < n && st.pieces[j] == st.pieces[i]) ++j;
    st.groupLength[i] = std::uint8_t(j - i);
    ++groups;
    i = j;
  }
  // order and order2 are places in the multiplication below. A place past the last group, or the
  // same place twice, would leave a group without a factor.
  if (order >= groups || (t.otherPawns && (order2 >= groups || order2 == order))) return false;

  // Mixed-radix numbering: a group's factor is the product of the ranges before it. For KRRvK with
  // order 0 the kings get factor 1 and the rooks 462; the rooks range over C(62, 2) = 1891, so
  // size is 462 * 1891 = 873642.
  std::uint64_t factor = 1;
  int nextOrdinary = firstOrdinary;
  for (int k = 0; k < groups; ++k) {
    if (k == order) {
      st.factor[0] = factor;
      factor *= leadRange;
    } else if (t.otherPawns && k == order2) {
      st.factor[t.leadPawns] = factor;
      factor *= it.binomial[t.otherPawns][48 - t.leadPawns];
    } else {
      if (nextOrdinary >= n) return false;
      st.factor[nextOrdinary] = factor;
      // The men in earlier slots already occupy nextOrdinary squares, which leaves 64 -
      // nextOrdinary for this group.
      factor *= it.binomial[st.groupLength[nextOrdinary]][64 - nextOrdinary];
      nextOrdinary += st.groupLength[nextOrdinary];
    }
  }
  st.size = factor;
  return true;
}

// Walks the whole file; any inconsistency or offset outside it rejects the table.
bool parseTable(TableData& t, bool dtz, const Counts& nameCounts, std::uint64_t key, std::uint64_t mirrorKey) {
  // The reads follow the file's layout: flags, orders and piece lists, compression headers, DTZ
  // maps, sparse indices, block lengths, blocks. Moving one loop shifts everything read after it.
  Cursor c{t.mapping.data, t.mapping.size};
  if (c.size % 64 != 16 || c.u32() != (dtz ? DtzMagic : WdlMagic)) return false;
  const std::uint8_t flags = c.u8();
  t.hasPawns = nameCounts[0][Pawn] + nameCounts[1][Pawn] > 0;
  t.symmetric = key == mirrorKey;
  t.men = 0;
  for (const auto& side : nameCounts)
    for (int v : side) t.men += v;
  if (bool(flags & 2) != t.hasPawns || t.men > MaxMen) return false;
  // Bit 0 marks a WDL file with both sides to move. Equal material needs one, because indexOf()
  // turns the board so that the mover is White.
  if (!dtz && bool(flags & 1) == t.symmetric) return false;
  const int sides = dtz || t.symmetric ? 1 : 2;
  const int files = t.hasPawns ? 4 : 1;
  const bool bothPawns = nameCounts[0][Pawn] && nameCounts[1][Pawn];

  int order[4][2], order2[4][2];
  for (int f = 0; f < files; ++f) {
    const std::uint8_t o = c.u8();
    order[f][0] = o & 15;
    order[f][1] = o >> 4;
    const std::uint8_t o2 = bothPawns ? c.u8() : 0xFF;
    order2[f][0] = o2 & 15;
    order2[f][1] = o2 >> 4;
    for (int i = 0; i < t.men; ++i) {
      const std::uint8_t b = c.u8();
      t.sub[f][0].pieces[i] = b & 15;
      t.sub[f][1].pieces[i] = b >> 4;
    }
  }
  c.alignEven();
  if (!c.ok) return false;
  // Codes index the count tables below: every list in use must name men.
  for (int f = 0; f < files; ++f)
    for (int s = 0; s < sides; ++s)
      for (int i = 0; i < t.men; ++i) {
        const int type = t.sub[f][s].pieces[i] & 7;
        if (type < Pawn || type > King) return false;
      }

  // The stored codes say which side is the table's white.
  Counts tableCounts{};
  for (int i = 0; i < t.men; ++i) ++tableCounts[(t.sub[0][0].pieces[i] >> 3) & 1][t.sub[0][0].pieces[i] & 7];
  if (tableCounts == nameCounts) {
    t.tableKey = key;
  } else if (tableCounts[0] == nameCounts[1] && tableCounts[1] == nameCounts[0]) {
    t.tableKey = mirrorKey;
  } else {
    return false;
  }

  int encodingType = 0;
  if (t.hasPawns) {
    t.leadColour = t.sub[0][0].pieces[0] >> 3;
    t.leadPawns = tableCounts[t.leadColour][Pawn];
    t.otherPawns = tableCounts[1 - t.leadColour][Pawn];
    t.leadLength = t.leadPawns;
    if ((t.sub[0][0].pieces[0] & 7) != Pawn || t.leadPawns > 5) return false;
  } else {
    // Men that occur once set the size of the lead group. KRvK has three (K, R, K) and leads with
    // three; KRRvK has just the two kings and leads with two.
    int unique = 0;
    for (const auto& side : tableCounts)
      for (int v : side) unique += v == 1;
    if (unique < 2) return false;
    encodingType = unique >= 3 ? 0 : 2;
    t.leadLength = unique >= 3 ? 3 : 2;
  }
  // This must precede the headers: parsePairs() derives the number of sparse entries from the
  // sizes computed here.
  for (int f = 0; f < files; ++f)
    for (int s = 0; s < sides; ++s)
      if (!setupSubTable(t, tableCounts, encodingType, t.sub[f][s], order[f][s], order2[f][s], f)) return false;

  for (int f = 0; f < files; ++f)
    for (int s = 0; s < sides; ++s)
      if (!parsePairs(c, t.sub[f][s].pairs, t.sub[f][s].size)) return false;
  if (dtz) {
    for (int f = 0; f < files; ++f) {
      Pairs& p = t.sub[f][0].pairs;
      if (!(p.flags & 2)) continue;
      p.map16 = p.flags & 0x10;
      if (p.map16) c.alignEven();
      for (int m = 0; m < 4; ++m) {
        p.mapLength[m] = p.map16 ? c.u16() : c.u8();
        p.map[m] = c.take(std::uint64_t(p.mapLength[m]) * (p.map16 ? 2 : 1));
      }
    }
    c.alignEven();
  }
  for (int f = 0; f < files; ++f)
    for (int s = 0; s < sides; ++s) {
      Pairs& p = t.sub[f][s].pairs;
      if (!p.single) p.sparseIndex = c.take(6 * p.numIndices);
    }
  for (int f = 0; f < files; ++f)
    for (int s = 0; s < sides; ++s) {
      Pairs& p = t.sub[f][s].pairs;
      if (!p.single) p.blockLengths = c.take(2 * (std::uint64_t(p.numBlocks) + p.extraBlocks));
    }
  for (int f = 0; f < files; ++f)
    for (int s = 0; s < sides; ++s) {
      Pairs& p = t.sub[f][s].pairs;
      c.align64();
      if (!p.single) p.blocks = c.take(std::uint64_t(p.numBlocks) << p.blockBits);
    }
  c.align64();
  // Exactly 16 bytes must remain, and decodeValue() counts on them when it reads past the end of
  // the last block.
  return c.ok && c.pos + 16 == c.size;
}

// ---------------------------------------------------------------------------
// Registry

enum TableState : std::uint8_t { Unloaded, Loaded, Failed };

// One registered table, reached by both of its keys, so a position with colours reversed finds it
// too. wdl is usable only once state is Loaded.
struct Entry {
  std::string name;
  Counts counts{};
  std::uint64_t key = 0, mirrorKey = 0;
  std::atomic<std::uint8_t> state{Unloaded};
  TableData wdl;
};

struct DtzSlot {
  std::uint64_t key = 0, mirrorKey = 0;
  std::unique_ptr<TableData> table;  // null: missing or damaged file
};

constexpr int LookupSize = 4096;  // power of two, well above twice the tables of six men
constexpr int DtzSlots = 64;

struct Registry {
  std::vector<std::string> directories;
  // A deque because lookup keeps pointers to the entries, and emplace_back() leaves existing ones
  // in place.
  std::deque<Entry> entries;
  std::array<Entry*, LookupSize> lookup{};
  std::mutex loadMutex;
  std::array<DtzSlot, DtzSlots> dtz;
  int dtzCount = 0;
};

Registry registry;
std::atomic<int> largestMen{0};
std::atomic<TablebaseMessageSink> messageSink{nullptr};

// Linear probing from the key's top 12 bits, which span the 4096 slots, so the shift must change
// with LookupSize. An empty slot ends the search; the 510 names of tableNames() fill at most 1000.
Entry* findEntry(std::uint64_t key) {
  for (std::size_t i = key >> 52;; i = (i + 1) & (LookupSize - 1)) {
    Entry* e = registry.lookup[i];
    if (!e || e->key == key || e->mirrorKey == key) return e;
  }
}

void enter(std::uint64_t key, Entry* entry) {
  std::size_t i = key >> 52;
  while (registry.lookup[i]) i = (i + 1) & (LookupSize - 1);
  registry.lookup[i] = entry;
}

enum class FileCheck { Missing, Regular, Other };

FileCheck checkFile(const std::string& path) {
  // Non-blocking: a FIFO named like a table must not stall the engine.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return FileCheck::Missing;
  struct stat st;
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  return regular ? FileCheck::Regular : FileCheck::Other;
}

// Maps the first regular file of that name found in the directories and
// checks its layout. Reports and returns false when none is usable.
bool loadFile(TableData& t, const Entry& e, const char* extension) {
  const std::string file = e.name + extension;
  for (const std::string& dir : registry.directories) {
    const std::string path = dir + "/" + file;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // An unreadable or non-regular file passes the search on to the next directory, while a
    // damaged one ends it.
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      continue;
    }
    const std::size_t size = std::size_t(st.st_size);
    if (size % 64 != 16) {
      close(fd);
      report("Corrupted table.");
      return false;
    }
    void* data = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    // Saved before close(), which may change errno. The mapping outlives the descriptor.
    const int error = errno;
    close(fd);
    if (data == MAP_FAILED) {
      report("mmap() failed, name = " + file + ", error = " + std::to_string(error) + ".");
      return false;
    }
    t.mapping.data = static_cast<const std::uint8_t*>(data);
    t.mapping.size = size;
    if (!parseTable(t, extension[4] == 'z', e.counts, e.key, e.mirrorKey)) {
      t.mapping.release();
      report("Corrupted table.");
      return false;
    }
    return true;
  }
  report("Could not find " + file);
  return false;
}

// Loads the file on first use. The unlocked acquire load pairs with the release store below, so a
// thread that sees Loaded also sees the parsed table; the second check keeps threads that waited
// for the lock from loading again. Failure is remembered too, until the registry is rebuilt.
bool ensureWdl(Entry& e) {
  std::uint8_t s = e.state.load(std::memory_order_acquire);
  if (s != Unloaded) return s == Loaded;
  std::lock_guard<std::mutex> lock(registry.loadMutex);
  s = e.state.load(std::memory_order_relaxed);
  if (s != Unloaded) return s == Loaded;
  const bool ok = loadFile(e.wdl, e, ".rtbw");
  e.state.store(ok ? Loaded : Failed, std::memory_order_release);
  return ok;
}

// Most recently used first.
const TableData* dtzTable(std::uint64_t key) {
  auto& slots = registry.dtz;
  for (int i = 0; i < registry.dtzCount; ++i)
    if (slots[i].key == key || slots[i].mirrorKey == key) {
      std::rotate(slots.begin(), slots.begin() + i, slots.begin() + i + 1);
      return slots[0].table.get();
    }
  Entry* e = findEntry(key);
  if (!e) return nullptr;
  // When full, the last slot is emptied and reused. That unmaps its table, so a pointer returned
  // earlier for it is dead.
  if (registry.dtzCount == DtzSlots)
    slots[DtzSlots - 1].table.reset();
  else
    ++registry.dtzCount;
  std::rotate(slots.begin(), slots.begin() + registry.dtzCount - 1, slots.begin() + registry.dtzCount);
  // The keys stay even if loading fails, leaving a null table, so later probes of this material do
  // not go back to the disk while the slot lasts.
  slots[0].key = e->key;
  slots[0].mirrorKey = e->mirrorKey;
  auto table = std::make_unique<TableData>();
  std::lock_guard<std::mutex> lock(registry.loadMutex);
  if (loadFile(*table, *e, ".rtbz")) slots[0].table = std::move(table);
  return slots[0].table.get();
}

// ---------------------------------------------------------------------------
// Index of a position

template <typename Less>
void sortSquares(int* sq, int n, Less less) {
  for (int i = 1; i < n; ++i)
    for (int j = i; j > 0 && less(sq[j], sq[j - 1]); --j) std::swap(sq[j], sq[j - 1]);
}

// Places the men of the list's runs, from slot `from` on, in increasing square order.
bool fillSlots(int* sq, const std::uint8_t* pieces, int from, int n, const Bitboard (&men)[2][7]) {
  Bitboard bb = 0;
  for (int i = from; i < n; ++i) {
    // A new code starts a new run and fetches its men. Running out of them means the position
    // lacks a man the list names.
    if (i == from || pieces[i] != pieces[i - 1]) bb = men[pieces[i] >> 3][pieces[i] & 7];
    if (!bb) return false;
    sq[i] = popLsb(bb);
  }
  return true;
}

// Sums the groups from slot `from` on. Each square of a sorted group is lowered by the number of
// men in earlier groups on lower squares. With earlier men on 1 and 63 and a pair on 5 and 10, q
// is 4 and 9, and v = C(4, 1) + C(9, 2) = 40.
std::uint64_t ordinaryGroups(const SubTable& st, const int* sq, int from, int n) {
  const IndexTables& it = indexTables();
  int s[MaxMen];
  std::copy(sq, sq + n, s);
  std::uint64_t index = 0;
  for (int i = from; i < n; i += st.groupLength[i]) {
    const int len = st.groupLength[i];
    sortSquares(s + i, len, std::less<int>());
    std::uint64_t v = 0;
    for (int m = 0; m < len; ++m) {
      int q = s[i + m];
      for (int k = 0; k < i; ++k) q -= s[k] < s[i + m];
      v += it.binomial[m + 1][q];
    }
    index += v * st.factor[i];
  }
  return index;
}

// Orients the position for the table and returns the sub-table and index.
// `listSide` < 0: the stored side of the side to move (WDL); else that list (DTZ).
const SubTable* indexOf(const TableData& t, const Men& m, std::uint64_t key, int listSide, int& side,
                        std::uint64_t& index) {
  const IndexTables& it = indexTables();
  // Equal material is turned so that the mover is White; otherwise colours are exchanged when the
  // table's white is the position's Black.
  const bool swap = t.symmetric ? m.stm == Black : key != t.tableKey;
  side = (swap ? opponent(m.stm) : m.stm) == White ? 0 : 1;
  Bitboard men[2][7];
  // Pawns on the first or last rank have no index.
  if ((m.bb[White][Pawn] | m.bb[Black][Pawn]) & (Rank1 | Rank8)) return nullptr;
  // The byte swap flips the ranks along with the colours, so White's pawns still move up the
  // board.
  for (int c = 0; c < 2; ++c)
    for (int p = Pawn; p <= King; ++p) men[c][p] = swap ? __builtin_bswap64(m.bb[1 - c][p]) : m.bb[c][p];
  const int list = listSide < 0 ? side : listSide;
  const int n = t.men;
  int sq[MaxMen];

  if (!t.hasPawns) {
    const SubTable& st = t.sub[0][list];
    if (!fillSlots(sq, st.pieces, 0, n, men)) return nullptr;
    if (fileOf(sq[0]) >= 4)
      for (int i = 0; i < n; ++i) sq[i] ^= 7;
    if (rankOf(sq[0]) >= 4)
      for (int i = 0; i < n; ++i) sq[i] ^= 56;
    // The first lead man off the diagonal decides, and must end up below it; later ones may stand
    // on either side.
    for (int i = 0; i < t.leadLength; ++i) {
      const int d = offDiagonal(sq[i]);
      if (d == 0) continue;
      if (d > 0)
        for (int k = 0; k < n; ++k) sq[k] = flipDiagonal(sq[k]);
      break;
    }
    std::uint64_t lead;
    if (t.leadLength == 2) {
      const int v = it.kingPair[it.triangle[sq[0]]][sq[1]];
      if (v < 0) return nullptr;  // kings adjacent: not a position
      lead = std::uint64_t(v);
    } else {
      const int a = sq[0], b = sq[1], c = sq[2];
      // i and j count lead men on lower squares, so b takes 63 values and c 62. With a = 1, b = 0,
      // c = 2: i is 0, j is 2, and lead is 0 * 3906 + 0 * 62 + 0 = 0.
      const int i = b > a, j = (c > a) + (c > b);
      // The cases follow one another without gaps: 6 * 63 * 62 = 23436 indices, 4 * 28 * 62 more
      // up to 30380, 4 * 7 * 28 up to 31164, and 4 * 7 * 6 up to 31332.
      if (offDiagonal(a))
        lead = std::uint64_t(it.triangle[a] * 3906 + (b - i) * 62 + (c - j));
      else if (offDiagonal(b))
        lead = std::uint64_t(23436 + fileOf(a) * 1736 + it.lower[b] * 62 + (c - j));
      else if (offDiagonal(c))
        lead = std::uint64_t(30380 + fileOf(a) * 196 + (fileOf(b) - i) * 28 + it.lower[c]);
      else
        lead = std::uint64_t(31164 + fileOf(a) * 42 + (fileOf(b) - i) * 6 + (fileOf(c) - j));
    }
    index = lead * st.factor[0] + ordinaryGroups(st, sq, t.leadLength, n);
    return &st;
  }

  const int p0 = t.leadPawns;
  Bitboard lead = men[t.leadColour][Pawn];
  for (int i = 0; i < p0; ++i) {
    if (!lead) return nullptr;
    sq[i] = popLsb(lead);
  }
  // The pawn with the lowest flap leads, and its file picks the sub-table. On a tie, such as a2
  // and h2, the lower square wins.
  int best = 0;
  for (int i = 1; i < p0; ++i)
    if (it.flap[sq[i]] < it.flap[sq[best]]) best = i;
  std::swap(sq[0], sq[best]);
  const SubTable& st = t.sub[edgeDistance(sq[0])][list];
  if (!fillSlots(sq, st.pieces, p0, n, men)) return nullptr;
  if (fileOf(sq[0]) >= 4)
    for (int i = 0; i < n; ++i) sq[i] ^= 7;
  sortSquares(sq + 1, p0 - 1, [&](int x, int y) { return it.ptwist[x] > it.ptwist[y]; });
  // With lead pawns on a2 and b3, a2 leads and starts at 0; b3 has ptwist 33, so v = 0 + C(33, 1)
  // = 33.
  std::uint64_t v = it.pawnIndex[p0 - 1][it.flap[sq[0]]];
  for (int i = 1; i < p0; ++i) v += it.binomial[p0 - i][it.ptwist[sq[i]]];
  index = v * st.factor[0];
  int next = p0;
  if (t.otherPawns) {
    sortSquares(sq + p0, t.otherPawns, std::less<int>());
    std::uint64_t w = 0;
    for (int m = 0; m < t.otherPawns; ++m) {
      // Counts from a2, skipping lead pawns on lower squares: with one on a2, a pawn on b2 gives 9
      // - 8 - 1 = 0.
      int q = sq[p0 + m] - 8;
      for (int k = 0; k < p0; ++k) q -= sq[k] < sq[p0 + m];
      w += it.binomial[m + 1][q];
    }
    index += w * st.factor[p0];
    next += t.otherPawns;
  }
  index += ordinaryGroups(st, sq, next, n);
  return &st;
}

}  // namespace

void report(std::string_view line) {
  if (TablebaseMessageSink sink = messageSink.load()) {
    sink(line);
    return;
  }
  std::string text(line);
  text += '\n';
  [[maybe_unused]] const ssize_t written = write(2, text.data(), text.size());
}

// Must stay the same sum as keyOf() without swapping, or probes miss the registered tables.
std::uint64_t materialKey(const Men& men) {
  std::uint64_t key = 0;
  for (int c = 0; c < 2; ++c)
    for (int t = Pawn; t <= Queen; ++t) key += std::uint64_t(popCount(men.bb[c][t])) * KeyMultiplier[c][t];
  return key;
}

// Sets value to -2 to 2 for the side to move, and only on success. Bare kings are a draw and need
// no file.
bool tableWdl(const Men& m, int& value) {
  bool kingsOnly = true;
  for (int t = Pawn; t <= Queen; ++t) kingsOnly = kingsOnly && !(m.bb[White][t] | m.bb[Black][t]);
  if (kingsOnly) {
    value = 0;
    return true;
  }
  const std::uint64_t key = materialKey(m);
  Entry* e = findEntry(key);
  if (!e || !ensureWdl(*e)) return false;
  int side, v;
  std::uint64_t index;
  const SubTable* st = indexOf(e->wdl, m, key, -1, side, index);
  if (!st || index >= st->size || !decodeValue(st->pairs, index, v) || v > 4) return false;
  value = v - 2;
  return true;
}

// Expects the position's nonzero win/draw/loss value in wdl: anything but 2, -2 and 1 is handled
// as -1. NotStored means the file holds only the other side to move.
DtzRead tableDtz(const Men& m, int wdl, int& dtz) {
  const std::uint64_t key = materialKey(m);
  const TableData* t = dtzTable(key);
  if (!t) return DtzRead::Failed;
  int side, v;
  std::uint64_t index;
  const SubTable* st = indexOf(*t, m, key, 0, side, index);
  if (!st) return DtzRead::Failed;
  const Pairs& p = st->pairs;
  if (!t->symmetric && side != (p.flags & 1)) return DtzRead::NotStored;
  if (index >= st->size) return DtzRead::Failed;
  if (p.single) {
    v = 0;
  } else if (!decodeValue(p, index, v)) {
    return DtzRead::Failed;
  }
  if (p.flags & 2) {
    const int map = wdl == 2 ? 0 : wdl == -2 ? 1 : wdl == 1 ? 2 : 3;
    if (v >= p.mapLength[map]) return DtzRead::Failed;
    v = p.map16 ? le16(p.map[map] + 2 * v) : p.map[map][v];
  }
  // Without the flag for a 2 or -2 result, the stored count is in full moves and is doubled to
  // plies; other results are doubled regardless. With v = 3 and no flag, wdl 2 gives 7 and wdl -1
  // gives -107; with the flag, wdl 2 gives 4.
  if (!((wdl == 2 && (p.flags & 4)) || (wdl == -2 && (p.flags & 8)))) v *= 2;
  dtz = wdl == 2 ? v + 1 : wdl == -2 ? -(v + 1) : wdl == 1 ? v + 101 : -(v + 101);
  return DtzRead::Stored;
}

}  // namespace tb

using namespace tb;

void setTablebaseMessageSink(TablebaseMessageSink sink) { messageSink.store(sink); }

int largestTablebase() { return largestMen.load(std::memory_order_relaxed); }

// The lookup points into entries, so it is cleared along with them. Dropping entries and slots
// unmaps their files.
void freeTablebases() {
  std::lock_guard<std::mutex> lock(registry.loadMutex);
  registry.lookup.fill(nullptr);
  registry.entries.clear();
  for (DtzSlot& s : registry.dtz) s = DtzSlot();
  registry.dtzCount = 0;
  registry.directories.clear();
  largestMen.store(0);
}

namespace {

constexpr char PieceOrder[] = "QRBNP";
constexpr PieceType PieceOrderType[] = {Queen, Rook, Bishop, Knight, Pawn};

// Every side of k pieces as indices into PieceOrder, in non-decreasing order.
std::vector<std::vector<int>> sidesOf(int k) {
  std::vector<std::vector<int>> out;
  std::vector<int> cur(k, 0);
  // One empty side rather than none, so that a lone king still forms a name such as KQvK.
  if (k == 0) return {{}};
  for (;;) {
    out.push_back(cur);
    int i = k - 1;
    while (i >= 0 && cur[i] == 4) --i;
    if (i < 0) return out;
    // Raises the last index that can still grow and levels those after it: {0, 4} is followed by
    // {1, 1}.
    ++cur[i];
    for (int j = i + 1; j < k; ++j) cur[j] = cur[i];
  }
}

std::string sideName(const std::vector<int>& side) {
  std::string s = "K";
  for (int i : side) s += PieceOrder[i];
  return s;
}

const std::vector<std::string>& tableNames() {
  static const std::vector<std::string> names = [] {
    // Pieces beside the kings: (White count, Black count), in registration order.
    constexpr int Families[][2] = {{1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}, {2, 2}, {3, 1}, {4, 0}};
    // With equal piece counts, w <= b keeps one of two mirrored names: KQvKR is listed, KRvKQ is
    // not. The families give 5 + 15 + 15 + 75 + 35 + 120 + 175 + 70 = 510 names.
    std::vector<std::string> all;
    for (const auto& f : Families)
      for (const auto& w : sidesOf(f[0]))
        for (const auto& b : sidesOf(f[1]))
          if (f[0] != f[1] || w <= b) all.push_back(sideName(w) + "v" + sideName(b));
    return all;
  }();
  return names;
}

// The names in a directory that look like win/draw/loss tables, so that
// registration opens only files that are there instead of trying all five
// hundred names. Empty when the directory cannot be listed; `listed` says
// whether it could.
std::unordered_set<std::string> wdlFilesIn(const std::string& dir, bool& listed) {
  std::unordered_set<std::string> found;
  DIR* d = opendir(dir.c_str());
  listed = d != nullptr;
  if (!d) return found;
  while (const dirent* e = readdir(d)) {
    const std::string_view name(e->d_name);
    if (name.size() > 5 && name.substr(name.size() - 5) == ".rtbw") found.emplace(name.substr(0, name.size() - 5));
  }
  closedir(d);
  return found;
}

// Drops empty parts and puts relative ones under baseDirectory when that is given. With base /a,
// the list x;/y: gives /a/x and /y.
std::vector<std::string> splitPath(std::string_view pathList, std::string_view baseDirectory) {
  std::vector<std::string> dirs;
  if (pathList == "<empty>") return dirs;
  std::size_t start = 0;
  while (start <= pathList.size()) {
    std::size_t end = pathList.find_first_of(";:", start);
    if (end == std::string_view::npos) end = pathList.size();
    std::string dir(pathList.substr(start, end - start));
    if (!dir.empty()) {
      if (dir[0] != '/' && !baseDirectory.empty()) {
        std::string base(baseDirectory);
        if (base.back() != '/') base += '/';
        dir = base + dir;
      }
      dirs.push_back(dir);
    }
    start = end + 1;
  }
  return dirs;
}

}  // namespace

// Replaces whatever was registered before. Only WDL files count here, and they are opened just to
// see that they are regular; mapping and checking wait for a probe. The first directory with the
// file wins, the same order in which loadFile() searches.
TablebaseSetup initTablebases(std::string_view pathList, std::string_view baseDirectory) {
  freeTablebases();
  TablebaseSetup setup;
  registry.directories = splitPath(pathList, baseDirectory);
  if (registry.directories.empty()) return setup;
  indexTables();
  std::vector<std::unordered_set<std::string>> listings;
  std::vector<bool> listed, holdsTable(registry.directories.size(), false);
  for (const std::string& dir : registry.directories) {
    bool ok = false;
    listings.push_back(wdlFilesIn(dir, ok));
    listed.push_back(ok);
  }
  for (const std::string& name : tableNames()) {
    bool found = false;
    for (std::size_t i = 0; i < registry.directories.size(); ++i) {
      // A directory that can be searched but not listed is tried name by name.
      if (listed[i] && !listings[i].count(name)) continue;
      const std::string path = registry.directories[i] + "/" + name + ".rtbw";
      const FileCheck check = checkFile(path);
      if (check == FileCheck::Other) report("Skipping " + path + ": not a regular file");
      if (check == FileCheck::Regular) {
        found = true;
        holdsTable[i] = true;
        break;
      }
    }
    if (!found) continue;
    Entry& e = registry.entries.emplace_back();
    e.name = name;
    int colour = White;
    // Letters before the v are White's men. K is not in PieceOrder, so strchr() gives null and the
    // man counts as a king.
    for (char ch : name) {
      if (ch == 'v') {
        colour = Black;
        continue;
      }
      const char* at = std::strchr(PieceOrder, ch);
      ++e.counts[colour][at ? PieceOrderType[at - PieceOrder] : King];
    }
    e.key = keyOf(e.counts, false);
    e.mirrorKey = keyOf(e.counts, true);
    enter(e.key, &e);
    if (e.mirrorKey != e.key) enter(e.mirrorKey, &e);
    int men = 0;
    for (const auto& side : e.counts)
      for (int v : side) men += v;
    setup.largest = std::max(setup.largest, men);
    ++setup.tables;
  }
  largestMen.store(setup.largest);
  // A directory behind one that held the same tables was not looked into.
  for (std::size_t d = 0; d < registry.directories.size(); ++d) {
    if (holdsTable[d]) continue;
    bool any = false;
    for (const std::string& name : tableNames())
      if ((!listed[d] || listings[d].count(name)) &&
          (any = checkFile(registry.directories[d] + "/" + name + ".rtbw") == FileCheck::Regular))
        break;
    if (!any) setup.emptyDirectories.push_back(registry.directories[d]);
  }
  if (setup.largest > 0)
    setup.message =
        "found " + std::to_string(setup.largest) + "-man Syzygy tablebases in directory " + std::string(pathList);
  return setup;
}

}  // namespace ostrel
