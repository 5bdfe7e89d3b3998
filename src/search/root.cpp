// The root of the tree, iterative deepening with aspiration windows and
// MultiPV, and the root's reporting.
#include <algorithm>
#include <cstdio>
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
  n.flags = n.cutoff = n.legalMoves = n.searchedCount = 0;
  n.bestMove = n.lastMove = NullMove;
  const bool inCheck = board_.inCheck() != 0;

  if (iteration < 2)
    root.resetAndSort();
  else
    root.reorder(bestMove, iteration - 1, false);
  int searchable = 0;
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
      if (traceLevel_ == 3) c.trace("# resetting fail_high_root");
      failHighRoot_ = false;
    }
    if (isSkipped(m) || isExcluded(m) || (!c.searchMoves.empty() && !inMoveList(c.searchMoves, m))) continue;
    n.lastMove = m;
    stats.movesLeft = left--;
    if (index_ == 0 && c.uciMode && c.now() > 300)
      c.writeLine("info depth " + std::to_string(iteration) + " currmove " + moveText(board_, m, UciFormat) +
                  " currmovenumber " + std::to_string(ordinal + 1));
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
    if (iteration <= 3) {
      a = -beta;
      b = -alpha;
    } else {
      a = n.legalMoves == 0 ? -beta : -n.bestScore - 1;
      b = -n.bestScore;
    }
    int nd = depth - 4 + adj;
    int s = -child(a, b, 1, nd);
    while (s > n.bestScore && !stopped() && !(stack_[1].flags & ExactScore) && !(adj >= 0 && a == -beta)) {
      if (index_ == 0) {
        failHighRoot_ = true;
        if (traceLevel_ == 3) c.trace("# researching at root, extending time");
      }
      if (adj >= -4) {
        a = -beta;
        b = -n.bestScore;
      }
      if (adj < 0) {
        adj = 0;
        n.extensionFlags &= ~Reduced;
      }
      nd = depth - 4 + adj;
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
        n.cutoff = 1;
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
  if (stats.tbValue == INVALID_SCORE) {
    if (score > alpha) stats.displayValue = score;
  } else if (score != INVALID_SCORE && (score > 31487 || score < -31487)) {
    stats.displayValue = score;
  } else if (stats.tbValue == TABLEBASE_WIN) {
    stats.displayValue = TABLEBASE_WIN;
  } else if (stats.tbValue != 0 && stats.tbValue != 1 && stats.tbValue != -1) {
    stats.displayValue = TABLEBASE_LOSS;
  } else {
    stats.displayValue = drawScore();
  }
  if (stack_[0].pvLength > 0 && stack_[0].pv[0] != NullMove) {
    // Later MultiPV lines search the lesser moves: they never make the best.
    if (line_ == 0) {
      bestMove = rootKey(stack_[0].pv[0]);
      bestScore = score;
    }
    rebuildVariation();
  }
}

void Search::rebuildVariation() {
  SearchController::Impl& c = *ctrl_.impl_;
  const NodeInfo& root = stack_[0];
  Board copy = board_;
  const int format = c.uciMode ? UciFormat : SanFormat;
  std::string text;
  int count = 0;
  const int limit = std::min(root.pvLength, MaxVariation - 1);
  for (int i = 0; i < limit; ++i) {
    const Move m = rootKey(root.pv[i]);
    if (m == NullMove || !copy.validMove(m) || !isLegalMove(copy, m)) break;
    stats.bestLine[count++] = m;
    if (!text.empty()) text += ' ';
    text += moveText(copy, m, format);
    copy.doMove(m);
    if (text.size() > 250) break;
    if (copy.repCount() >= 2 || copy.materialDraw() || copy.fiftyMoveCount >= 100) break;
  }
  if (count == 1) {
    HashEntryCopy e;
    if (ctrl_.table_.probe(hashKey(copy.hashCode, copy.repCount()), -2, ctrl_.age_, e) != NoHit) {
      const Move m = rebuildMove(copy, e);
      if (m != NullMove && copy.validMove(m) && isLegalMove(copy, m)) {
        stats.bestLine[count++] = m;
        text += ' ';
        text += moveText(copy, m, format);
      }
    }
  }
  stats.bestLine[count] = NullMove;
  stats.bestLineText = text;
}

