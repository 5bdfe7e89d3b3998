#pragma once
// The accumulators of one search thread, one entry per ply. Making a move
// only records its feature changes; the values are brought up to date when
// a position is evaluated, from the nearest computed entry below, so the
// many nodes that are never evaluated cost nothing but the record.
#include <cstdint>
#include <memory>

#include "core/board.h"
#include "nnue/features.h"
#include "nnue/network.h"

namespace ostrel::nnue {

class AccumulatorStack {
 public:
  // Entries: the root and this many plies above it.
  static constexpr int Capacity = 96;

  AccumulatorStack() = default;
  AccumulatorStack(const AccumulatorStack&) = delete;
  AccumulatorStack& operator=(const AccumulatorStack&) = delete;

  // Starts a new root with `network`, which must outlive the use; the root
  // is computed from the board when first evaluated. Allocates only when
  // the network is wider than any before.
  void reset(const Network& network);

  // Around the board's make and undo: push before (or after) the move with
  // the changes taken from the position before it, pop with the undo.
  void push(const FeatureChanges& changes) {
    Entry& e = entries_[++top_];
    e.changes = changes;
    e.computed = false;
  }
  void pushMove(const Board& before, Move move) { push(featureChanges(before, move)); }
  void pushNull() { push(FeatureChanges()); }
  void pop() { --top_; }
  int height() const { return top_; }

  // The network's score for `board`, which must be the position on top, for
  // its side to move, in engine units (saturated at +-2^30).
  std::int32_t evaluate(const Board& board);

  // The top entry's values for one perspective, brought up to date.
  const std::int16_t* values(const Board& board, Color perspective);
  // Recomputes the top entry from the board alone.
  void refresh(const Board& board);
  // Debug check: the top entry, brought up to date, equals a refresh.
  bool matchesRefresh(const Board& board);

  std::uint64_t refreshCount() const { return refreshes_; }
  std::uint64_t updateCount() const { return updates_; }

 private:
  struct Entry {
    FeatureChanges changes;
    bool computed = false;
  };

  // Slot Capacity is scratch space for matchesRefresh.
  std::int16_t* slot(int index, Color perspective) {
    return storage_.get() + (std::size_t(index) * 2 + perspective) * width_;
  }
  void bringUpToDate(const Board& board);
  void computeFromBoard(const Board& board, int index);
  void apply(int index);

  AlignedArray storage_;
  int allocatedWidth_ = 0;
  int width_ = 0;
  const Network* network_ = nullptr;
  Entry entries_[Capacity];
  int top_ = 0;
  std::uint64_t refreshes_ = 0, updates_ = 0;
};

}  // namespace ostrel::nnue
