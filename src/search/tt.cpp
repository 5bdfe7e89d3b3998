#include "search/tt.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "core/board.h"
#include "core/move.h"

namespace ostrel {

namespace {

constexpr std::uint64_t KeyBits = ~std::uint64_t(0xFFFF);  // the verified part of a key
constexpr std::size_t HugePage = std::size_t(2) << 20;

constexpr std::uint64_t makeContents(Score score, int draft, int age, int flags, Move move) {
  return std::uint64_t(std::uint32_t(score)) | std::uint64_t((draft + 2) & 0xFF) << 32 |
         std::uint64_t(age & 0xFF) << 40 | std::uint64_t(flags & 0x1F) << 48 | std::uint64_t(moveFrom(move)) << 56;
}
// Castling keeps King in the promotion byte: a Chess960 king may castle by
// one step or none, which its squares alone do not tell from a king move.
constexpr std::uint64_t makeMoveTail(Move move) {
  return std::uint64_t(moveTo(move)) | std::uint64_t(isCastling(move) ? King : movePromotion(move)) << 8;
}
constexpr std::uint64_t makeCheck(std::uint64_t key, std::uint64_t contents, Score staticEval) {
  return ((key ^ contents) & KeyBits) | std::uint16_t(staticEval);
}

// Score -32001, draft byte 0, age 0, flags EvalOnly, no move; check equal to
// contents, so the entry reads as empty.
constexpr std::uint64_t ClearedContents = makeContents(INVALID_SCORE, -2, 0, EvalOnly, NullMove);
constexpr std::uint64_t ClearedMoveTail = makeMoveTail(NullMove);

inline bool isEmpty(const HashEntryCopy& e) { return ((e.check ^ e.contents) & KeyBits) == 0; }
inline bool matches(const HashEntryCopy& e, std::uint64_t key) {
  return ((e.check ^ e.contents) & KeyBits) == (key & KeyBits);
}

// Anonymous mapping: pages are not touched until written, and regions of
// 2 MiB and more are aligned so the kernel can back them with huge pages.
void* mapTable(std::size_t bytes, void*& mapping, std::size_t& mappingBytes) {
  const bool huge = bytes >= HugePage;
  mappingBytes = huge ? bytes + HugePage : bytes;
  void* p = mmap(nullptr, mappingBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    mapping = nullptr;
    mappingBytes = 0;
    return nullptr;
  }
  mapping = p;
  if (!huge) return p;  // page aligned, so 128-byte aligned too
  auto addr = (reinterpret_cast<std::uintptr_t>(p) + HugePage - 1) & ~(HugePage - 1);
#ifdef MADV_HUGEPAGE
  // Rounded up to whole huge pages, but never past the end of the mapping.
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(p) + mappingBytes;
  madvise(reinterpret_cast<void*>(addr), std::min((bytes + HugePage - 1) & ~(HugePage - 1), end - addr),
          MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(addr);
}

}  // namespace

Move HashEntryCopy::storedSquares() const {
  const Square from = startSquare(), to = destination();
  const PieceType promo = promotion();
  // moveTail is not verified: it may come from another store than contents.
  if (from >= 64 || to >= 64 || promo > King || promo == Pawn) return NullMove;
  return makeMove(from, to, Empty, promo);
}

Move rebuildMove(const Board& board, const HashEntryCopy& entry) {
  const Move squares = entry.storedSquares();
  if (squares == NullMove) return NullMove;
  const Square from = moveFrom(squares), to = moveTo(squares);
  if (movePromotion(squares) == King) {
    for (CastleWing w : {Kingside, Queenside}) {
      const Move castling = board.castlingMove(board.sideToMove, w);
      if (moveFrom(castling) == from && moveTo(castling) == to) return castling;
    }
    return NullMove;
  }
  return board.createMove(from, to, movePromotion(squares));
}

TranspositionTable::~TranspositionTable() { release(); }

void TranspositionTable::release() {
  if (mapping_) munmap(mapping_, mappingBytes_);
  mapping_ = nullptr;
  mappingBytes_ = 0;
  entries_ = nullptr;
  entryCount_ = 0;
  indexMask_ = 0;
  for (FillShard& s : filled_) s.filled.store(0, std::memory_order_relaxed);
}

void TranspositionTable::init(std::uint64_t sizeInBytes) {
  if (initialized_) return;
  const std::uint64_t n = sizeInBytes / sizeof(HashEntry);
  if (n == 0) {
    entryCount_ = 0;
    indexMask_ = 0;
    initialized_ = 1;
    return;
  }
  std::uint64_t count = std::uint64_t(1) << (63 - __builtin_clzll(n));
  count = std::min(count, MaxEntries);
  const std::size_t bytes = std::size_t(count + BucketSize) * sizeof(HashEntry);
  void* p = mapTable(bytes, mapping_, mappingBytes_);
  if (!p) {
    std::fputs("hash table allocation failed!\n", stderr);
    entryCount_ = 0;
    indexMask_ = 0;
  } else {
    entries_ = static_cast<HashEntry*>(p);
    entryCount_ = count;
    indexMask_ = std::int32_t(count - 1);
  }
  clear();
  initialized_ = 1;
}

void TranspositionTable::resize(std::uint64_t sizeInBytes) {
  release();
  initialized_ = 0;
  init(sizeInBytes);
}

// Writes the cleared pattern into every entry, the trailing ones included.
// This also starts the lifetime of the entries after init. Large tables are
// split over the cores: clearing several GiB on one core takes seconds.
void TranspositionTable::fillCleared() {
  const std::uint64_t total = entryCount_ + BucketSize;
  auto fill = [this](std::uint64_t begin, std::uint64_t end) {
    for (std::uint64_t i = begin; i < end; ++i)
      ::new (static_cast<void*>(entries_ + i)) HashEntry(ClearedContents, ClearedMoveTail, ClearedContents);
  };
  constexpr std::uint64_t MinPerThread = std::uint64_t(1) << 21;  // 48 MiB
  const std::uint64_t threads =
      std::min<std::uint64_t>(std::max(1u, std::thread::hardware_concurrency()), total / MinPerThread);
  if (threads <= 1) {
    fill(0, total);
    return;
  }
  std::vector<std::thread> workers;
  const std::uint64_t chunk = total / threads;
  for (std::uint64_t t = 0; t < threads; ++t)
    workers.emplace_back(fill, t * chunk, t + 1 == threads ? total : (t + 1) * chunk);
  for (std::thread& w : workers) w.join();
}

void TranspositionTable::clear() {
  if (entryCount_ == 0) return;
  for (FillShard& s : filled_) s.filled.store(0, std::memory_order_relaxed);
  fillCleared();
  if (learnedLoader_) learnedLoader_(*this);
}

int TranspositionTable::probe(std::uint64_t key, int requiredDraft, int age, HashEntryCopy& out) {
  if (entryCount_ == 0) return NoHit;
  HashEntry* slot = entries_ + (std::int32_t(key) & indexMask_);
  for (int i = 0; i < BucketSize; ++i, ++slot) {
    HashEntryCopy e = slot->load();
    if (!matches(e, key)) continue;
    if (e.age() != (age & 0xFF)) {
      e.contents = (e.contents & ~(std::uint64_t(0xFF) << 40)) | std::uint64_t(age & 0xFF) << 40;
      e.check = makeCheck(key, e.contents, e.staticEval());
      slot->save(e);
    }
    out = e;
    return e.draft() < requiredDraft ? ShallowHit : e.bound();
  }
  return NoHit;
}

void TranspositionTable::store(std::uint64_t key, int draft, int age, int flags, Score score, Score staticEval,
                               Move move) {
  if (entryCount_ == 0) return;
  draft = std::clamp(draft, -2, 253);
  age &= 0xFF;
  const std::int32_t index = std::int32_t(key) & indexMask_;
  HashEntry* const first = entries_ + index;
  HashEntry* chosen = nullptr;
  bool wasEmpty = false;
  HashEntry* best = nullptr;
  int bestValue = -248;
  for (int i = 0; i < BucketSize; ++i) {
    const HashEntryCopy e = first[i].load();
    if (isEmpty(e) || matches(e, key)) {
      chosen = first + i;
      wasEmpty = isEmpty(e);
      break;
    }
    if (e.flags() & TablebaseEntry) continue;
    if (draft >= e.draft() || e.age() != age) {
      // Plain (not wrapped) age difference: a table reused after the counter
      // wrapped keeps looking old, which only makes it easier to replace.
      const int value = std::abs(e.age() - age) * 4096 - e.draft();
      if (value > bestValue) {
        bestValue = value;
        best = first + i;
      }
    }
  }
  if (!chosen) chosen = best;
  if (!chosen) return;
  if (wasEmpty) filled_[index % FillShards].filled.fetch_add(1, std::memory_order_relaxed);
  HashEntryCopy e;
  e.contents = makeContents(score, draft, age, flags, move);
  e.moveTail = makeMoveTail(move);
  e.check = makeCheck(key, e.contents, staticEval);
  chosen->save(e);
}

void TranspositionTable::storeTablebase(std::uint64_t hashCode, int age, Score score, int ply) {
  store(hashKey(hashCode, 0), TablebaseDraft, age, Exact | TablebaseEntry, scoreToTable(score, ply), INVALID_SCORE,
        NullMove);
}

void TranspositionTable::storeLearned(std::uint64_t hashCode, Score score, int depthPlies, Square startSquare,
                                      Square destination, PieceType promotion) {
  Move move = NullMove;
  if (startSquare >= 0 && startSquare < 64 && destination >= 0 && destination < 64)
    move = makeMove(startSquare, destination, Empty, PieceType(promotion & 0xFF));
  store(hashCode, std::clamp(depthPlies, 0, 63) * DEPTH_INCREMENT, 0, Exact | LearnedEntry, score, INVALID_SCORE,
        move);
}

// The four trailing entries start empty too, so more than entryCount_
// entries can be filled; the count must not wrap below zero.
std::uint64_t TranspositionTable::freeCount() const {
  std::uint64_t filled = 0;
  for (const FillShard& s : filled_) filled += s.filled.load(std::memory_order_relaxed);
  return filled >= entryCount_ ? 0 : entryCount_ - filled;
}

int TranspositionTable::hashFull() const {
  if (entryCount_ == 0) return 0;
  return int(double(entryCount_ - freeCount()) * 1000.0 / double(entryCount_));
}

}  // namespace ostrel
