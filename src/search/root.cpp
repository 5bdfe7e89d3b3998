// The root of the tree, iterative deepening with aspiration windows and
// MultiPV, and the root's reporting.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "movegen/notation.h"
#include "search/controller_impl.h"
#include "search/search.h"
#include "search/tt.h"

namespace ostrel {

namespace {

bool inMoveList(const std::vector<Move>& list, Move m) {
  return std::any_of(list.begin(), list.end(), [m](Move x) { return rootKey(x) == rootKey(m); });
}

}  // namespace

// Searches the root moves once inside (alpha, beta) and returns the best score. bestScore starts
// at alpha, so, apart from a root without legal moves, a return of alpha means that no move beat
// it and pv stays empty; a return of beta or more means the loop ended at the first move that
// good. After a stop the value comes from an unfinished loop, and searchIteration drops it.
int Search::rootSearch(RootMoveGenerator& root, int alpha, int beta, int iteration, int depth,
                       const std::vector<Move>& exclude) {
  SearchController::Impl& c = *ctrl_.impl_;
  countNode();
  NodeInfo& n = stack_[0];
  n.ply = 0;
  n.depth = depth;
  n.alpha = n.bestScore = alpha;
  n.beta = beta;
  n.pvLength = 0;
  n.pv[0] = NullMove;
  n.staticEval = n.eval = INVALID_SCORE;
  n.flags = n.legalMoves = n.searchedCount = 0;
  n.cutoff = false;
  n.bestMove = n.lastMove = NullMove;
  const bool inCheck = board_.inCheck() != 0;

  if (iteration < 2)
    root.resetAndSort();
  else
    root.reorder(bestMove, iteration - 1, false);
  int searchable = 0;
  // SkipMark is renewed on each call, because exclude grows from one MultiPV line to the next and
  // shrinks again when a new iteration begins. Without the clearing branch a move taken by the
  // first line would stay hidden in the next iteration.
  for (RootMove& rm : root.rootMoves) {
    if (inMoveList(exclude, rm.move))
      rm.move |= SkipMark;
    else
      rm.move &= ~SkipMark;
    if (!isSkipped(rm.move) && !isExcluded(rm.move) && (c.searchMoves.empty() || inMoveList(c.searchMoves, rm.move)))
      ++searchable;
  }
  stats.rootMoves = searchable;
  int left = searchable;
  const bool pvNode = beta > alpha + 1;

  int ordinal = 0;
  for (Move m; !stopped() && !n.cutoff && (m = root.nextMove(ordinal)) != NullMove;) {
    if (index_ == 0 && failHighRoot_) {
      if (trace_) c.trace("# resetting fail_high_root");
      failHighRoot_ = false;
    }
    if (isSkipped(m) || isExcluded(m) || (!c.searchMoves.empty() && !inMoveList(c.searchMoves, m))) continue;
    n.lastMove = m;
    stats.movesLeft = left--;
    if (index_ == 0 && ctrl_.reporter_ && c.now() > 300)
      ctrl_.reporter_->rootMove({iteration, rootKey(m), ordinal + 1});
    const int gc = board_.givesCheck(m);
    bool prune;
    int adj = depthAdjust(n, m, gc, pvNode, inCheck, prune);
    if (prune) continue;
    BoardState st;
    board_.saveState(st);
    makeMove(m);
    prefetchEntry();
    if (gc != 2) board_.checkStatus = gc;
    n.searchedMoves[n.searchedCount++] = m;
    int a, b;
    // In the first three iterations every move is searched against alpha, not against the best
    // score so far, so lesser moves get scores of their own for easyMove and the strength choice.
    // Later a move after the first gets a null window: with bestScore 30 the child is asked about
    // (-31, -30).
    if (iteration <= 3) {
      a = -beta;
      b = -alpha;
    } else {
      a = n.legalMoves == 0 ? -beta : -n.bestScore - 1;
      b = -n.bestScore;
    }
    int nd = depth - DEPTH_INCREMENT + adj;
    int s = -child(a, b, 1, nd);
    // Repeats a move that beat bestScore until it has been searched at full depth with the full
    // window. A reduction of up to 4 is dropped together with the null window; after a larger one,
    // say adj -8, the move is first retried at full depth with the null window, and the window
    // opens only if it still wins. A child marked ExactScore gains nothing from another search.
    while (s > n.bestScore && !stopped() && !(stack_[1].flags & ExactScore) && !(adj >= 0 && a == -beta)) {
      if (index_ == 0) {
        failHighRoot_ = true;
        if (trace_) c.trace("# researching at root, extending time");
      }
      if (adj >= -4) {
        a = -beta;
        b = -n.bestScore;
      }
      if (adj < 0) {
        adj = 0;
        n.extensionFlags &= ~Reduced;
      }
      nd = depth - DEPTH_INCREMENT + adj;
      s = -child(a, b, 1, nd);
    }
    unmakeMove(m, st);
    if (stopped()) break;
    ++n.legalMoves;
    if (iteration <= 3)
      for (RootMove& rm : root.rootMoves)
        if (movesEqual(rm.move, m)) rm.score = s;
    if (s > n.bestScore) {
      n.bestMove = m;
      n.bestScore = s;
      if (s < beta) {
        copyPv(n, m);
        updateRootStats(iteration, s, alpha);
        if (index_ == 0 && c.multiPV == 1 && ordinal > 1) post(s <= alpha, s >= beta);
      } else {
        n.pv[0] = m;
        n.pvLength = 1;
        n.cutoff = true;
        updateRootStats(iteration, s, alpha);
        break;
      }
    }
    if (index_ == 0) failHighRoot_ = false;
    if (c.strength.rootMoveDelay > 0)
      // No node is searched meanwhile, so thread 0 watches the clock and "stop" itself.
      rootPause(c.strength.rootMoveDelay, [&] {
        if (index_ == 0 && !stopped() && c.checkTime(*this)) ctrl_.terminateNow();
        return stopped();
      });
  }

  if (!stopped()) {
    // With no move searched in check, the score becomes mate only if each root move is excluded or
    // skipped. A move held back by searchMoves instead leaves bestScore at alpha. Out of check the
    // result is the draw score.
    if (n.legalMoves == 0) {
      bool onlyTbExcluded = true;
      for (const RootMove& rm : root.rootMoves)
        if (!isExcluded(rm.move) && !isSkipped(rm.move)) onlyTbExcluded = false;
      if (inCheck && onlyTbExcluded)
        n.bestScore = -MATE;
      else if (!inCheck)
        n.bestScore = drawScore();
    } else if (!inCheck) {
      updateQuietBest(n, n.bestMove);
    }
  }
  nodes_.fetch_add(std::uint64_t(nodeBatch_), std::memory_order_relaxed);
  nodeBatch_ = 0;
  return n.bestScore;
}

// ---------------------------------------------------------------------------
// Reporting

void Search::updateRootStats(int iteration, int score, int alpha) {
  stats.value = score;
  stats.depth = iteration;
  // Without a root table score the shown value follows the search but holds still on a fail low:
  // with alpha 10 and score 10, value becomes 10 and displayValue keeps its old number. With a
  // table score, the search's own number is shown only when it is at least TABLEBASE_WIN in size;
  // otherwise the table's win, loss or draw stands, and 1 and -1 count as draws.
  if (stats.tbValue == INVALID_SCORE) {
    if (score > alpha) stats.displayValue = score;
  } else if (score != INVALID_SCORE && std::abs(score) >= TABLEBASE_WIN) {
    stats.displayValue = score;
  } else if (stats.tbValue == TABLEBASE_WIN) {
    stats.displayValue = TABLEBASE_WIN;
  } else if (stats.tbValue != 0 && stats.tbValue != 1 && stats.tbValue != -1) {
    stats.displayValue = TABLEBASE_LOSS;
  } else {
    stats.displayValue = drawScore();
  }
  // pv is empty after a fail low, so bestMove and the line from the last success stay in place.
  if (stack_[0].pvLength > 0 && stack_[0].pv[0] != NullMove) {
    // Later MultiPV lines search the lesser moves: they never make the best.
    if (line_ == 0) {
      bestMove = rootKey(stack_[0].pv[0]);
      bestScore = score;
    }
    rebuildVariation();
  }
}

// Replays the root line on a copy of the board and keeps the moves up to the first that is not
// legal there or that ends the game by repetition, material or the fifty-move count. The limit
// leaves room for the closing NullMove, which readers of bestLine rely on.
void Search::rebuildVariation() {
  const NodeInfo& root = stack_[0];
  Board copy = board_;
  int count = 0;
  bool gameOver = false;
  const int limit = std::min(root.pvLength, MaxVariation - 1);
  for (int i = 0; i < limit; ++i) {
    const Move m = rootKey(root.pv[i]);
    if (m == NullMove || !copy.validMove(m) || !isLegalMove(copy, m)) break;
    stats.bestLine[count++] = m;
    copy.doMove(m);
    gameOver = copy.repCount() >= 2 || copy.materialDraw() || copy.fiftyMoveCount >= 100;
    if (gameOver) break;
  }
  // After a move that draws there is no reply to expect.
  if (count == 1 && !gameOver) {
    // A one-move line gets the expected reply from the table.
    HashEntryCopy e;
    // Draft -2 is the lowest that the quiescence search stores with, so even its entries can
    // supply the reply.
    if (ctrl_.table_.probe(hashKey(copy.hashCode, copy.repCount()), -2, ctrl_.age_, e) != NoHit) {
      const Move m = rebuildMove(copy, e);
      if (m != NullMove && copy.validMove(m) && isLegalMove(copy, m)) stats.bestLine[count++] = m;
    }
  }
  stats.bestLine[count] = NullMove;
}

void Search::post(bool failLow, bool failHigh) {
  if (stopped()) return;
  SearchController::Impl& c = *ctrl_.impl_;
  stats.failLow = failLow;
  stats.failHigh = failHigh;
  if ((c.time.background() && !c.reportInBackground) || !ctrl_.reporter_) return;
  c.copyToCaller(stats);
  ctrl_.reporter_->iteration(iterationReport(*c.outputStats, c.now(), ctrl_.table_.hashFull(), c.multiPV));
}

// ---------------------------------------------------------------------------
// Iterative deepening

Move Search::iterate() {
  bestMove = NullMove;
  RootMoveGenerator root(board_, &context_);
  Move firstMove = NullMove;
  const int available = prepareRoot(root, firstMove);
  LineState lines;
  for (int i = 0; i < MaxPvLines; ++i) {
    lines.score[i] = ctrl_.impl_->aspirationCenter;
    lines.best[i] = NullMove;
  }
  const int threads = ctrl_.impl_->pool.count();
  for (int iteration = 1; iteration <= ctrl_.impl_->maxIterations && !stopped(); ++iteration) {
    iteration_ = iteration;
    // Helpers take every other depth, half of them odd, half even.
    if (index_ >= 1 && threads > 1 && (index_ + iteration) % 2 == 0) continue;
    searchIteration(root, iteration, available, lines);
    if (index_ != 0) continue;
    post(false, false);
    // A depth cap beside a clock ends here, before the next iteration
    // reports anything.
    if (ctrl_.impl_->time.depthCapReached(stats.completedDepth)) {
      if (trace_) ctrl_.impl_->trace("# terminating due to program or user input");
      stopAllThreads();
    }
  }
  settleBestMove(root, firstMove);
  return bestMove;
}

// Narrows the root to the table's moves, if there is a table result, and counts those the caller
// allows. firstMove is the last resort of settleBestMove. With 2 allowed moves and multiPV 5 there
// are 2 lines; with none allowed there is still 1, so that the line loop runs.
int Search::prepareRoot(RootMoveGenerator& root, Move& firstMove) {
  SearchController::Impl& c = *ctrl_.impl_;
  if (c.rootTbResult) root.excludeMovesNotIn(c.rootTbMoves);
  if (options_.strength < 100) {
    // The lesser-move choice may take only moves this search has scored.
    root.resetAndSort();
    for (RootMove& rm : root.rootMoves) rm.score = INVALID_SCORE;
  }
  int available = 0;
  for (const RootMove& rm : root.rootMoves) {
    if (isExcluded(rm.move) || inMoveList(c.excludedMoves, rm.move)) continue;
    if (!c.searchMoves.empty() && !inMoveList(c.searchMoves, rm.move)) continue;
    if (firstMove == NullMove) firstMove = rootKey(rm.move);
    ++available;
  }
  lineCount_ = std::max(1, std::min(available, c.multiPV));
  stats.lineCount = lineCount_;
  return available;
}

// Searches each MultiPV line at this depth, carrying every line's last score in `lines` as the
// centre of its next window. A line cut short by a stop leaves that state and completedDepth
// untouched, though bestMove may already be a better move found in the unfinished search.
void Search::searchIteration(RootMoveGenerator& root, int iteration, int available, LineState& lines) {
  SearchController::Impl& c = *ctrl_.impl_;
  const bool multiPV = c.multiPV > 1;
  std::vector<Move> exclude = c.excludedMoves;
  int linesDone = 0;
  for (int line = 0; line < lineCount_ && !stopped(); ++line) {
    line_ = line;
    if (multiPV) {
      stats.bestLine[0] = NullMove;
      stack_[0].pvLength = 0;
    }
    // Each later line searches without the best moves of the lines before.
    if (line > 0 && lines.best[line - 1] != NullMove) exclude.push_back(lines.best[line - 1]);
    if (index_ == 0 && trace_ && c.time.background())
      c.trace("# " + std::to_string(iteration) + ". move=" + moveDebugText(bestMove) +
              " score=" + scoreText(stats.displayValue) + " terminate=" + std::to_string(int(stopped())));
    const int value = aspirationSearch(root, iteration, lines.score[line], available, exclude);
    if (stopped()) break;
    stats.completedDepth = iteration;
    lines.score[line] = value;
    lines.best[line] = stack_[0].bestMove != NullMove ? rootKey(stack_[0].bestMove) : bestMove;
    if (multiPV) {
      recordLine(line, iteration);
      linesDone = line + 1;
      stats.linesDone = linesDone;
    }
    if (index_ == 0 && line == 0) {
      // Iteration 3 is the last for which rootSearch writes scores into the root moves, so
      // easyMove ranks the deepest scores it can get.
      if (iteration == 3) c.time.setEasyMove(easyMove(root));
      if (c.time.iterationDone(iteration, bestMove) && trace_) c.trace("# easy move, adjusting time lower");
    }
    if (mateSettled(iteration, value)) {
      if (index_ == 0 && trace_) c.trace("# terminating, low score");
      stopAllThreads();
      break;
    }
  }
  if (multiPV && linesDone > 0) {
    // Only the lines finished in this iteration are sorted. The sort is stable, so equal scores
    // keep the order of searching, and the top line then sets bestMove, which may differ from the
    // first line's move.
    std::stable_sort(stats.lines, stats.lines + linesDone,
                     [](const LineResult& x, const LineResult& y) { return x.score > y.score; });
    if (stats.lines[0].bestMove() != NullMove) {
      bestMove = stats.lines[0].bestMove();
      stats.displayValue = stats.value = stats.lines[0].score;
      copyVariation(stats.bestLine, stats.lines[0].pv);
    }
  }
}

// Searches one line in a window around its last score and widens the window until the result falls
// inside. With center 30, iterations 2 and 3 start from -1250 to 1334, and later ones from 6 to
// 54.
int Search::aspirationSearch(RootMoveGenerator& root, int iteration, int center, int available,
                             const std::vector<Move>& exclude) {
  SearchController::Impl& c = *ctrl_.impl_;
  int alpha, beta;
  if (iteration == 1) {
    alpha = -MATE;
    beta = MATE;
  } else if (iteration <= 3) {
    alpha = std::max(-MATE, center - 1280);
    beta = std::min(MATE, center + 1304);
  } else {
    alpha = std::max(-MATE, center - 24);
    beta = std::min(MATE, center + 24);
  }
  const int depth = iteration * DEPTH_INCREMENT + c.strength.depthAdjust;
  int step = 0, fails = 0, value = INVALID_SCORE;
  for (;;) {
    value = rootSearch(root, alpha, beta, iteration, depth, exclude);
    updateRootStats(iteration, value, alpha);
    if (c.time.mayEndEarly() && available == 1 && iteration > 1 &&
        (!options_.canResign || stats.displayValue > options_.resignThreshold)) {
      if (index_ == 0 && trace_) c.trace("# single legal move, terminating");
      stopAllThreads();
    }
    if (index_ == 0) tuneTimeCheck();
    if (stopped() || (index_ == 0 && mustStop())) break;
    // A fail counts only while the bound can still move. widenWindow ends at beta MATE - 1 -
    // iteration and alpha 1 - MATE, where these tests turn false, so the loop comes to an end.
    const bool failHigh = value >= beta && beta < MATE - 1 - iteration;
    const bool failLow = value <= alpha && alpha > iteration - MATE;
    if (index_ == 0 && c.time.rootResolved(failLow, failHigh) && trace_)
      c.trace("# resetting time added due to root fail low, new target=" + std::to_string(c.time.optimum()));
    if (!failHigh && !failLow) break;
    if (index_ == 0) rootFailed(failHigh, value, fails);
    ++fails;
    widenWindow(failHigh, iteration, value, fails, step, alpha, beta);
    if (stopped()) break;
  }
  return value;
}

void Search::tuneTimeCheck() {
  SearchController::Impl& c = *ctrl_.impl_;
  // A node limit is checked at fixed node counts, so where the search stops
  // does not depend on the clock (reproducible node-limited games).
  if (c.nodeLimit) return;
  const int interval = c.time.tuneCheckInterval(nodeCount());
  if (interval > 0 && trace_)
    c.trace("# time check interval=" + std::to_string(interval) +
            " elapsed_time=" + std::to_string(c.time.elapsed()) + " target=" + std::to_string(c.time.optimum()));
}

bool Search::mustStop() {
  SearchController::Impl& c = *ctrl_.impl_;
  if (c.checkTime(*this)) {
    if (trace_) c.trace("# time up");
    stopAllThreads();
    return true;
  }
  // The monitor function reads stats, so the node count is brought up to date before the call; a
  // return of true ends the search on all threads.
  stats.nodes.store(nodeCount(), std::memory_order_relaxed);
  if (c.time.depthCapReached(stats.completedDepth) || (ctrl_.monitorFunction_ && ctrl_.monitorFunction_(stats))) {
    if (trace_) c.trace("# terminating due to program or user input");
    stopAllThreads();
    return true;
  }
  return false;
}

void Search::rootFailed(bool failHigh, int value, int fails) {
  SearchController::Impl& c = *ctrl_.impl_;
  if (lineCount_ == 1) post(!failHigh, failHigh);
  c.time.rootFailed(failHigh);
  if (failHigh) failHighRoot_ = false;
  if (!trace_) return;
  const std::string target = std::to_string(c.time.maximum());
  c.trace(std::string(failHigh ? "# adding time due to root fail high, new target="
                               : "# adding time due to root fail low, new target=") +
          target);
  c.trace(std::string(failHigh ? "# ply 0 fail high, re-searching ... value="
                               : "# ply 0 fail low, re-searching ... value=") +
          scoreText(value) + " fails=" + std::to_string(fails + 1));
}

// Moves only the failed bound, measured from the opposite one. From iteration 4 on, a window of 6
// to 54 that fails high gets beta 6 + 96 = 102, then 6 + 192 = 198; one that fails low gets alpha
// 54 - 96 = -42. Entry 0 matches the starting width, so the fifth fail uses entry 5, which is
// MATE, and from the sixth the table is no longer indexed.
void Search::widenWindow(bool failHigh, int iteration, int value, int fails, int& step, int& alpha, int& beta) {
  SearchController::Impl& c = *ctrl_.impl_;
  const bool tooMany = fails >= 6;
  if (tooMany && index_ == 0 && trace_) c.trace("# warning, too many aspiration window steps");
  // The first iterations are shallow enough to open wide at once.
  const int extra = iteration <= 3 ? 2560 : 0;
  if (failHigh) {
    const int w = tooMany ? MATE : AspirationSteps[++step];
    beta = w == MATE ? MATE - 1 - iteration : std::min(alpha + w + extra, MATE - 1 - iteration);
  } else if (!tooMany && (std::abs(value) < TABLEBASE_WIN || value == INVALID_SCORE)) {
    const int w = AspirationSteps[++step];
    alpha = w == MATE ? 1 - MATE : std::max(beta - w - extra, iteration - MATE);
  } else {
    alpha = 1 - MATE;
  }
}

void Search::recordLine(int line, int iteration) {
  SearchController::Impl& c = *ctrl_.impl_;
  LineResult& r = stats.lines[line];
  r.depth = iteration;
  r.score = stats.displayValue;
  r.time = c.now();
  r.nodes = c.totalNodes();
  r.tbHits = tbHitCount();
  copyVariation(r.pv, stats.bestLine);
}

// Ranks a copy by score, so the search order of the root stays as it is. The best must lead the
// second by easyMoveMargin * 128 / 100: a margin of 100 asks for a lead of 128. NullMove means
// that there is no easy move.
Move Search::easyMove(const RootMoveGenerator& root) const {
  std::vector<RootMove> ranked = root.rootMoves;
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const RootMove& x, const RootMove& y) { return x.score > y.score; });
  if (ranked.size() < 2 || bestMove == NullMove || kindOf(bestMove) != Normal ||
      ranked[0].score < ranked[1].score + options_.easyMoveMargin * 128 / 100)
    return NullMove;
  // Not a capture into a pawn ending: those need their depth.
  const Color us = board_.sideToMove, them = opponent(us);
  const bool intoPawnEnding =
      isCapture(bestMove) && moveCaptured(bestMove) > Pawn &&
      board_.material[them].pieceUnits - MaterialUnits[moveCaptured(bestMove)] == 0 &&
      popCount(board_.knights(us) | board_.bishops(us) | board_.rooks(us) | board_.queens(us)) <= 1;
  if (intoPawnEnding) return NullMove;
  if (trace_) ctrl_.impl_->trace("#easy move: " + moveDebugText(bestMove));
  return bestMove;
}

