#include "search/controller.h"

#include <algorithm>

#include "core/lines.h"
#include "movegen/notation.h"
#include "movegen/root_moves.h"
#include "search/controller_impl.h"
#include "search/search.h"

namespace ostrel {

namespace {

// Whether a search state ends the game, by state.
constexpr bool GameEnding[7] = {false, true, false, true, true, true, true};

int clampThreads(int n) { return std::clamp(n, 1, MaxThreads); }

}  // namespace

// ---------------------------------------------------------------------------
// Shared state helpers

std::int64_t SearchController::Impl::now() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startTime).count();
}

std::string SearchController::Impl::lineText(const Statistics& stats) const {
  return variationText(rootBoard, stats.bestLine, MaxVariation, SanFormat);
}

void SearchController::Impl::trace(const std::string& text) const {
  if (ctrl.traceFunction_) {
    ctrl.traceFunction_(text);
  } else {
    // Whole lines only: the input thread writes "readyok" meanwhile.
    writeLine(text);
  }
}

std::uint64_t SearchController::Impl::totalNodes() {
  std::uint64_t sum = 0;
  for (int i = 0; i < pool.count(); ++i) sum += pool.search(i).nodeCount();
  return sum;
}

void SearchController::Impl::copyToCaller(const Statistics& from) {
  std::uint64_t probes = rootTbProbes, hits = rootTbHits, nodes = 0;
  for (int i = 0; i < pool.count(); ++i) {
    Search& s = pool.search(i);
    probes += s.tbProbeCount();
    hits += s.tbHitCount();
    nodes += s.nodeCount();
  }
  std::lock_guard<std::mutex> guard(ctrl.statsLock_);
  *outputStats = from;
  outputStats->tbProbes = probes;
  outputStats->tbHits.store(hits, std::memory_order_relaxed);
  outputStats->nodes.store(nodes, std::memory_order_relaxed);
  outputStats->elapsedMs = now();
}

bool SearchController::Impl::checkTime(Search& s) {
  if (ctrl.stopRequested_.load(std::memory_order_relaxed)) ctrl.terminateNow();
  if (s.stopped()) {
    if (tracing) trace("# check time, already terminated");
    return true;
  }
  const std::int64_t t = now();
  time.clockRead(t);
  if (nodeLimit && totalNodes() >= nodeLimit) return true;
  if (time.outOfTime(t, s.failHighRoot_)) {
    if (tracing && time.kind() == ClockLimit) trace("# terminating, max time reached");
    return true;
  }
  reportProgress(s, t);
  return false;
}

void SearchController::Impl::reportProgress(Search& s, std::int64_t t) {
  if (progressInterval <= 0) return;
  const auto nowPoint = std::chrono::steady_clock::now();
  if (nowPoint - lastInfoTime < std::chrono::milliseconds(progressInterval)) return;
  copyToCaller(s.stats);
  if (ctrl.reporter_) ctrl.reporter_->progress({t, totalNodes(), ctrl.table_.hashFull()});
  lastInfoTime = nowPoint;
}

// ---------------------------------------------------------------------------
// Construction and settings

SearchController::SearchController(const SearchOptions& options) : options_(options), pendingOptions_(options) {
  static const bool lmrReady = (initLmrTable(), true);
  (void)lmrReady;
  impl_ = std::make_unique<Impl>(*this, clampThreads(options.ncpus));
  table_.init(options.hashTableSize);
}

SearchController::~SearchController() = default;

void SearchController::requestStop() { stopRequested_.store(true, std::memory_order_relaxed); }

void SearchController::terminateNow() {
  if (impl_->tracing) impl_->trace("# terminating search (controller)");
  impl_->pool.stopAll();
}

void SearchController::ponderHit(const SearchLimits& limits) { impl_->time.ponderHit(limits); }

void SearchController::cancelPonderHit() { impl_->time.cancelPonderHit(); }

Move SearchController::runBackground(const Board& board, const SearchLimits& limits, Statistics& out) {
  searching_.store(true, std::memory_order_release);
  const Move m = findBestMove(board, limits, out);
  searching_.store(false, std::memory_order_release);
  return m;
}

void SearchController::setOptions(const SearchOptions& options) {
  std::lock_guard<std::mutex> guard(settingsLock_);
  pendingOptions_ = options;
  optionsPending_ = true;
  if (!running_.load()) {
    const std::uint64_t oldHash = options_.hashTableSize;
    options_ = pendingOptions_;
    optionsPending_ = false;
    impl_->pool.resize(clampThreads(options_.ncpus));
    if (options_.hashTableSize != oldHash) table_.resize(options_.hashTableSize);
  }
}

void SearchController::setThreadCount(int n) {
  if (n < 1 || n > MaxThreads) return;
  SearchOptions o;
  {
    std::lock_guard<std::mutex> guard(settingsLock_);
    o = optionsPending_ ? pendingOptions_ : options_;
  }
  o.ncpus = n;
  setOptions(o);
}

