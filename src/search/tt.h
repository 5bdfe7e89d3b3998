#pragma once
// The transposition table shared by all search threads. Entries are read and
// written without locks: each of the three words is a relaxed atomic, and a
// verification word (key XOR contents) turns torn or foreign entries into
// misses. The move fields are not verified, so a probed move must always be
// validated on the board before it is played.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include "core/types.h"
#include "search/limits.h"

namespace ostrel {

class Board;

// Keys for the first, second and third occurrence of a position on the
// current line, so that each occurrence has its own entry.
inline constexpr std::uint64_t RepetitionKeys[3] = {0x194ca2c45c8e7baaULL, 0x804e48e8e8f5544fULL,
                                                    0xd4767986f0ab49a7ULL};

// Table key of a position seen `earlierOccurrences` times before (0..2).
constexpr std::uint64_t hashKey(std::uint64_t hashCode, int earlierOccurrences) {
  return hashCode ^ RepetitionKeys[earlierOccurrences < 0 ? 0 : earlierOccurrences > 2 ? 2 : earlierOccurrences];
}

// Bound types (flag bits 0..2) and the two extra probe results.
enum HashBound : int { Exact = 0, UpperBound = 1, LowerBound = 2, EvalOnly = 3, ShallowHit = 4, NoHit = 5 };
// Tablebase entries are permanent: never replaced by other positions.
// Learned entries come in old (age 0) and are replaced like any other unless
// the search keeps meeting them.
constexpr int TablebaseEntry = 8;
constexpr int LearnedEntry = 16;

constexpr int TablebaseDraft = MaxSearchIterations * DEPTH_INCREMENT;

// Mate scores are stored relative to the node, read back relative to the root.
constexpr Score scoreToTable(Score s, int ply) {
  return s >= MATE_RANGE ? s + ply - 1 : s <= -MATE_RANGE ? s - ply + 1 : s;
}
constexpr Score scoreFromTable(Score s, int ply) {
  return s >= MATE_RANGE ? s - ply + 1 : s <= -MATE_RANGE ? s + ply - 1 : s;
}

// Plain copy of an entry as handed to the caller of probe.
//   contents: score (0..31, signed) | draft + 2 (32..39) | age (40..47)
//             | flags (48..55) | start square (56..63)
//   moveTail: destination (0..7) | promotion type, King for castling (8..15)
//   check:    static evaluation (0..15, signed) | bits 16..63 of key ^ contents
struct HashEntryCopy {
  std::uint64_t contents = 0;
  std::uint64_t moveTail = 0;
  std::uint64_t check = 0;

  Score score() const { return Score(std::int32_t(std::uint32_t(contents))); }
  int draft() const { return int((contents >> 32) & 0xFF) - 2; }
  int age() const { return int((contents >> 40) & 0xFF); }
  int flags() const { return int((contents >> 48) & 0xFF); }
  int bound() const { return flags() & 7; }
  bool isTablebase() const { return flags() & TablebaseEntry; }
  bool isLearned() const { return flags() & LearnedEntry; }
  Square startSquare() const { return Square(contents >> 56); }
  Square destination() const { return Square(moveTail & 0xFF); }
  PieceType promotion() const { return PieceType((moveTail >> 8) & 0xFF); }
  Score staticEval() const { return Score(std::int16_t(std::uint16_t(check))); }

  // The stored squares and promotion as a bare move word (no piece, capture
  // or kind; rebuild it from the board), or NullMove when the entry holds
  // no usable move.
  Move storedSquares() const;
};

// The stored move completed from the board it is probed for (mover, capture
// and kind), or NullMove. Still to be checked with validMove before use.
Move rebuildMove(const Board& board, const HashEntryCopy& entry);

struct HashEntry {
  std::atomic<std::uint64_t> contents;
  std::atomic<std::uint64_t> moveTail;
  std::atomic<std::uint64_t> check;

