#include "search/controller.h"

#include <algorithm>
#include <cstdio>

#include "core/lines.h"
#include "movegen/notation.h"
#include "movegen/root_moves.h"
#include "search/controller_impl.h"
#include "search/search.h"

namespace ostrel {

namespace {

constexpr int GameEnding[7] = {0, 1, 0, 1, 1, 1, 1};

int clampThreads(int n) { return std::clamp(n, 1, MaxThreads); }

}  // namespace

// ---------------------------------------------------------------------------
// Shared state helpers

std::int64_t SearchController::Impl::now() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startTime).count();
}

void SearchController::Impl::writeLine(const std::string& text) const {
  if (ctrl.lineFunction_) {
    ctrl.lineFunction_(text);
  } else {
    // Whole lines only: the input thread writes "readyok" meanwhile.
    ostrel::writeLine(text);
  }
}

void SearchController::Impl::trace(const std::string& text) const { writeLine(text); }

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
    if (traceLevel == 3) trace("# check time, already terminated");
    return true;
  }
  const std::int64_t t = now();
  elapsed.store(t, std::memory_order_relaxed);
  if (nodeLimit && totalNodes() >= nodeLimit) return true;
  const int type = searchType.load(std::memory_order_relaxed);
  const std::int64_t target = timeTarget.load(std::memory_order_relaxed);
  if (type == FixedTime) {
    if (target < UnlimitedTime && t >= target) return true;
  } else if (type == ClockLimit && target < UnlimitedTime) {
    const std::int64_t extra = extraTime.load(std::memory_order_relaxed);
    if (extra != 0 && timeAdded.load(std::memory_order_relaxed) == 0 && s.failHighRoot_)
      timeAdded.store(extra, std::memory_order_relaxed);
    if (target + timeAdded.load(std::memory_order_relaxed) < t) {
      if (traceLevel == 3) trace("# terminating, max time reached");
      return true;
    }
  }
  const auto nowPoint = std::chrono::steady_clock::now();
  if (uciMode && nowPoint - lastInfoTime >= std::chrono::milliseconds(2000)) {
    copyToCaller(s.stats);
    const std::uint64_t nodes = totalNodes();
    std::string line = "info";
    if (t > 300) line += " nps " + std::to_string(nodes * 1000 / std::uint64_t(t));
    line += " nodes " + std::to_string(nodes) + " hashfull " + std::to_string(ctrl.table_.hashFull());
    writeLine(line);
    lastInfoTime = nowPoint;
  }
  return false;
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
  if (impl_->traceLevel == 3) impl_->trace("# terminating search (controller)");
  impl_->pool.stopAll();
}

