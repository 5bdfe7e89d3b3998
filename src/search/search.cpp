// The main alpha-beta search and the quiescence search of one thread.
#include "search/search.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>

#include "eval/endgame.h"
#include "movegen/perft.h"
#include "movegen/see.h"
#include "search/controller_impl.h"
#include "search/tt.h"

namespace ostrel {

static_assert(MaxPerftDepth == MaxPly, "perft's depth limit is the search's ply limit");

int LmrTable[2][64][64];

// Fills the reductions that depthAdjust looks up by PV flag, depth / DEPTH_INCREMENT and number of
// legal moves already searched. Until it has run the table is zero and nothing is reduced. For d
// 10 and m 10 the non-PV row gives ln 11 * ln 10 / 1.8 + 0.5 = 3.57, doubled and rounded to 7, so
// r = 14; the PV row gives 10. At d 3, m 63 the cap 4 * d - 1 turns 12 into 11.
void initLmrTable() {
  for (int pv = 0; pv < 2; ++pv)
    for (int d = 0; d < 64; ++d)
      for (int m = 0; m < 64; ++m) {
        int r = 0;
        if (d >= 3 && m > 0) {
          const double q = pv ? 2.5 : 1.8, k = pv ? 0.3 : 0.5;
          const double x = std::log(m + 1.0) * std::log(double(d)) / q + k;
          r = int(std::floor(2 * x + 0.5)) * 2;
          r = std::min(r, 4 * d - 1);
          if (r < 4) r = 0;
        }
        LmrTable[pv][d][m] = r;
      }
}

namespace {

// Indexed by depth / DEPTH_INCREMENT; the depth < 44 test in depthAdjust belongs to this length,
// so the two must change together.
constexpr int LmpCounts[11] = {3, 3, 5, 9, 15, 23, 33, 45, 59, 75, 93};

int gainOf(Move m) {
  int gain = MaterialValue[moveCaptured(m)];
  if (isPromotion(m)) gain += MaterialValue[movePromotion(m)] - PawnValue;
  return gain;
}

// A pawn of `c` arriving on `to` with no enemy pawn ahead on its own or the
// adjacent files.
bool passedPawnArrival(const Board& b, Square to, Color c) {
  const int f = fileOf(to);
  Bitboard files = FileA << f;
  if (f > 0) files |= FileA << (f - 1);
  if (f < 7) files |= FileA << (f + 1);
  const int r = rankOf(to);
  // The edge ranks are handled apart because a shift by 64 is undefined. For White on rank index 4
  // the mask starts at bit 40, so ranks 5 to 7 remain.
  const Bitboard ahead = c == White ? (r == 7 ? 0 : ~0ULL << (8 * (r + 1))) : (r == 0 ? 0 : ~0ULL >> (8 * (8 - r)));
  return (b.pawns(opponent(c)) & files & ahead) == 0;
}

int pieceCount(const Board& b, Color c) { return popCount(b.knights(c) | b.bishops(c) | b.rooks(c) | b.queens(c)); }

}  // namespace

Search::Search(SearchController& controller, int index)
    : ctrl_(controller), index_(index), evaluator_(controller.options_.strength), options_(controller.options_) {}

void Search::clearHashTables() {
  evaluator_.clearCaches();
  context_.clear();
}

// Copies the controller's settings and root board into this thread and clears the counters, so it
// must run after the controller has set them and before iterate.
void Search::prepare() {
  SearchController::Impl& c = *ctrl_.impl_;
  board_ = c.rootBoard;
  options_ = c.opts;
  evaluator_.setStrength(options_.strength);
  // A plain pointer: the controller's shared_ptr has to keep the network alive for the whole
  // search.
  network_ = c.network.get();
  if (network_) accumulators_.reset(*network_);
  nodes_.store(0, std::memory_order_relaxed);
  tbProbes_.store(0, std::memory_order_relaxed);
  tbHits_.store(0, std::memory_order_relaxed);
  nodeBatch_ = 0;
  timeCheckCountdown_ = c.time.checkInterval();
  samplingCountdown_ = 625;
  stats.clear();
  stats.tbValue = c.rootTbScore;
  context_.clearKillers();
  failHighRoot_ = false;
  rootSide_ = c.rootSide;
  contempt_ = ctrl_.contempt();
  trace_ = c.tracing.load(std::memory_order_relaxed);
  bestMove = NullMove;
  bestScore = INVALID_SCORE;
  iteration_ = 0;
}

void Search::stopAllThreads() {
  // Trace lines come from thread 0 only.
  if (index_ == 0)
    ctrl_.terminateNow();
  else
    ctrl_.impl_->pool.stopAll();
}

// The repetition count is not known yet, so the bucket is guessed for 0; a wrong guess wastes the
// prefetch and changes no result.
void Search::prefetchEntry() const { __builtin_prefetch(ctrl_.table_.bucket(hashKey(board_.hashCode, 0))); }

Score Search::networkEvaluation() {
#ifndef NDEBUG
  if ((++verifyCountdown_ & 15) == 0) assert(accumulators_.matchesRefresh(board_));
#endif
  // The bitbase knows K+P against K exactly; the network only guesses.
  if (board_.material[White].men == 1 || board_.material[Black].men == 1)
    if (const Score kpk = bitbaseScore(board_); kpk != INVALID_SCORE) return kpk;
  Score s = std::clamp(accumulators_.evaluate(board_), -NetworkScoreLimit, NetworkScoreLimit);
  if (options_.strength < 100) {
    // As the hand-written evaluation scales its positional terms: what the
    // network sees beyond the material fades with the strength.
    const Color us = board_.sideToMove;
    // For strength 50 the factor is 2500 / 10000: material 100 and a network score of 300 give 100
    // + 200 / 4 = 150. The floor of 100 keeps one percent of the difference.
    const Score material = board_.material[us].value - board_.material[opponent(us)].value;
    s = material + (s - material) * std::max(options_.strength * options_.strength, 100) / 10000;
  }
  return s;
}

// The sign follows the side to move, so a draw costs the root side its contempt at every ply:
// -contempt when it is to move, +contempt for the opponent.
int Search::drawScore() const {
  if (contempt_ == 0) return 0;
  return board_.sideToMove == rootSide_ ? -contempt_ : contempt_;
}

void Search::countNode() {
  // Nodes are counted locally and added to the atomic in batches of 17, so other threads see a
  // count that lags a little. Both countdowns run in batches too: 625 of them are about 10625
  // nodes. The clock is looked at by thread 0 alone.
  if (++nodeBatch_ > 16) {
    SearchController::Impl& c = *ctrl_.impl_;
    nodes_.fetch_add(std::uint64_t(nodeBatch_), std::memory_order_relaxed);
    nodeBatch_ = 0;
    --samplingCountdown_;
    if (--timeCheckCountdown_ < 1) {
      timeCheckCountdown_ = c.time.checkInterval();
      if (index_ == 0 && !stopped() && c.checkTime(*this)) {
        if (trace_) c.trace("# terminating, time up");
        stopAllThreads();
      }
    }
  }
}

// True when a draw or the ply limit settles the node, with the answer in score; otherwise the
// caller goes on and uses reps for its hash key. IllegalScore tells the parent that its move was
// illegal. ExactScore keeps the parent from repeating the move with another depth or window.
bool Search::terminalNode(NodeInfo& n, int& reps, int& score) {
  const Move prev = previousMove(n.ply);
  const bool limit = n.ply >= MaxPly;
  if (!limit && !board_.isDraw(reps, n.ply)) return false;
  // Only now is the previous move's legality worth testing.
  if (!board_.wasLegal(prev)) {
    score = IllegalScore;
  } else {
    n.flags |= ExactScore;
    score = limit ? evaluate() : drawScore();
  }
  return true;
}

int Search::child(int alpha, int beta, int ply, int depth, int flags) {
  return depth > 0 ? searchNode(alpha, beta, ply, depth, flags) : qsearch(alpha, beta, ply, 0);
}

// Lines are stored by ply from the root, so the child's moves keep their indexes. The length is
// capped so that ply plus length stays within MaxVariation.
void Search::copyPv(NodeInfo& node, Move move) {
  const int ply = node.ply;
  const NodeInfo& child = stack_[ply + 1];
  node.pv[ply] = move;
  int n = std::min(child.pvLength, MaxVariation - 1 - ply);
  for (int i = 0; i < n; ++i) node.pv[ply + 1 + i] = child.pv[ply + 1 + i];
  node.pvLength = n + 1;
}

void Search::updateQuietBest(NodeInfo& node, Move best) {
  if (best == NullMove || !isQuiet(best)) return;
  const int ply = node.ply;
  const Move prev = previousMove(ply);
  context_.setKiller(best, ply);
  if (ply > 0 && !isNullMove(prev)) context_.setCounterMove(prev, best);
  context_.updateHistory(node.searchedMoves, node.searchedCount, best, node.depth, board_.sideToMove, ply,
                         ply > 0 ? prev : NullMove);
}

// ---------------------------------------------------------------------------
// Quiescence search

int Search::qsearch(int alpha, int beta, int ply, int depth) {
  NodeInfo& n = stack_[ply];
  n.bestScore = n.alpha = alpha;
  n.beta = beta;
  n.bestMove = NullMove;
  n.lastMove = NullMove;
  n.pv[ply] = NullMove;
  n.pvLength = 0;
  n.flags = 0;
  n.legalMoves = 0;
  n.staticEval = INVALID_SCORE;
  n.ply = ply;
  n.depth = depth;
  n.searchedCount = 0;
  return quiesce(n);
}

// Plays out captures, and near its start checks, before a position is scored. In check it tries
// the evasions; otherwise the evaluation serves as a lower limit, and the hash move, the captures
// and then the checks try to beat it. Depth starts at 0 and falls by 1 per move. Captures and
// evasions are made without a prior legality test, so a child returns IllegalScore when it finds
// that the move was illegal, and the parent then drops it.
int Search::quiesce(NodeInfo& n) {
  countNode();
  const int alpha = n.alpha, beta = n.beta, ply = n.ply, depth = n.depth;
  if (stopped()) return alpha;
  const Move prev = previousMove(ply);
  int reps = 0, terminal;
  if (terminalNode(n, reps, terminal)) return terminal;

  SearchController::Impl& c = *ctrl_.impl_;
  TranspositionTable& tt = ctrl_.table_;
  const int age = ctrl_.age_;
  const bool inCheck = board_.updateCheckStatus(prev) != 0;
  // Draft -1 marks results that include checks or evasions, -2 those from captures only, so the
  // two kinds are kept apart in the table. With checksInQsearch 1, depth 0 uses -1 and depth -1
  // uses -2.
  const int hashDraft = (inCheck || depth >= 1 - options_.checksInQsearch) ? -1 : -2;
  const std::uint64_t key = hashKey(board_.hashCode, reps);
  HashEntryCopy e;
  const int hit = tt.probe(key, hashDraft, age, e);
  Move hashMove = NullMove;
  int storedScore = 0;
  bool haveStoredEval = false;
  if (hit != NoHit) {
    storedScore = scoreFromTable(e.score(), ply);
    if (hit == Exact) {
      if (storedScore > alpha && storedScore < beta) {
        const Move m = rebuildMove(board_, e);
        if (m != NullMove && board_.validMove(m)) {
          n.pv[ply] = m;
          n.pvLength = 1;
        }
      }
      return storedScore;
    }
    if ((hit == UpperBound && storedScore <= alpha) || (hit == LowerBound && storedScore >= beta)) return storedScore;
    if (e.staticEval() != INVALID_SCORE) {
      n.staticEval = e.staticEval();
      haveStoredEval = true;
    }
    hashMove = rebuildMove(board_, e);
    if (hashMove != NullMove && !board_.validMove(hashMove)) hashMove = NullMove;
    if (hashDraft == -2 && !inCheck && hashMove != NullMove && isQuiet(hashMove)) hashMove = NullMove;
  }

  auto searchChild = [&](Move m, bool givesCheckKnown) {
    BoardState st;
    board_.saveState(st);
    n.lastMove = m;
    makeMove(m);
    prefetchEntry();
    if (givesCheckKnown) board_.checkStatus = 1;
    const int s = -qsearch(-beta, -n.bestScore, ply + 1, depth - 1);
    unmakeMove(m, st);
    return s;
  };
  // True when the loop must end (cutoff or mate in one).
  auto improve = [&](Move m, int s) {
    if (s <= n.bestScore) return false;
    n.bestScore = s;
    n.bestMove = m;
    // MATE - 1 - ply is mate by this very move, which no other move can better.
    if (s >= beta || s >= MATE - 1 - ply) return true;
    copyPv(n, m);
    return false;
  };

  if (inCheck) {
    if (!board_.wasLegal(prev)) return IllegalScore;
    MoveGenerator gen(board_, &context_, ply, hashMove, prev);
    int quietEvasions = 0, ordinal = 0;
    for (Move m; (m = gen.nextEvasion(ordinal)) != NullMove;) {
      if (moveCaptured(m) == King) return IllegalScore;
      const bool quiet = isQuiet(m);
      // In a null window, later quiet evasions are skipped unless they give check. At depth 0 two
      // are searched before the skipping starts, at lower depths one. Since a legal move has then
      // been searched, legalMoves == 0 below still proves mate.
      if (beta <= alpha + 1 && quietEvasions > std::max(0, depth + 1) && std::abs(beta) < TABLEBASE_WIN && quiet &&
          !board_.givesCheck(m))
        continue;
      const int s = searchChild(m, false);
      if (stopped()) break;
      if (s == -IllegalScore) continue;
      ++n.legalMoves;
      if (improve(m, s)) break;
      if (quiet) ++quietEvasions;
    }
    if (n.legalMoves == 0 && !stopped()) {
      n.bestScore = ply - MATE;
      n.pvLength = 0;
      n.flags |= ExactScore;
    }
  } else {
    int eval;
    if (haveStoredEval) {
      eval = n.staticEval;
    } else {
      eval = n.staticEval = evaluate();
    }
    if (hit != NoHit) {
      const int bound = e.bound();
      if ((bound == LowerBound && storedScore > eval) || (bound == UpperBound && storedScore <= eval))
        eval = storedScore;
    }
    n.eval = eval;
    if (eval > n.bestScore) {
      n.bestScore = eval;
      n.pvLength = 0;
      if (eval >= beta) {
        // Standing pat returns before any reply could expose an illegal previous move, so inside
        // the quiescence search its legality is tested here.
        if (depth < 0 && !board_.wasLegal(prev)) return IllegalScore;
        if (!haveStoredEval) tt.store(key, hashDraft, age, EvalOnly, n.bestScore, n.staticEval, n.bestMove);
        return eval;
      }
    }

    const Color us = board_.sideToMove, them = opponent(us);
    const bool enemyPieces = pieceCount(board_, them) >= 2;
    const Bitboard discovery = discoveredCheckCandidates(board_);
    auto toSeventh = [&](Move m) { return movePiece(m) == Pawn && relativeRank(moveTo(m), us) == 6; };
    auto futile = [&](Move m) {
      // A capture is futile when even its full gain plus 76 leaves it below bestScore: eval 100,
      // gain 100 and bestScore 300 give 276, so it is skipped. Pawns reaching the seventh, checks,
      // and the capture of a piece from an opponent with fewer than two pieces are exempt.
      if (beta <= TABLEBASE_LOSS || toSeventh(m)) return false;
      if (!(moveCaptured(m) == Pawn || enemyPieces)) return false;
      return eval + gainOf(m) + 76 < n.bestScore && !board_.givesCheck(m);
    };
    bool done = false;
    if (hashMove != NullMove) {
      if (moveCaptured(hashMove) == King) return IllegalScore;
      if (!futile(hashMove)) {
        const int s = searchChild(hashMove, false);
        if (!stopped() && s != -IllegalScore) done = improve(hashMove, s);
      }
    }

    MoveGenerator gen(board_, nullptr, ply);
    Move list[MoveGenerator::MaxMoves];
    if (!done && !stopped()) {
      const int count = gen.generateCaptures(list, board_.occupied[them]);
      int keys[MoveGenerator::MaxMoves];
      // The gain weighs eight times as much as the mover, so big captures come first and the
      // cheaper mover leads among equal gains.
      for (int i = 0; i < count; ++i) keys[i] = 8 * gainOf(list[i]) - MaterialValue[movePiece(list[i])];
      for (int i = 1; i < count; ++i) {
        const Move m = list[i];
        const int k = keys[i];
        int j = i - 1;
        for (; j >= 0 && keys[j] < k; --j) {
          list[j + 1] = list[j];
          keys[j + 1] = keys[j];
        }
        list[j + 1] = m;
        keys[j + 1] = k;
      }
      for (int i = 0; i < count; ++i) {
        const Move m = list[i];
        if (movesEqual(m, hashMove)) continue;
        if (moveCaptured(m) == King) return IllegalScore;
        if (futile(m)) continue;
        // t is what the exchange must still win to reach bestScore: with eval 100 and bestScore
        // 300 it is 124. The exchange is not worked out when the victim outweighs the mover by
        // more than t, since losing the mover would still be enough, nor for pawns reaching the
        // seventh and possible discovered checks.
        const int t = n.bestScore - eval - 76;
        const bool noSee = MaterialValue[moveCaptured(m)] - MaterialValue[movePiece(m)] > t ||
                           beta <= TABLEBASE_LOSS || toSeventh(m) || testBit(discovery, moveFrom(m));
        if (!noSee && !seeAtLeast(board_, m, std::max(0, t))) continue;
        const int s = searchChild(m, false);
        if (stopped()) break;
        if (s == -IllegalScore) continue;
        if (improve(m, s)) {
          done = true;
          break;
        }
      }
    }

    if (!done && !stopped() && eval >= alpha - 256 && depth >= 1 - options_.checksInQsearch) {
      const int count = gen.generateChecks(list, discovery);
      for (int i = 0; i < count; ++i) {
        const Move m = list[i];
        if (movesEqual(m, hashMove)) continue;
        if (!testBit(discovery, moveFrom(m)) && !seeAtLeast(board_, m, 0)) continue;
        if (!isLegalMove(board_, m)) continue;
        const int s = searchChild(m, true);
        if (stopped()) break;
        if (s == -IllegalScore) continue;
        if (improve(m, s)) break;
      }
    }
  }
  (void)c;

  if (stopped()) return n.bestScore;
  int bound;
  if (n.bestScore >= MATE_RANGE || n.bestScore <= -MATE_RANGE)
    bound = n.bestScore > alpha ? Exact : UpperBound;
  else
    bound = n.bestScore <= alpha ? UpperBound : n.bestScore >= beta ? LowerBound : Exact;
  // Mate scores count plies from the root, so ply is passed to convert them for entries that can
  // be met at another ply.
  tt.store(key, hashDraft, age, bound, scoreToTable(n.bestScore, ply), n.staticEval, n.bestMove);
  return n.bestScore;
}

// ---------------------------------------------------------------------------
// Main search

int Search::searchNode(int alpha, int beta, int ply, int depth, int flags) {
  NodeInfo& n = stack_[ply];
  n.bestScore = n.alpha = alpha;
  n.beta = beta;
  n.flags = flags;
  n.bestMove = n.lastMove = NullMove;
  n.legalMoves = 0;
  n.cutoff = false;
  n.ply = ply;
  n.depth = depth;
  n.pv[ply] = NullMove;
  n.pvLength = 0;
  n.eval = n.staticEval = INVALID_SCORE;
  n.searchedCount = 0;
  n.extensionFlags = 0;
  return mainSearch(n);
}

// Returns the depth change for m: an extension of at most 4, a reduction below zero, or 0; prune
// set means that the move is not searched. It must run before makeMove, as it reads the side to
// move and the exchanges from the position before the move. n.legalMoves serves as the move's
// index, and each pruning branch needs index >= 1, so pruning cannot make a node with legal moves
// look like mate or stalemate.
int Search::depthAdjust(NodeInfo& n, Move m, int givesCheck, bool pv, bool inCheck, bool& prune) {
  n.extensionFlags = 0;
  prune = false;
  int e = 0;
  bool mayPrune = !inCheck;
  const Color us = board_.sideToMove, them = opponent(us);
  const Square from = moveFrom(m), to = moveTo(m);
  if (givesCheck == 1) {
    if (seeAtLeast(board_, m, 0) || board_.discoversAttack(from, to, board_.kingSquare[them], us)) {
      n.extensionFlags |= CheckExtension;
      e = pv ? 3 : 2;
    } else {
      // A check that loses material gets no extension but is also kept from the pruning below.
      mayPrune = false;
    }
  }
  const bool pawn = movePiece(m) == Pawn;
  if (pawn && relativeRank(to, us) == 6) {
    n.extensionFlags |= PawnExtension;
    e += 4;
  } else if (kindOf(m) == Normal && moveCaptured(m) > Pawn) {
    const int theirs = board_.material[them].value - board_.material[them].count(Pawn) * PawnValue - KingValue;
    const int ours = board_.material[us].value - board_.material[us].count(Pawn) * PawnValue - KingValue;
    if (theirs - MaterialValue[moveCaptured(m)] == 0 && ours == 0) {
      n.extensionFlags |= PawnEndingExtension;
      e += 2;
    }
  }
  if (e > 0) return std::min(e, 4);

  const int depth = n.depth;
  const int index = n.legalMoves;
  const int phase = phaseOf(m);
  int r = 0;
  if (depth >= 12 && index >= (pv ? 3 : 1) && (inCheck ? phase > 2 : phase == PhaseQuiet) &&
      !(pawn && relativeRank(to, us) >= 5 && passedPawnArrival(board_, to, us))) {
    r = -LmrTable[pv][std::min(depth / DEPTH_INCREMENT, 63)][std::min(index, 63)];
    if (r != 0) {
      const Move prev = previousMove(n.ply);
      // Good history shrinks the reduction, bad history enlarges it: r -14 with h 300 gives -14 +
      // 2 * 4 = -6. What ends up above -4 is dropped.
      int h = context_.historyScore(makePiece(us, movePiece(m)), to);
      if (!isNullMove(prev)) h += context_.counterHistoryScore(prev, m);
      r += (h / 128) * 4;
      r = std::max(r, 1 - depth);
      if (r < -3)
        n.extensionFlags |= Reduced;
      else
        r = 0;
    }
  }
  if (!pv && index >= 1 && !isCapture(m) && kindOf(m) == Normal && std::abs(n.alpha) < TABLEBASE_WIN && mayPrune &&
      !(pawn && relativeRank(to, us) >= 4 && passedPawnArrival(board_, to, us))) {
    // After enough legal moves the remaining quiet ones are skipped, for instance from the tenth
    // on where the table says 9.
    if (phase >= PhaseQuiet && depth < 44 && index >= LmpCounts[depth / DEPTH_INCREMENT]) {
      prune = true;
      return 0;
    }
    const int nd = depth + r;
    if (nd < 21) {
      if (n.eval == INVALID_SCORE) n.eval = n.staticEval = evaluate();
      const int d = std::max(nd, 6);
      // The margin grows with the square of the reduced depth: nd 8 gives 100 + 160 = 260, and
      // anything up to 6 gives 56 + 128 = 184.
      if (n.eval < n.beta - 25 * d * d / 16 - (d + 2) * 16) {
        prune = true;
        return 0;
      }
    }
  }
  if (depth + r > 12) return r;
  if (!pv && index >= 1 && std::abs(n.alpha) < TABLEBASE_WIN && mayPrune && phase >= PhaseKiller1) {
    if (phase == PhaseLosingCapture || !seeAtLeast(board_, m, 0)) {
      prune = true;
      return 0;
    }
  }
  return r;
}

// Tries the cheap answers first: a draw, the table entry, the tablebase, margins on the
// evaluation, the null move and captures at reduced depth. Only then does the move loop run. A
// stop returns alpha, which callers discard, and the unfinished result is not stored; IllegalScore
// means that the move leading here was illegal.
int Search::mainSearch(NodeInfo& n) {
  countNode();
  SearchController::Impl& c = *ctrl_.impl_;
  // Only thread 0 samples: a countdown shared by all threads would bounce
  // its cache line between them on every node batch.
  if (samplingCountdown_ < 1 && index_ == 0) {
    samplingCountdown_ = 625;
    c.busySamples.fetch_add(1, std::memory_order_relaxed);
    c.busySum.fetch_add(std::uint64_t(c.pool.busyCount()), std::memory_order_relaxed);
  }
  const int alpha = n.alpha, beta = n.beta, ply = n.ply, depth = n.depth;
  if (stopped()) return alpha;
  const Move prev = previousMove(ply);
  int reps = 0, terminal;
  if (terminalNode(n, reps, terminal)) return terminal;

  TranspositionTable& tt = ctrl_.table_;
  const int age = ctrl_.age_;
  const bool pvNode = beta > alpha + 1;
  const bool tbNode = options_.useTablebases && options_.tablebaseSearch &&
                      popCount(board_.allOccupied) <= c.prober->maxPieces() &&
                      depth / DEPTH_INCREMENT >= options_.syzygyProbeDepth;
  const bool inCheck = board_.updateCheckStatus(prev) != 0;
  const std::uint64_t key = hashKey(board_.hashCode, reps);
  HashEntryCopy e;
  int hit = NoHit;
  int storedScore = 0;
  Move hashMove = NullMove;
  Score storedEval = INVALID_SCORE;
  if (!(n.flags & IidSearch)) {
    hit = tt.probe(key, depth, age, e);
    if (hit != NoHit) {
      // In PV and tablebase nodes a normal entry is lowered to a hint: it can supply a move and an
      // evaluation but does not end the node.
      if (hit != ShallowHit && !e.isTablebase() && (pvNode || tbNode)) hit = ShallowHit;
      storedScore = scoreFromTable(e.score(), ply);
      const Move stored = rebuildMove(board_, e);
      const bool valid = stored != NullMove && board_.validMove(stored);
      if (hit == Exact) {
        if (storedScore > alpha && storedScore < beta && valid) {
          n.pv[ply] = stored;
          n.pvLength = 1;
        }
        n.flags |= ExactScore;
        return storedScore;
      }
      if (hit == UpperBound && storedScore <= alpha) return storedScore;
      if (hit == LowerBound && storedScore >= beta) {
        // The cutoff skips the move loop, so the quiet refutation is credited here.
        if (!inCheck && valid && isQuiet(stored)) {
          context_.updateHistory(nullptr, 0, stored, depth, board_.sideToMove, ply, ply > 0 ? prev : NullMove);
          context_.setKiller(stored, ply);
        }
        return storedScore;
      }
      if (valid) hashMove = stored;
      storedEval = e.staticEval();
    }
  }

  if (tbNode && reps == 0 && !(n.flags & NoPruningFlags)) {
    tbProbes_.fetch_add(1, std::memory_order_relaxed);
    Score s;
    if (c.prober->probeWdl(board_, options_.syzygy50MoveRule != 0, s)) {
      tbHits_.fetch_add(1, std::memory_order_relaxed);
      tt.storeTablebase(board_.hashCode, age, s, ply);
      n.bestScore = s;
      n.flags |= ExactScore;
      return s;
    }
  }

  // Ends the node with a result found before or instead of the move loop.
  auto finish = [&](int score, Move best) {
    n.bestScore = score;
    n.bestMove = best;
    const Move storeMove = best == NullMove ? hashMove : best;
    // After a fail low no move has proved better than the others, so the old hash move is kept in
    // the table.
    int bound = score <= alpha ? UpperBound : score >= beta ? LowerBound : Exact;
    tt.store(key, depth, age, bound, scoreToTable(score, ply), n.staticEval,
             bound == UpperBound ? hashMove : storeMove);
    return score;
  };

  if (!inCheck) {
    n.staticEval = n.eval = storedEval != INVALID_SCORE ? storedEval : evaluate();
    if (hit != NoHit) {
      const int bound = e.bound();
      if ((bound == LowerBound && storedScore > n.eval) || (bound == UpperBound && storedScore <= n.eval))
        n.eval = storedScore;
    }
  }
  const int eval = n.eval;
  const Color us = board_.sideToMove, them = opponent(us);

  if (!inCheck && !pvNode && !(n.flags & NoPruningFlags) && hasPieces(us)) {
    if (depth <= 20 && beta < TABLEBASE_WIN) {
      const int d = std::max(depth, 6);
      const int margin = 25 * d * d / 16 + (d + 2) * 16;
      // At depth 8 the margin is 260, so eval must be at least beta + 260; the returned eval -
      // margin is then still no lower than beta.
      if (eval >= beta + margin) return finish(eval - margin, NullMove);
    }
    if (depth <= 12 && beta < MATE_RANGE) {
      const int margin = depth <= 4 ? 115 : depth * 128 / 24 + 352;
      const int t = beta - margin;
      if (eval < t) {
        // Far below beta, the quiescence search is asked whether it can reach t, the margin being
        // 115 up to depth 4 and 64 + 352 = 416 at depth 12. It uses the next stack slot, so this
        // node's data survive.
        const int r = qsearch(t - 1, t, ply + 1, 0);
        if (stopped()) return alpha;
        if (r < t && r != IllegalScore) return finish(r, NullMove);
      }
    }
    // The required lead shrinks with depth: at depth 8 staticEval must reach beta + 128, at 24
    // beta, at 40 beta - 128, and from 48 it is not asked. Two null moves in a row are ruled out.
    if (depth >= 4 && !isNullMove(prev) && (n.staticEval >= beta + (6 - depth / 4) * 32 || depth >= 48) &&
        std::abs(alpha) < TABLEBASE_WIN && board_.fiftyMoveCount <= 98) {
      const int nd = depth - depth / 6 - 16;
      // An entry of enough draft that already puts the node below beta foretells that the null
      // move will fail.
      const bool refuted = hit != NoHit && e.bound() == UpperBound && storedScore < beta && e.draft() >= nd;
      if (!refuted) {
        n.lastMove = NullMove;
        BoardState st;
        board_.saveState(st);
        makeNull();
        prefetchEntry();
        const int s = -child(-beta, -beta + 1, ply + 1, nd);
        unmakeNull(st);
        if (stopped()) return alpha;
        if (s >= beta) {
          int verified = s;
          if (depth >= 24) {
            // The null move is taken back, so the same side is to move and the score is not
            // negated. At depth 24 this search runs at 24 - 20 = 4.
            verified = searchNode(alpha, beta, ply + 1, depth - 20, VerifySearch);
            if (verified == IllegalScore) return verified;
            if (stopped()) return alpha;
          }
          // A mate found with a free move is no proof of mate, so beta is returned for it.
          if (verified >= beta) return finish(s < MATE - ply ? s : beta, NullMove);
        }
      }
    }
  }

  if (!inCheck && !pvNode && depth >= 16 && beta < MATE_RANGE) {
    // If a capture beats beta + 256 at depth - 16, the full search is expected to beat beta, and
    // the node ends. The child window (-pb - 1, -pb) asks just whether the score exceeds pb.
    const int pb = std::min(beta + 256, MATE);
    const int pd = depth - 16;
    bool cut = false;
    int cutScore = 0;
    Move cutMove = NullMove;
    // True once the capture refutes the node (or the search stopped).
    auto tryCapture = [&](Move m) {
      BoardState st;
      board_.saveState(st);
      makeMove(m);
      prefetchEntry();
      if (!board_.wasLegal(m)) {
        unmakeMove(m, st);
        return false;
      }
      n.lastMove = m;
      ++n.legalMoves;
      const int s = -child(-pb - 1, -pb, ply + 1, pd, ProbCutSearch);
      unmakeMove(m, st);
      if (stopped()) return true;
      if (s > pb && s != -IllegalScore) {
        cut = true;
        cutScore = s;
        cutMove = m;
      }
      return cut;
    };
    if (hashMove != NullMove && moveCaptured(hashMove) > Pawn && eval + gainOf(hashMove) >= pb - 42 &&
        see(board_, hashMove) >= 256)
      tryCapture(withPhase(hashMove, PhaseGoodCapture));
    if (!cut && !stopped()) {
      MoveGenerator gen(board_, nullptr, ply);
      Move list[MoveGenerator::MaxMoves];
      const int count = gen.generateCaptures(list, board_.occupied[them] & ~board_.pawns(them));
      for (int i = 0; i < count; ++i) {
        const Move m = list[i];
        if (movesEqual(m, hashMove)) continue;
        if (moveCaptured(m) == King) return IllegalScore;
        if (eval + gainOf(m) < pb - 42 || !seeAtLeast(board_, m, pb)) continue;
        if (tryCapture(m)) break;
      }
    }
    if (stopped()) return alpha;
    if (cut) return finish(cutScore, cutMove);
    // tryCapture counted legal moves; without the reset the loop's first move could be reduced or
    // pruned, and a mate or stalemate missed.
    n.legalMoves = 0;
    n.lastMove = NullMove;
  }

  if (hashMove == NullMove && (pvNode ? depth >= 16 : depth >= 24 && !inCheck && eval >= beta - 128)) {
    // The inner search runs at the same ply and overwrites this very node, so its flag and best
    // move are read before the saved copy is put back. In a null-window node depth 24 gives an
    // inner search of 24 / 2 - 4 = 8.
    const NodeInfo saved = n;
    const int r = searchNode(alpha, beta, ply, pvNode ? depth / 2 : depth / 2 - 4, n.flags | IidSearch);
    const bool exact = (n.flags & ExactScore) != 0;
    const Move found = n.bestMove;
    n = saved;
    if (r == IllegalScore) return r;
    if (exact) {
      n.flags |= ExactScore;
      return r;
    }
    if (stopped()) return alpha;
    if (found != NullMove && board_.validMove(found)) hashMove = found;
  }

  MoveGenerator gen(board_, &context_, ply, hashMove, prev);
  int ordinal = 0;
  while (!n.cutoff && !stopped()) {
    const Move m = inCheck ? gen.nextEvasion(ordinal) : gen.nextMove(ordinal);
    if (m == NullMove) break;
    if (isSkipped(m)) continue;
    if (moveCaptured(m) == King) return IllegalScore;
    n.lastMove = m;
    const int gc = board_.givesCheck(m);
    bool prune;
    int adj = depthAdjust(n, m, gc, pvNode, inCheck, prune);
    if (prune) continue;
    BoardState st;
    board_.saveState(st);
    makeMove(m);
    prefetchEntry();
    if (!inCheck && !board_.wasLegal(m)) {
      unmakeMove(m, st);
      continue;
    }
    if (gc != 2) board_.checkStatus = gc;
    int a = n.legalMoves == 0 ? -beta : -n.bestScore - 1;
    const int b = -n.bestScore;
    int nd = depth - DEPTH_INCREMENT + adj;
    int s = -child(a, b, ply + 1, nd);
    if (s == -IllegalScore) {
      unmakeMove(m, st);
      continue;
    }
    for (;;) {
      // A search is repeated while the score beats bestScore and came from a reduced depth or from
      // a null window that hides the true value. If bestScore + 1 equals beta, the null window is
      // already the full one, and only a reduction calls for a repeat.
      if (s <= n.bestScore || stopped() || (stack_[ply + 1].flags & ExactScore)) break;
      const bool scout = a == -n.bestScore - 1 && a != -beta;
      if (!(adj < 0 || (scout && n.bestScore + 1 < beta))) break;
      if (adj >= -4) a = -beta;
      if (adj < 0) {
        adj = 0;
        n.extensionFlags &= ~Reduced;
      }
      nd = depth - DEPTH_INCREMENT + adj;
      s = -child(a, -n.bestScore, ply + 1, nd);
    }
    unmakeMove(m, st);
    // The move is taken back before this test, so the board is right again on the way out even
    // after a stop.
    if (stopped()) break;
    n.searchedMoves[n.searchedCount++] = m;
    ++n.legalMoves;
    if (s > n.bestScore) {
      n.bestScore = s;
      n.bestMove = m;
      if (s >= beta) {
        n.cutoff = true;
        break;
      }
      copyPv(n, m);
    }
    if (n.bestScore >= MATE - 1 - ply) {
      n.cutoff = true;
      break;
    }
  }

  if (stopped()) return alpha;
  if (n.legalMoves == 0) {
    n.bestScore = inCheck ? ply - MATE : drawScore();
    n.flags |= ExactScore;
    return n.bestScore;
  }
  if (!inCheck) updateQuietBest(n, n.bestMove);
  return finish(n.bestScore, n.bestMove);
}

}  // namespace ostrel