// A mate at ply p scores MATE - p for the winner and p - MATE for the loser. Iteration 2 thus
// settles a winning mate up to ply 3, while a lost position is settled once the iteration reaches
// the ply of the mate.
bool Search::mateSettled(int iteration, int value) const {
  const SearchController::Impl& c = *ctrl_.impl_;
  if (!c.stopOnMate && c.time.kind() != ClockLimit) return false;
  return value <= iteration - MATE || (value >= MATE - 1 - iteration && iteration >= 2);
}

void Search::settleBestMove(const RootMoveGenerator& root, Move firstMove) {
  SearchController::Impl& c = *ctrl_.impl_;
  // Root moves get scores from iterations 1 to 3 only, so a lesser move is chosen just while the
  // completed depth is within them. Its score replaces the shown value, and the line shrinks to
  // that move.
  if (options_.strength < 100 && stats.completedDepth < 4) {
    const Move chosen = c.strengthHook->chooseMove(root, bestMove, stats.value, c.strength, index_);
    if (chosen != NullMove && !movesEqual(chosen, bestMove)) {
      bestMove = rootKey(chosen);
      for (const RootMove& rm : root.rootMoves)
        if (movesEqual(rm.move, chosen)) stats.value = stats.displayValue = rm.score;
      stats.bestLine[0] = bestMove;
      stats.bestLine[1] = NullMove;
    }
  }
  if (c.multiPV > 1 && bestMove != NullMove && !movesEqual(stats.bestLine[0], bestMove)) {
    // Stopped inside a later line: report the best line, not that one.
    const LineResult& best = stats.lines[0];
    if (movesEqual(best.bestMove(), bestMove)) {
      copyVariation(stats.bestLine, best.pv);
    } else {
      stats.bestLine[0] = bestMove;
      stats.bestLine[1] = NullMove;
    }
  }
  // A stop before any move raised alpha can leave no best move; the first allowed root move is
  // then played, and NullMove remains only if none was allowed.
  if (bestMove == NullMove && firstMove != NullMove) {
    bestMove = firstMove;
    if (stats.bestLine[0] == NullMove) {
      stats.bestLine[0] = firstMove;
      stats.bestLine[1] = NullMove;
    }
  }
}

}  // namespace ostrel
