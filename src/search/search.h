#pragma once
// One search thread's searcher: its own board, node stack, ordering tables
// and evaluator. Only the transposition table and the controller's limits
// are shared with the other threads.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/board.h"
#include "eval/evaluator.h"
#include "movegen/movegen.h"
#include "movegen/root_moves.h"
#include "movegen/search_context.h"
#include "nnue/accumulator.h"
#include "search/limits.h"
#include "search/search_options.h"
#include "search/statistics.h"

namespace ostrel {

class SearchController;
class ThreadInfo;

constexpr int MaxPly = MaxSearchIterations;
constexpr int NodeStackSize = MaxPly + 3;
constexpr Score IllegalScore = MATE + 1;
// The network's scores stay below every mate, tablebase and bitbase score.
constexpr Score NetworkScoreLimit = 12800;
static_assert(NodeStackSize <= nnue::AccumulatorStack::Capacity);

// Node flags.
constexpr int IidSearch = 1;
constexpr int VerifySearch = 2;
constexpr int ExactScore = 4;
constexpr int ProbCutSearch = 16;
constexpr int NoPruningFlags = IidSearch | VerifySearch | ProbCutSearch;

// Why the current move's depth was changed.
constexpr int CheckExtension = 2;
constexpr int PawnExtension = 4;
constexpr int PawnEndingExtension = 8;
constexpr int Reduced = 64;

struct NodeInfo {
  int bestScore;
  int alpha, beta;
  bool cutoff;
  int legalMoves;
  int flags;
  Move bestMove;
  Move lastMove;
  int extensionFlags;
  int eval;
  int staticEval;
  Move pv[MaxVariation];
  int pvLength;
  Move searchedMoves[MoveGenerator::MaxMoves];
  int searchedCount;
  int ply;
  int depth;
};

// Late-move reductions in quarter plies: [pv][depth in plies][move index].
extern int LmrTable[2][64][64];
void initLmrTable();

class Search {
 public:
  Search(SearchController& controller, int index);
  virtual ~Search() = default;
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;

  virtual void clearHashTables();

  // Ready for a new search from the controller's root board.
  void prepare();
  // Iterative deepening over the root; the thread's best move.
  Move iterate();

  int index() const { return index_; }
  void stop() { terminate_.store(true, std::memory_order_relaxed); }
  bool stopped() const { return terminate_.load(std::memory_order_relaxed); }
  void clearStop() { terminate_.store(false, std::memory_order_relaxed); }
  std::uint64_t nodeCount() const { return nodes_.load(std::memory_order_relaxed); }
  std::uint64_t tbHitCount() const { return tbHits_.load(std::memory_order_relaxed); }
  std::uint64_t tbProbeCount() const { return tbProbes_.load(std::memory_order_relaxed); }
  void setContempt(int c) { contempt_ = c; }

  Statistics stats;
  Move bestMove = NullMove;
  Score bestScore = INVALID_SCORE;

 private:
  friend class SearchController;

  int searchNode(int alpha, int beta, int ply, int depth, int flags);
  int mainSearch(NodeInfo& node);
  int qsearch(int alpha, int beta, int ply, int depth);
  // The main search, or the quiescence search once no depth is left.
  int child(int alpha, int beta, int ply, int depth, int flags = 0);
  // Ply limit or draw: true with the node's result (or the illegal-move
  // marker) in `score`; `reps` gets the earlier occurrences found.
  bool terminalNode(NodeInfo& node, int& reps, int& score);
  int quiesce(NodeInfo& node);
  int rootSearch(RootMoveGenerator& root, int alpha, int beta, int iteration, int depth,
                 const std::vector<Move>& exclude);
  int depthAdjust(NodeInfo& node, Move move, int givesCheck, bool pv, bool inCheck, bool& prune);
  int nodeExit(NodeInfo& node, bool inCheck, Move hashMove);

  // False once the search must stop.
  void countNode();
  int drawScore() const;
  bool isDraw(int ply, int& repetitions);
  Move previousMove(int ply) const { return ply > 0 ? stack_[ply - 1].lastMove : NullMove; }
  void copyPv(NodeInfo& node, Move move);
  void updateQuietBest(NodeInfo& node, Move best);
  void stopAllThreads();
  // The static evaluation: the network when one is selected, else the
  // hand-written one.
  Score evaluate() { return network_ ? networkEvaluation() : evaluator_.evaluate(board_); }
  Score networkEvaluation();
  // The board's make and undo, with the accumulators kept in step.
  void makeMove(Move m) {
    if (network_) accumulators_.pushMove(board_, m);
    board_.doMove(m);
  }
  void unmakeMove(Move m, const BoardState& st) {
    board_.undoMove(m, st);
    if (network_) accumulators_.pop();
  }
  void makeNull() {
    if (network_) accumulators_.pushNull();
    board_.doNull();
  }
  void unmakeNull(const BoardState& st) {
    board_.undoNull(st);
    if (network_) accumulators_.pop();
  }
  // The child's table entry is read first thing; start loading it now.
  void prefetchEntry() const;
  bool hasPieces(Color c) const {
    return board_.material[c].value - board_.material[c].count(Pawn) * PawnValue > KingValue;
  }

  // Iterative deepening, in the order of its steps.
  // Per MultiPV line: the score the next window centres on, and the best
  // move the later lines leave out.
  struct LineState {
    int score[MaxPvLines];
    Move best[MaxPvLines];
  };
  int prepareRoot(RootMoveGenerator& root, Move& firstMove);  // the number of moves to search
  void searchIteration(RootMoveGenerator& root, int iteration, int available, LineState& lines);
  int aspirationSearch(RootMoveGenerator& root, int iteration, int center, int available,
                       const std::vector<Move>& exclude);
  void tuneTimeCheck();
  bool mustStop();  // thread 0 after a root search: time, depth cap, the caller's monitor
  void rootFailed(bool failHigh, int value, int fails);
  void widenWindow(bool failHigh, int iteration, int value, int fails, int& step, int& alpha, int& beta);
  void recordLine(int line, int iteration);
  Move easyMove(const RootMoveGenerator& root) const;  // after iteration 3; NullMove: none
  bool mateSettled(int iteration, int value) const;
  void settleBestMove(const RootMoveGenerator& root, Move firstMove);

  // Reporting (the root's result, posting).
  void updateRootStats(int iteration, int score, int alpha);
  void rebuildVariation();
  void post(bool failLow, bool failHigh);

  SearchController& ctrl_;
  int index_;
  Board board_;
  SearchContext context_;
  Evaluator evaluator_;
  const nnue::Network* network_ = nullptr;  // null: the hand-written evaluation
  nnue::AccumulatorStack accumulators_;
#ifndef NDEBUG
  unsigned verifyCountdown_ = 0;
#endif
  SearchOptions options_;
  std::atomic<bool> terminate_{false};
  int nodeBatch_ = 0;
  int timeCheckCountdown_ = 256;
  int samplingCountdown_ = 625;
  std::atomic<std::uint64_t> nodes_{0};
  std::atomic<std::uint64_t> tbProbes_{0};
  std::atomic<std::uint64_t> tbHits_{0};
  bool failHighRoot_ = false;
  int iteration_ = 0;
  int line_ = 0;
  int lineCount_ = 1;
  Color rootSide_ = White;
  int contempt_ = 0;
  bool trace_ = false;
  NodeInfo stack_[NodeStackSize];
};

}  // namespace ostrel