void Search::post(bool failLow, bool failHigh) {
  if (stopped()) return;
  SearchController::Impl& c = *ctrl_.impl_;
  stats.failLow = failLow;
  stats.failHigh = failHigh;
  if (traceLevel_ == 1) {
    char buf[64];
    std::string moveTextOut = " --";
    if (!failLow && stats.bestLine[0] != NullMove)
      moveTextOut = moveText(board_, stats.bestLine[0], SanFormat) + (failHigh ? "!" : "");
    std::snprintf(buf, sizeof buf, "%d\t%.2f\t", stats.depth, c.now() / 1000.0);
    c.writeLine(buf + moveTextOut + "\t" + scoreText(stats.displayValue) + "\t" + std::to_string(c.totalNodes()));
  }
  if ((c.background.load(std::memory_order_relaxed) && !c.uciMode) || !ctrl_.postFunction_) return;
  c.copyToCaller(stats);
  ctrl_.postFunction_(*c.outputStats);
}

// ---------------------------------------------------------------------------
// Iterative deepening

Move Search::iterate() {
  SearchController::Impl& c = *ctrl_.impl_;
  bestMove = NullMove;
  RootMoveGenerator root(board_, &context_);
  if (c.rootTbResult) root.excludeMovesNotIn(c.rootTbMoves);
  if (options_.strength < 100) {
    // The lesser-move choice may take only moves this search has scored.
    root.resetAndSort();
    for (RootMove& rm : root.rootMoves) rm.score = INVALID_SCORE;
  }
  int available = 0;
  Move firstMove = NullMove;
  for (const RootMove& rm : root.rootMoves) {
    if (isExcluded(rm.move) || inMoveList(c.excludedMoves, rm.move)) continue;
    if (!c.searchMoves.empty() && !inMoveList(c.searchMoves, rm.move)) continue;
    if (firstMove == NullMove) firstMove = rootKey(rm.move);
    ++available;
  }
  lineCount_ = std::max(1, std::min(available, c.multiPV));
  stats.lineCount = lineCount_;
  int lineScore[MaxPvLines];
  Move lineBest[MaxPvLines];
  for (int i = 0; i < MaxPvLines; ++i) {
    lineScore[i] = c.aspirationCenter;
    lineBest[i] = NullMove;
  }
  const int threads = c.pool.count();
  const int multiPV = c.multiPV;

  for (int iteration = 1; iteration <= c.maxIterations && !stopped(); ++iteration) {
    iteration_ = iteration;
    if (index_ >= 1 && threads > 1 && (index_ + iteration) % 2 == 0) continue;
    std::vector<Move> exclude = c.excludedMoves;
    int linesDone = 0;
    for (int line = 0; line < lineCount_ && !stopped(); ++line) {
      line_ = line;
      if (multiPV > 1) {
        stats.bestLineText.clear();
        stats.bestLine[0] = NullMove;
        stack_[0].pvLength = 0;
      }
      if (line > 0 && lineBest[line - 1] != NullMove) exclude.push_back(lineBest[line - 1]);
      const int v = lineScore[line];
      int alpha, beta;
      if (iteration == 1) {
        alpha = -MATE;
        beta = MATE;
      } else if (iteration <= 3) {
        alpha = std::max(-MATE, v - 1280);
        beta = std::min(MATE, v + 1304);
      } else {
        alpha = std::max(-MATE, v - 24);
        beta = std::min(MATE, v + 24);
      }
      if (index_ == 0 && traceLevel_ == 3 && c.background.load(std::memory_order_relaxed))
        c.trace("# " + std::to_string(iteration) + ". move=" + moveDebugText(bestMove) +
                " score=" + scoreText(stats.displayValue) + " terminate=" + std::to_string(int(stopped())));
      int k = 0, f = 0, value = INVALID_SCORE;
      bool failLow = false;
      for (;;) {
        value = rootSearch(root, alpha, beta, iteration, iteration * 4 + c.strength.depthAdjust, exclude);
        updateRootStats(iteration, value, alpha);
        const int type = c.searchType.load(std::memory_order_relaxed);
        if (type != DepthLimit && !c.background.load(std::memory_order_relaxed) &&
            !(type == FixedTime && c.unlimited()) && available == 1 && iteration > 1 &&
            (!options_.canResign || stats.displayValue > options_.resignThreshold)) {
          if (index_ == 0 && traceLevel_ == 3) c.trace("# single legal move, terminating");
          stopAllThreads();
        }
        if (index_ == 0) {
          const std::int64_t elapsed = c.elapsed.load(std::memory_order_relaxed);
          if (elapsed > 200) {
            std::int64_t interval = std::int64_t(nodeCount()) * 20 / (elapsed * 16);
            if (c.givenTarget.load(std::memory_order_relaxed) - elapsed < 100) interval /= 2;
            interval = std::clamp<std::int64_t>(interval, 1, 1 << 20);
            c.timeCheckInterval.store(int(interval), std::memory_order_relaxed);
            if (traceLevel_ == 3)
              c.trace("# time check interval=" + std::to_string(interval) +
                      " elapsed_time=" + std::to_string(elapsed) + " target=" + std::to_string(c.timeTarget.load()));
          }
        }
        if (stopped()) break;
        if (index_ == 0) {
          if (c.checkTime(*this)) {
            if (traceLevel_ == 3) c.trace("# time up");
            stopAllThreads();
            break;
          }
          stats.nodes.store(nodeCount(), std::memory_order_relaxed);
          if (ctrl_.monitorFunction_ && ctrl_.monitorFunction_(stats)) {
            if (traceLevel_ == 3) c.trace("# terminating due to program or user input");
            stopAllThreads();
            break;
          }
        }
        const bool failHigh = value >= beta && beta < 31999 - iteration;
        failLow = value <= alpha && alpha > iteration - 32000;
        if (index_ == 0 && ((c.failLowExtended && !failLow) || (c.failHighExtended && !failHigh))) {
          c.timeAdded.store(0, std::memory_order_relaxed);
          if (c.failLowExtended && !failLow) c.failLowExtended = false;
          if (c.failHighExtended && !failHigh) c.failHighExtended = false;
          if (traceLevel_ == 3)
            c.trace("# resetting time added due to root fail low, new target=" + std::to_string(c.timeTarget.load()));
        }
        if (!failHigh && !failLow) break;
        const bool extend = c.extraTime.load(std::memory_order_relaxed) != 0 && !c.unlimited();
        if (index_ == 0) {
          if (lineCount_ == 1) post(failLow, failHigh);
          if (extend) {
            c.timeAdded.store(c.extraTime.load(std::memory_order_relaxed), std::memory_order_relaxed);
            (failHigh ? c.failHighExtended : c.failLowExtended) = true;
          }
          if (failHigh) failHighRoot_ = false;
          if (traceLevel_ == 3) {
            const std::string target = std::to_string(c.timeTarget.load() + c.timeAdded.load());
            c.trace(std::string(failHigh ? "# adding time due to root fail high, new target="
                                         : "# adding time due to root fail low, new target=") +
                    target);
            c.trace(std::string(failHigh ? "# ply 0 fail high, re-searching ... value="
                                         : "# ply 0 fail low, re-searching ... value=") +
                    scoreText(value) + " fails=" + std::to_string(f + 1));
          }
        }
        ++f;
        if (failHigh) {
          int w = 32000;
          if (f < 6) {
            w = AspirationSteps[++k];
          } else if (index_ == 0 && traceLevel_ == 3) {
            c.trace("# warning, too many aspiration window steps");
          }
          const int wide = iteration <= 3 ? w + 2560 : w;
          beta = w == 32000 ? 31999 - iteration : std::min(alpha + wide, 31999 - iteration);
        } else {
          if (f < 6 && ((value <= 31487 && value >= -31487) || value == INVALID_SCORE)) {
            const int w = AspirationSteps[++k];
            const int wide = iteration <= 3 ? w + 2560 : w;
            alpha = w == 32000 ? -31999 : std::max(beta - wide, iteration - 32000);
          } else {
            if (f >= 6 && index_ == 0 && traceLevel_ == 3) c.trace("# warning, too many aspiration window steps");
            alpha = -31999;
          }
        }
        if (stopped()) break;
      }
      if (stopped()) break;
      stats.completedDepth = iteration;
      lineScore[line] = value;
      lineBest[line] = stack_[0].bestMove != NullMove ? rootKey(stack_[0].bestMove) : bestMove;
      if (multiPV > 1) {
        LineResult& r = stats.lines[line];
        r.depth = iteration;
        r.score = stats.displayValue;
        r.time = c.now();
        r.nodes = c.totalNodes();
        r.tbHits = tbHitCount();
        r.pvText = stats.bestLineText;
        r.bestMove = stats.bestLine[0];
        r.ponderMove = stats.bestLine[0] != NullMove ? stats.bestLine[1] : NullMove;
        linesDone = line + 1;
        stats.linesDone = linesDone;
      }
      if (index_ == 0 && line == 0) {
        if (iteration == 3) {
          std::vector<RootMove> ranked = root.rootMoves;
          std::stable_sort(ranked.begin(), ranked.end(),
                           [](const RootMove& x, const RootMove& y) { return x.score > y.score; });
          if (ranked.size() >= 2 && bestMove != NullMove &&
              ranked[0].score >= ranked[1].score + options_.easyMoveMargin * 128 / 100 &&
              kindOf(bestMove) == Normal) {
            const Color us = board_.sideToMove, them = opponent(us);
            const bool intoPawnEnding =
                isCapture(bestMove) && moveCaptured(bestMove) > Pawn &&
                board_.material[them].pieceUnits - MaterialUnits[moveCaptured(bestMove)] == 0 &&
                popCount(board_.knights(us) | board_.bishops(us) | board_.rooks(us) | board_.queens(us)) <= 1;
            if (!intoPawnEnding) {
              c.easyMove = bestMove;
              c.easyScore = ranked[0].score;
              if (traceLevel_ == 3) c.trace("#easy move: " + moveDebugText(bestMove));
            }
          }
        } else if (iteration > 3 && c.easyMove != NullMove && !movesEqual(bestMove, c.easyMove)) {
          c.easyChangedAt = iteration;
        }
        if (c.searchType.load() == ClockLimit && !c.background.load() && !c.unlimited() && c.timeAdded.load() == 0 &&
            !c.easyApplied && c.elapsed.load() > c.timeTarget.load() / 3 && c.easyChangedAt <= 3 &&
            c.easyMove != NullMove && movesEqual(bestMove, c.easyMove) && !failLow) {
          c.easyApplied = true;
          if (traceLevel_ == 3) c.trace("# easy move, adjusting time lower");
          c.timeTarget.store(c.timeTarget.load() / 3);
        }
      }
      if ((!c.uciMode || c.searchType.load() == ClockLimit) &&
          (value <= iteration - 32000 || (value >= 31999 - iteration && iteration >= 2))) {
        if (index_ == 0 && traceLevel_ == 3) c.trace("# terminating, low score");
        stopAllThreads();
        break;
      }
    }
    if (multiPV > 1 && linesDone > 0) {
      std::stable_sort(stats.lines, stats.lines + linesDone,
                       [](const LineResult& x, const LineResult& y) { return x.score > y.score; });
      if (stats.lines[0].bestMove != NullMove) {
        bestMove = stats.lines[0].bestMove;
        stats.displayValue = stats.value = stats.lines[0].score;
        stats.bestLine[0] = bestMove;
        stats.bestLine[1] = stats.lines[0].ponderMove;
        stats.bestLine[2] = NullMove;
        stats.bestLineText = stats.lines[0].pvText;
      }
    }
    if (index_ == 0) post(false, false);
  }

  if (options_.strength < 100 && stats.completedDepth < 4) {
    const Move chosen = c.strengthHook->chooseMove(root, bestMove, stats.value, c.strength, index_);
    if (chosen != NullMove && !movesEqual(chosen, bestMove)) {
      bestMove = rootKey(chosen);
      for (const RootMove& rm : root.rootMoves)
        if (movesEqual(rm.move, chosen)) stats.value = stats.displayValue = rm.score;
      stats.bestLine[0] = bestMove;
      stats.bestLine[1] = NullMove;
      stats.bestLineText = moveText(board_, bestMove, c.uciMode ? UciFormat : SanFormat);
    }
  }
  if (multiPV > 1 && bestMove != NullMove && !movesEqual(stats.bestLine[0], bestMove)) {
    // Stopped inside a later line: report the best line, not that one.
    const LineResult& best = stats.lines[0];
    const bool same = movesEqual(best.bestMove, bestMove);
    stats.bestLine[0] = bestMove;
    stats.bestLine[1] = same ? best.ponderMove : NullMove;
    stats.bestLine[2] = NullMove;
    stats.bestLineText = same ? best.pvText : moveText(board_, bestMove, c.uciMode ? UciFormat : SanFormat);
  }
  if (bestMove == NullMove && firstMove != NullMove) {
    bestMove = firstMove;
    if (stats.bestLine[0] == NullMove) {
      stats.bestLine[0] = firstMove;
      stats.bestLine[1] = NullMove;
      stats.bestLineText = moveText(board_, firstMove, c.uciMode ? UciFormat : SanFormat);
    }
  }
  return bestMove;
}

}  // namespace ostrel