  constexpr HashEntry(std::uint64_t c, std::uint64_t m, std::uint64_t k) : contents(c), moveTail(m), check(k) {}

  HashEntryCopy load() const {
    HashEntryCopy e;
    e.contents = contents.load(std::memory_order_relaxed);
    e.moveTail = moveTail.load(std::memory_order_relaxed);
    e.check = check.load(std::memory_order_relaxed);
    return e;
  }
  void save(const HashEntryCopy& e) {
    contents.store(e.contents, std::memory_order_relaxed);
    moveTail.store(e.moveTail, std::memory_order_relaxed);
    check.store(e.check, std::memory_order_relaxed);
  }
};
static_assert(sizeof(HashEntry) == 24, "a bucket of four entries must fit in 96 bytes");

class TranspositionTable {
 public:
  static constexpr int BucketSize = 4;
  static constexpr std::uint64_t MaxEntries = std::uint64_t(1) << 31;

  // Fills the table again after every clear; the position-learning code
  // installs it (and stores with storeLearned, at most learnedCapacity()
  // records). Empty: nothing is loaded.
  using LearnedLoader = std::function<void(TranspositionTable&)>;

  TranspositionTable() = default;
  ~TranspositionTable();
  TranspositionTable(const TranspositionTable&) = delete;
  TranspositionTable& operator=(const TranspositionTable&) = delete;

  // Sizes (largest power of two of entries within sizeInBytes) and clears.
  // Refused once sized; use resize to change the size.
  void init(std::uint64_t sizeInBytes);
  void resize(std::uint64_t sizeInBytes);
  void clear();

  void setLearnedLoader(LearnedLoader loader) { learnedLoader_ = std::move(loader); }

  // Result: the bound type, ShallowHit or NoHit; `out` is filled on any hit.
  // A hit from an older search is refreshed to `age`.
  int probe(std::uint64_t key, int requiredDraft, int age, HashEntryCopy& out);
  void store(std::uint64_t key, int draft, int age, int flags, Score score, Score staticEval, Move move);

  // Result of an in-tree tablebase probe for the board hash `hashCode`.
  void storeTablebase(std::uint64_t hashCode, int age, Score score, int ply);
  // A position from the learning file; startSquare 127 means no move.
  void storeLearned(std::uint64_t hashCode, Score score, int depthPlies, Square startSquare, Square destination,
                    PieceType promotion);

  // How many learned positions a clear loads: a small share of the entries,
  // so that learning never crowds out the search.
  static constexpr std::uint64_t LearnedShare = 32;
  std::uint64_t learnedCapacity() const { return entryCount_ / LearnedShare; }

  int hashFull() const;  // per mille of entries written since the last clear
  // Entries never written since the last clear (approximate under concurrent stores).
  std::uint64_t freeCount() const;

  std::uint64_t entryCount() const { return entryCount_; }
  std::int32_t indexMask() const { return indexMask_; }
  bool hasStorage() const { return entryCount_ != 0; }

  // First entry of the bucket of `key`, for prefetching by the search.
  const HashEntry* bucket(std::uint64_t key) const { return entries_ + (std::int32_t(key) & indexMask_); }

 private:
  void release();
  void fillCleared();

  // Count of first writes into empty entries, spread over cache lines so
  // that threads filling a fresh table do not all hammer one counter (a
  // single shared counter both slows the fill and loses most updates).
  struct alignas(64) FillShard {
    std::atomic<std::uint64_t> filled{0};
  };
  static constexpr int FillShards = 32;

  HashEntry* entries_ = nullptr;  // entryCount_ + BucketSize entries, 128-byte aligned
  std::uint64_t entryCount_ = 0;
  FillShard filled_[FillShards];  // freeCount = entryCount_ - sum, at least 0
  std::int32_t indexMask_ = 0;
  int initialized_ = 0;

  void* mapping_ = nullptr;  // the mapped region holding entries_
  std::size_t mappingBytes_ = 0;
  LearnedLoader learnedLoader_;
};

}  // namespace ostrel