int SearchController::threadCount() const { return impl_->pool.count(); }

void SearchController::setHashSize(std::uint64_t bytes) {
  SearchOptions o;
  {
    std::lock_guard<std::mutex> guard(settingsLock_);
    o = optionsPending_ ? pendingOptions_ : options_;
  }
  o.hashTableSize = bytes;
  setOptions(o);
}

void SearchController::setMultiPV(int lines) {
  SearchOptions o;
  {
    std::lock_guard<std::mutex> guard(settingsLock_);
    o = optionsPending_ ? pendingOptions_ : options_;
  }
  o.multiPV = std::clamp(lines, 1, MaxPvLines);
  setOptions(o);
}

void SearchController::setContempt(int contempt) { contempt_.store(contempt, std::memory_order_relaxed); }

void SearchController::setTablebaseProber(TablebaseProber* prober) {
  impl_->prober = prober ? prober : &impl_->noTables;
}

void SearchController::setStrengthHook(StrengthHook* hook) { impl_->strengthHook = hook ? hook : &impl_->limiter; }

void SearchController::clearHashTables() {
  table_.clear();
  std::lock_guard<std::mutex> guard(impl_->pool.lock);
  for (int i = 0; i < impl_->pool.count(); ++i) impl_->pool.search(i).clearHashTables();
}

std::int64_t SearchController::elapsedMs() const { return impl_->now(); }

// ---------------------------------------------------------------------------
// The search

