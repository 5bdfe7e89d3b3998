/*
 * Turns recorded feature changes into network values when a position is read. evaluate, values and
 * matchesRefresh go through bringUpToDate, which either applies pending changes upwards from a
 * computed entry or sums the board afresh. reset must come first, because it supplies the network,
 * the storage and the slot width.
 */
#include "nnue/accumulator.h"

#include <cassert>

#include "core/bitboard.h"
#include "nnue/kernels.h"

namespace ostrel::nnue {

void AccumulatorStack::reset(const Network& network) {
  network_ = &network;
  width_ = network.hidden();
  if (width_ > allocatedWidth_) {
    storage_ = allocateAligned(std::size_t(Capacity + 1) * 2 * width_);
    allocatedWidth_ = width_;
  }
  top_ = 0;
  // Old values may belong to another network or slot width. Clearing the root's flag is enough, as
  // push clears the flag of each entry above it.
  entries_[0].computed = false;
}

void AccumulatorStack::computeFromBoard(const Board& board, int index) {
  const Network& net = *network_;
  for (Color p : {White, Black}) {
    // One row per occupied square, so 64 is the upper bound.
    const std::int16_t* rows[64];
    int count = 0;
    for (Bitboard b = board.allOccupied; b;) {
      const Square sq = popLsb(b);
      rows[count++] = net.featureRow(featureIndex(p, board.squares[sq], sq));
    }
    kernels::sumRows(slot(index, p), net.featureBias(), rows, count, width_);
  }
}

void AccumulatorStack::refresh(const Board& board) {
  computeFromBoard(board, top_);
  entries_[top_].computed = true;
  ++refreshes_;
}

bool AccumulatorStack::matchesRefresh(const Board& board) {
  bringUpToDate(board);
  // Writes the scratch slot directly rather than through refresh, which would overwrite the top
  // values being compared.
  computeFromBoard(board, Capacity);
  for (Color p : {White, Black})
    for (int i = 0; i < width_; ++i)
      if (slot(top_, p)[i] != slot(Capacity, p)[i]) return false;
  return true;
}

void AccumulatorStack::apply(int index) {
  const Network& net = *network_;
  const FeatureChanges& c = entries_[index].changes;
  for (Color p : {White, Black}) {
    const std::int16_t* added[2];
    const std::int16_t* removed[2];
    for (int k = 0; k < c.addedCount; ++k)
      added[k] = net.featureRow(featureIndex(p, c.added[k].piece, c.added[k].square));
    for (int k = 0; k < c.removedCount; ++k)
      removed[k] = net.featureRow(featureIndex(p, c.removed[k].piece, c.removed[k].square));
    // Reads the slot below, so that entry must already be computed.
    kernels::update(slot(index, p), slot(index - 1, p), added, c.addedCount, removed, c.removedCount, width_);
  }
  entries_[index].computed = true;
  ++updates_;
}

void AccumulatorStack::bringUpToDate(const Board& board) {
  if (entries_[top_].computed) return;
  // Rows to apply on the way up, per perspective, against the rows of a
  // refresh: one per man on the board.
  const int refreshCost = popCount(board.allOccupied);
  int cost = 0, base = top_;
  // With 10 men, five pending quiet moves cost 2 rows each, 10 in all, and are applied; a sixth
  // makes 12 and forces a refresh. A null move costs nothing.
  while (base > 0 && !entries_[base].computed) {
    cost += entries_[base].changes.size();
    if (cost > refreshCost) break;
    --base;
  }
  if (!entries_[base].computed) {
    refresh(board);
    return;
  }
  // Runs bottom up because each entry builds on the one below. The entries in between stay
  // computed, so sibling moves can start from them.
  for (int i = base + 1; i <= top_; ++i) apply(i);
}

const std::int16_t* AccumulatorStack::values(const Board& board, Color perspective) {
  assert(network_ && top_ >= 0 && top_ < Capacity);
  bringUpToDate(board);
  return slot(top_, perspective);
}

std::int32_t AccumulatorStack::evaluate(const Board& board) {
  assert(network_ && top_ >= 0 && top_ < Capacity);
  bringUpToDate(board);
  const Network& net = *network_;
  const Color us = board.sideToMove;
  const int bucket = net.bucketFor(popCount(board.allOccupied));
  // The side to move goes first, which pairs it with the first half of the output weights and
  // makes the score its own.
  const std::int32_t sum = kernels::outputSum(slot(top_, us), slot(top_, opponent(us)), net.outputWeights(bucket),
                                              width_, net.activation(), net.outputWeightsClipped());
  return kernels::scaleOutput(sum, net.outputBias(bucket), net.scale(), net.activation());
}

}  // namespace ostrel::nnue