void SearchController::setTimeControl(TimeControlKind type, std::int64_t targetMs, std::int64_t extraMs) {
  Impl& c = *impl_;
  c.timeTarget.store(targetMs, std::memory_order_relaxed);
  c.givenTarget.store(targetMs, std::memory_order_relaxed);
  c.extraTime.store(extraMs, std::memory_order_relaxed);
  c.timeAdded.store(0, std::memory_order_relaxed);
  c.searchType.store(type, std::memory_order_relaxed);
  c.background.store(false, std::memory_order_relaxed);
}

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
    // The option file may give any int: 0 and below already mean no quiet
    // checks, MaxPly + 1 already means checks at every quiescence ply, and
    // within these bounds 1 - value cannot overflow.
    impl_->opts.checksInQsearch = std::clamp(impl_->opts.checksInQsearch, 0, MaxPly + 1);
  }
  struct RunningGuard {
    std::atomic<bool>& flag;
    ~RunningGuard() { flag.store(false); }
  } runningGuard{running_};

  Impl& c = *impl_;
  // 1-3: limits.
  c.searchType.store(limits.type);
  c.rootBoard = board;
  c.givenTarget.store(limits.timeLimit);
  c.timeTarget.store(limits.timeLimit);
  c.timeAdded.store(0);
  c.extraTime.store(limits.extraTime);
  c.failHighExtended = c.failLowExtended = false;
  c.background.store(limits.background);
  c.uciMode = limits.uciMode;
  c.traceLevel = limits.traceLevel;
  c.multiPV = std::clamp(c.opts.multiPV, 1, MaxPvLines);
  c.nodeLimit = limits.nodes;
  c.excludedMoves = limits.excludedMoves;
  c.searchMoves = limits.searchMoves;
  c.maxIterations =
      limits.type == DepthLimit ? std::clamp(limits.depth, 1, MaxSearchIterations) : MaxSearchIterations;
  c.busySamples.store(0);
  c.busySum.store(0);
  c.elapsed.store(0);
  int interval = 256;
  if (limits.type == ClockLimit && limits.timeLimit < 1000) interval = limits.timeLimit < 100 ? 64 : 128;
  c.timeCheckInterval.store(interval);
  c.outputStats = &out;

  // 4.
  c.rootSide = board.sideToMove;
  {
    std::lock_guard<std::mutex> guard(statsLock_);
    out.clear();
  }
  age_ = (age_ + 1) % 256;
  c.startTime = c.lastInfoTime = std::chrono::steady_clock::now();
  c.rootTbResult = false;
  c.rootTbScore = INVALID_SCORE;
  c.rootTbProbes = c.rootTbHits = 0;
  c.rootTbMoves.clear();

  // 5. A drawn root needs no search, except where the caller must get a move.
  const bool unlimitedFixed = limits.type == FixedTime && limits.timeLimit >= UnlimitedTime;
  if (!limits.uciMode && !unlimitedFixed && (c.rootBoard.repCount() >= 2 || c.rootBoard.materialDraw())) {
    if (c.traceLevel == 3) c.trace("# skipping search, draw");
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
  c.strength.timeLimit = limits.timeLimit;
  c.strength.legalRootMoves = int(rootMoves.rootMoves.size());
  c.strength.traceLevel = limits.traceLevel;
  c.strength.maxIterations = c.maxIterations;
  c.strength.timeCheckInterval = interval;
  c.strength.nonPawnUnits =
      std::min(31, c.rootBoard.material[White].pieceUnits) + std::min(31, c.rootBoard.material[Black].pieceUnits);
  if (c.opts.strength < 100 && (limits.background || limits.timeLimit < UnlimitedTime)) {
    c.strengthHook->setUp(c.strength);
    c.maxIterations = std::clamp(c.strength.maxIterations, 1, MaxSearchIterations);
    c.timeCheckInterval.store(std::max(1, c.strength.timeCheckInterval));
  }

  // 8-9. Root tablebases.
  c.opts.tablebaseSearch = 1;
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
        if (c.traceLevel == 3) c.trace("# warning: no moves after Syzygy move filtering");
      } else {
        c.rootTbResult = true;
        c.rootTbMoves = moves;
        c.rootTbScore = score;
        c.opts.tablebaseSearch = 0;
        ++c.rootTbHits;
        if (c.traceLevel == 3) c.trace("# tb hit, score=" + scoreText(score));
      }
    }
  }

  // 10.
  c.aspirationCenter = 0;
  c.easyMove = NullMove;
  c.easyScore = 0;
  c.easyChangedAt = 0;
  c.easyApplied = false;

  // 11-12. Every counter is zeroed before the helpers wake.
  ThreadPool& pool = c.pool;
  for (int i = 0; i < pool.count(); ++i) {
    Search& s = pool.search(i);
    s.clearStop();
    s.prepare();
  }
  if (pool.count() > 1) pool.startHelpers();
  Move best = pool.search(0).iterate();
  if (pool.count() > 1) {
    pool.stopHelpers();
    pool.waitForHelpers();
  }

  // 13-14. Result and best thread.
  Search& main = pool.search(0);
  const Statistics* chosen = &main.stats;
  if (c.traceLevel == 3)
    c.trace("# thread 0 score=" + scoreText(main.stats.displayValue) + " pv=" + main.stats.bestLineText);
  if (c.multiPV == 1 && pool.count() > 1) {
    for (int i = 1; i < pool.count(); ++i) {
      const Statistics& t = pool.search(i).stats;
      if (c.traceLevel == 3)
        c.trace("# thread " + std::to_string(i) + " score=" + scoreText(t.displayValue) + " pv=" + t.bestLineText);
      if (t.bestLine[0] == NullMove) continue;
      if (t.displayValue > chosen->displayValue &&
          (t.completedDepth >= chosen->completedDepth || t.displayValue >= MATE_RANGE)) {
        chosen = &t;
        best = t.bestLine[0];
      }
    }
    if (c.traceLevel == 3)
      c.trace("# best thread: score=" + scoreText(chosen->displayValue) + " pv=" + chosen->bestLineText);
  }
  if (best == NullMove) best = main.bestMove;
  c.elapsed.store(c.now());
  c.copyToCaller(*chosen);

  // 15-16.
  {
    std::lock_guard<std::mutex> guard(statsLock_);
    if (out.bestLine[0] == NullMove || !movesEqual(out.bestLine[0], best)) {
      out.bestLine[0] = best;
      out.bestLine[1] = NullMove;
    }
    out.endOfGame = GameEnding[std::clamp(out.state, 0, 6)];
    if (!c.uciMode && !out.endOfGame && c.opts.canResign && out.displayValue != INVALID_SCORE &&
        out.displayValue * 100 / 128 <= c.opts.resignThreshold) {
      out.state = Resigns;
      out.endOfGame = 1;
    }
    const std::uint64_t samples = c.busySamples.load();
    out.busyAverage = samples ? double(c.busySum.load()) / double(samples) : 0.0;
  }
  if (c.traceLevel == 1) {
    const std::int64_t ms = out.elapsedMs;
    char buf[96];
    if (ms > 0) {
      const double rate = double(out.nodes.load()) / double(ms);
      if (rate >= 1000)
        std::snprintf(buf, sizeof buf, "%.2fM nodes/second.", rate / 1000);
      else
        std::snprintf(buf, sizeof buf, "%.2fk nodes/second.", rate);
      c.writeLine(buf);
    }
    c.writeLine(std::to_string(out.tbProbes) + " tablebase probes, " + std::to_string(out.tbHits.load()) +
                " tablebase hits");
  }
  return best;
}

}  // namespace ostrel