Move SearchController::findBestMove(const Board& board, const SearchLimits& limits, Statistics& out) {
  {
    std::lock_guard<std::mutex> guard(settingsLock_);
    if (optionsPending_) {
      const std::uint64_t oldHash = options_.hashTableSize;
      options_ = pendingOptions_;
      optionsPending_ = false;
      impl_->pool.resize(clampThreads(options_.ncpus));
      if (options_.hashTableSize != oldHash) table_.resize(options_.hashTableSize);
    }
    running_.store(true);
    impl_->opts = options_;
    impl_->opts.strength = clampStrength(impl_->opts.strength);
  }
  struct RunningGuard {
    std::atomic<bool>& flag;
    ~RunningGuard() { flag.store(false); }
  } runningGuard{running_};

  Impl& c = *impl_;
  // 1-3: limits.
  c.rootBoard = board;
  c.judgeGameEnd = limits.judgeGameEnd;
  c.stopOnMate = limits.stopOnMate;
  c.reportInBackground = limits.reportInBackground;
  c.progressInterval = limits.progressInterval;
  c.tracing = limits.trace;
  c.multiPV = std::clamp(c.opts.multiPV, 1, MaxPvLines);
  c.nodeLimit = limits.nodes;
  c.excludedMoves = limits.excludedMoves;
  c.searchMoves = limits.searchMoves;
  c.maxIterations =
      limits.type == DepthLimit ? std::clamp(limits.depth, 1, MaxSearchIterations) : MaxSearchIterations;
  c.busySamples.store(0);
  c.busySum.store(0);
  c.outputStats = &out;

  // 4.
  c.rootSide = board.sideToMove;
  {
    std::lock_guard<std::mutex> guard(statsLock_);
    out.clear();
  }
  age_ = (age_ + 1) % 256;
  c.startTime = c.lastInfoTime = std::chrono::steady_clock::now();
  c.time.start(limits, board.sideToMove, c.startTime);
  struct TimeGuard {
    TimeManager& time;
    ~TimeGuard() { time.finish(); }
  } timeGuard{c.time};
  c.rootTbResult = false;
  c.rootTbScore = INVALID_SCORE;
  c.rootTbProbes = c.rootTbHits = 0;
  c.rootTbMoves.clear();

  // 5. A drawn root needs no search, except where the caller must get a move.
  const bool unlimitedFixed = limits.type == FixedTime && limits.timeLimit >= UnlimitedTime;
  if (limits.judgeGameEnd && !unlimitedFixed && (c.rootBoard.repCount() >= 2 || c.rootBoard.materialDraw())) {
    if (c.tracing) c.trace("# skipping search, draw");
    std::lock_guard<std::mutex> guard(statsLock_);
    out.state = Draw;
    out.value = contempt() == 0 ? 0 : -contempt();
    out.endOfGame = GameEnding[Draw];
    return NullMove;
  }

  // 6.
  RootMoveGenerator rootMoves(c.rootBoard);
  if (rootMoves.rootMoves.empty()) {
    std::lock_guard<std::mutex> guard(statsLock_);
    if (c.rootBoard.inCheck()) {
      out.state = Checkmate;
      out.value = out.displayValue = -MATE;
    } else {
      out.state = Stalemate;
      out.value = out.displayValue = contempt() == 0 ? 0 : -contempt();
    }
    out.endOfGame = GameEnding[out.state];
    return NullMove;
  }

  // 7. Strength limit (inert at full strength).
  c.strength = StrengthSetup();
  c.strength.strength = c.opts.strength;
  c.strength.background = limits.background;
  c.strength.timeLimit = c.time.optimum();
  c.strength.legalRootMoves = int(rootMoves.rootMoves.size());
  c.strength.trace = limits.trace;
  c.strength.maxIterations = c.maxIterations;
  c.strength.timeCheckInterval = c.time.checkInterval();
  c.strength.nonPawnUnits =
      std::min(31, c.rootBoard.material[White].pieceUnits) + std::min(31, c.rootBoard.material[Black].pieceUnits);
  if (c.opts.strength < 100 && (limits.background || !c.time.unlimited())) {
    c.strengthHook->setUp(c.strength);
    c.maxIterations = std::clamp(c.strength.maxIterations, 1, MaxSearchIterations);
    c.time.setCheckInterval(std::max(1, c.strength.timeCheckInterval));
  }

  // 8-9. Root tablebases.
  c.opts.tablebaseSearch = true;
  if (c.opts.useTablebases && popCount(c.rootBoard.allOccupied) <= c.prober->maxPieces()) {
    ++c.rootTbProbes;
    std::vector<Move> moves;
    Score score = INVALID_SCORE;
    if (c.prober->probeRoot(c.rootBoard, c.searchMoves, c.opts.syzygy50MoveRule != 0, moves, score)) {
      int left = 0;
      for (const RootMove& rm : rootMoves.rootMoves) {
        const bool keep =
            std::any_of(moves.begin(), moves.end(), [&](Move m) { return rootKey(m) == rootKey(rm.move); });
        const bool wanted =
            c.searchMoves.empty() || std::any_of(c.searchMoves.begin(), c.searchMoves.end(),
                                                 [&](Move m) { return rootKey(m) == rootKey(rm.move); });
        if (keep && wanted) ++left;
      }
      if (left == 0) {
        if (c.tracing) c.trace("# warning: no moves after Syzygy move filtering");
      } else {
        c.rootTbResult = true;
        c.rootTbMoves = moves;
        c.rootTbScore = score;
        c.opts.tablebaseSearch = false;
        ++c.rootTbHits;
        if (c.tracing) c.trace("# tb hit, score=" + scoreText(score));
      }
    }
  }

  // 10.
  c.aspirationCenter = 0;

  // 11-12. Every counter is zeroed before the helpers wake.
  ThreadPool& pool = c.pool;
  for (int i = 0; i < pool.count(); ++i) {
    Search& s = pool.search(i);
    s.clearStop();
    s.prepare();
  }
  if (reporter_) reporter_->started(c.rootBoard);
  if (pool.count() > 1) pool.startHelpers();
  Move best = pool.search(0).iterate();
  if (pool.count() > 1) {
    pool.stopHelpers();
    pool.waitForHelpers();
  }

  // 13-14. Result and best thread.
  Search& main = pool.search(0);
  const Statistics* chosen = &main.stats;
  if (c.tracing) c.trace("# thread 0 score=" + scoreText(main.stats.displayValue) + " pv=" + c.lineText(main.stats));
  if (c.multiPV == 1 && pool.count() > 1) {
    for (int i = 1; i < pool.count(); ++i) {
      const Statistics& t = pool.search(i).stats;
      if (c.tracing)
        c.trace("# thread " + std::to_string(i) + " score=" + scoreText(t.displayValue) + " pv=" + c.lineText(t));
      if (t.bestLine[0] == NullMove) continue;
      if (t.displayValue > chosen->displayValue &&
          (t.completedDepth >= chosen->completedDepth || t.displayValue >= MATE_RANGE)) {
        chosen = &t;
        best = t.bestLine[0];
      }
    }
    if (c.tracing) c.trace("# best thread: score=" + scoreText(chosen->displayValue) + " pv=" + c.lineText(*chosen));
  }
  if (best == NullMove) best = main.bestMove;
  c.time.clockRead(c.now());
  c.copyToCaller(*chosen);

  // 15-16.
  {
    std::lock_guard<std::mutex> guard(statsLock_);
    if (out.bestLine[0] == NullMove || !movesEqual(out.bestLine[0], best)) {
      out.bestLine[0] = best;
      out.bestLine[1] = NullMove;
    }
    out.endOfGame = GameEnding[std::clamp(out.state, 0, 6)];
    if (c.judgeGameEnd && !out.endOfGame && c.opts.canResign && out.displayValue != INVALID_SCORE &&
        out.displayValue * 100 / 128 <= c.opts.resignThreshold) {
      out.state = Resigns;
      out.endOfGame = true;
    }
    const std::uint64_t samples = c.busySamples.load();
    out.busyAverage = samples ? double(c.busySum.load()) / double(samples) : 0.0;
  }
  return best;
}

}  // namespace ostrel
