/*
 * Counts legal move trees by making and undoing moves on the caller's own board, and reads
 * expected counts from a text suite. perft and perftDivide settle the depth limit and an absent
 * flag, then share one recursion. Every doMove is paired with an undoMove, so the board is back in
 * its first position on return, even after a stop.
 */
#include "movegen/perft.h"

#include <istream>
#include <sstream>

#include "core/attacks.h"
#include "movegen/generate.h"

namespace ostrel {

namespace {

const std::atomic<bool> neverStop{false};

// depth != 0; below 2 the moves are counted without being made. The flag is
// read at every inner node, next to a whole move generation.
std::uint64_t count(Board& board, int depth, const std::atomic<bool>& stop) {
  Move moves[MaxMoves];
  const int n = generateLegal(board, moves);
  if (depth < 2) return std::uint64_t(n);
  if (stop.load(std::memory_order_relaxed)) return 0;
  std::uint64_t total = 0;
  // One saved state serves all siblings, since each undo returns the board to this same position.
  BoardState saved;
  board.saveState(saved);
  for (int i = 0; i < n; ++i) {
    board.doMove(moves[i]);
    total += count(board, depth - 1, stop);
    board.undoMove(moves[i], saved);
  }
  return total;
}

}  // namespace

std::uint64_t perft(Board& board, int depth, const std::atomic<bool>* stop) {
  if (depth > MaxPerftDepth) return 0;
  if (depth == 0) return 1;
  return count(board, depth, stop ? *stop : neverStop);
}

std::vector<PerftDivision> perftDivide(Board& board, int depth, const std::atomic<bool>* stop) {
  std::vector<PerftDivision> result;
  if (depth > MaxPerftDepth) return result;
  const std::atomic<bool>& flag = stop ? *stop : neverStop;
  Move moves[MaxMoves];
  const int n = generateLegal(board, moves);
  BoardState saved;
  board.saveState(saved);
  for (int i = 0; i < n && !flag.load(std::memory_order_relaxed); ++i) {
    board.doMove(moves[i]);
    // At depth 1 each move is itself a leaf. Recursing with depth 0 would return the number of
    // replies instead of 1.
    result.push_back({moves[i], depth > 1 ? count(board, depth - 1, flag) : 1});
    board.undoMove(moves[i], saved);
  }
  return result;
}

std::vector<PerftCase> readPerftSuite(std::istream& in) {
  std::vector<PerftCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string keyword;
    if (!(words >> keyword)) continue;
    std::string rest;
    std::getline(words >> std::ws, rest);
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' ')) rest.pop_back();
    if (keyword == "id") {
      cases.push_back({rest, "", {}});
    } else if (keyword == "epd") {
      // A second "epd" under the same "id" opens a new case with an empty id, so no position is
      // overwritten.
      if (cases.empty() || !cases.back().fen.empty()) cases.push_back({"", "", {}});
      cases.back().fen = rest;
    } else if (keyword == "perft" && !cases.empty()) {
      std::istringstream numbers(rest);
      int depth;
      std::uint64_t count;
      // Unless both numbers parse, the line adds nothing.
      if (numbers >> depth >> count) cases.back().counts.emplace_back(depth, count);
    }
  }
  return cases;
}

}  // namespace ostrel
