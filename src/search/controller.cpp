/*
 * Runs one search, from a board and limits to a move and a filled Statistics record. findBestMove
 * takes its steps in a fixed order: settle pending options, take the limits and start the clock,
 * answer drawn, mated or stalemated roots at once, adjust the strength, probe the root tables, run
 * the threads, choose among their results and complete the record. Meanwhile checkTime looks at
 * the stop flag, the node limit and the clock. Options changed during a search wait under
 * settingsLock_ for the next one; the caller's record is written under statsLock_.
 */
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
  // steady_clock does not jump when the system time is set, so the elapsed time cannot run
  // backwards.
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
  // The copy brings in one thread's counts, so the totals over the pool, with the root probes
  // added, must be written after it.
  outputStats->tbProbes = probes;
  outputStats->tbHits.store(hits, std::memory_order_relaxed);
  outputStats->nodes.store(nodes, std::memory_order_relaxed);
  outputStats->elapsedMs = now();
}

bool SearchController::Impl::checkTime(Search& s) {
  // The request is first turned into the stop flags of all searches, so that the test below sees
  // it in this same call.
  if (ctrl.stopRequested_.load(std::memory_order_relaxed)) ctrl.terminateNow();
  if (s.stopped()) {
    if (tracing) trace("# check time, already terminated");
    return true;
  }
  const std::int64_t t = now();
  time.clockRead(t);
  // A limit of 0 means none. The sum covers all threads and is compared only when the time is
  // checked, so a search can run somewhat past the limit.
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
  // The interval counts from the last report, or from the start of the search for the first one,
  // since takeLimits sets lastInfoTime.
  if (nowPoint - lastInfoTime < std::chrono::milliseconds(progressInterval)) return;
  copyToCaller(s.stats);
  if (ctrl.reporter_) ctrl.reporter_->progress({t, totalNodes(), ctrl.table_.hashFull()});
  lastInfoTime = nowPoint;
}

// ---------------------------------------------------------------------------
// Construction and settings

SearchController::SearchController(const SearchOptions& options) : options_(options), pendingOptions_(options) {
  // The static's initializer runs once per process, however many controllers are made, and
  // concurrent constructors wait for it.
  static const bool lmrReady = (initLmrTable(), true);
  (void)lmrReady;
  impl_ = std::make_unique<Impl>(*this, clampThreads(options.ncpus));
  table_.init(options.hashTableSize);
}

// Defined here because unique_ptr needs the complete Impl to delete it. impl_ is the last member,
// so it is destroyed first, while the table and locks it reaches through ctrl still exist.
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
  // The release store pairs with the acquire load in searching(): a thread that sees false also
  // sees what the search wrote.
  searching_.store(false, std::memory_order_release);
  return m;
}

void SearchController::setOptions(const SearchOptions& options) {
  std::lock_guard<std::mutex> guard(settingsLock_);
  pendingOptions_ = options;
  optionsPending_ = true;
  // running_ is tested under the same lock that takePendingSettings holds while setting it, so a
  // change is either applied before a search starts or left pending, and the pool is not resized
  // under a search that has begun.
  if (!running_.load()) {
    const std::uint64_t oldHash = options_.hashTableSize;
    options_ = pendingOptions_;
    optionsPending_ = false;
    impl_->pool.resize(clampThreads(options_.ncpus));
    // A table of unchanged size is left alone, so that changing another option does not disturb
    // it.
    if (options_.hashTableSize != oldHash) table_.resize(options_.hashTableSize);
  }
}

void SearchController::setThreadCount(int n) {
  if (n < 1 || n > MaxThreads) return;
  SearchOptions o;
  {
    std::lock_guard<std::mutex> guard(settingsLock_);
    // Starting from the pending options keeps an earlier change that is still waiting. The inner
    // scope releases the lock first, because setOptions takes the same non-recursive mutex.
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

void SearchController::setNetwork(std::shared_ptr<const nnue::Network> network) {
  std::lock_guard<std::mutex> guard(settingsLock_);
  // A search works from the reference that takePendingSettings took, so replacing the network here
  // neither changes nor frees the one in use.
  network_ = std::move(network);
}

std::shared_ptr<const nnue::Network> SearchController::network() const {
  std::lock_guard<std::mutex> guard(settingsLock_);
  return network_;
}

std::shared_ptr<const nnue::Network> SearchController::activeNetwork() const {
  std::lock_guard<std::mutex> guard(settingsLock_);
  // Pending options come first because the next search will run with them.
  const SearchOptions& o = optionsPending_ ? pendingOptions_ : options_;
  if (!o.useNnue) return nullptr;
  return network_ ? network_ : nnue::builtinNetwork();
}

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
// The search, in the order of its steps

Move SearchController::findBestMove(const Board& board, const SearchLimits& limits, Statistics& out) {
  takePendingSettings();
  struct RunningGuard {
    std::atomic<bool>& flag;
    ~RunningGuard() { flag.store(false); }
  } runningGuard{running_};

  Impl& c = *impl_;
  // takeLimits stamps startTime, which the time manager is given on the next line, so the two
  // cannot change places.
  c.takeLimits(board, limits, out);
  c.time.start(limits, board.sideToMove, c.startTime);
  // The guards cover each return below. They are destroyed in reverse order, so the clock is
  // finished before running_ drops and lets setOptions act at once.
  struct TimeGuard {
    TimeManager& time;
    ~TimeGuard() { time.finish(); }
  } timeGuard{c.time};
  if (c.drawnRoot(limits, out)) return NullMove;
  RootMoveGenerator rootMoves(c.rootBoard);
  if (c.noLegalMove(rootMoves, out)) return NullMove;
  c.setUpStrength(limits, rootMoves);
  c.probeRootTables(rootMoves);
  Move best = c.runThreads();
  const Statistics& chosen = c.chooseThread(best);
  c.time.clockRead(c.now());
  // This overwrites the caller's whole record, so completeResult must come after it or its changes
  // would be lost.
  c.copyToCaller(chosen);
  c.completeResult(best, out);
  return best;
}

void SearchController::takePendingSettings() {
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
  impl_->network = options_.useNnue ? (network_ ? network_ : nnue::builtinNetwork()) : nullptr;
  // The bounds are applied to the search's own copy, so options() still returns what was set.
  impl_->opts.strength = clampStrength(impl_->opts.strength);
  // The option file may give any int: 0 and below already mean no quiet
  // checks, MaxPly + 1 already means checks at every quiescence ply, and
  // within these bounds 1 - value cannot overflow.
  impl_->opts.checksInQsearch = std::clamp(impl_->opts.checksInQsearch, 0, MaxPly + 1);
}

void SearchController::Impl::takeLimits(const Board& board, const SearchLimits& limits, Statistics& out) {
  rootBoard = board;
  rootSide = board.sideToMove;
  judgeGameEnd = limits.judgeGameEnd;
  stopOnMate = limits.stopOnMate;
  reportInBackground = limits.reportInBackground;
  progressInterval = limits.progressInterval;
  tracing = limits.trace;
  multiPV = std::clamp(opts.multiPV, 1, MaxPvLines);
  nodeLimit = limits.nodes;
  excludedMoves = limits.excludedMoves;
  searchMoves = limits.searchMoves;
  // The depth counts for DepthLimit alone, and a depth of 0 still gives one iteration.
  maxIterations = limits.type == DepthLimit ? std::clamp(limits.depth, 1, MaxSearchIterations) : MaxSearchIterations;
  busySamples.store(0);
  busySum.store(0);
  outputStats = &out;
  {
    std::lock_guard<std::mutex> guard(ctrl.statsLock_);
    out.clear();
  }
  // The age wraps from 255 to 0.
  ctrl.age_ = (ctrl.age_ + 1) % 256;
  startTime = lastInfoTime = std::chrono::steady_clock::now();
  rootTbResult = false;
  rootTbScore = INVALID_SCORE;
  rootTbProbes = rootTbHits = 0;
  rootTbMoves.clear();
  aspirationCenter = 0;
}

bool SearchController::Impl::drawnRoot(const SearchLimits& limits, Statistics& out) {
  // An endless search must still give its caller a move.
  const bool unlimitedFixed = limits.type == FixedTime && limits.timeLimit >= UnlimitedTime;
  if (!limits.judgeGameEnd || unlimitedFixed || (rootBoard.repCount() < 2 && !rootBoard.materialDraw())) return false;
  if (tracing) trace("# skipping search, draw");
  std::lock_guard<std::mutex> guard(ctrl.statsLock_);
  out.state = Draw;
  out.value = ctrl.contempt() == 0 ? 0 : -ctrl.contempt();
  out.endOfGame = GameEnding[Draw];
  return true;
}

bool SearchController::Impl::noLegalMove(const RootMoveGenerator& rootMoves, Statistics& out) {
  if (!rootMoves.rootMoves.empty()) return false;
  // This return skips copyToCaller, so the state and score go straight into the caller's record.
  std::lock_guard<std::mutex> guard(ctrl.statsLock_);
  if (rootBoard.inCheck()) {
    out.state = Checkmate;
    out.value = out.displayValue = -MATE;
  } else {
    out.state = Stalemate;
    out.value = out.displayValue = ctrl.contempt() == 0 ? 0 : -ctrl.contempt();
  }
  out.endOfGame = GameEnding[out.state];
  return true;
}

// Inert at full strength.
void SearchController::Impl::setUpStrength(const SearchLimits& limits, const RootMoveGenerator& rootMoves) {
  strength = StrengthSetup();
  strength.strength = opts.strength;
  strength.background = limits.background;
  // These values exist only once time.start has run, which is why the strength is set up after it.
  strength.timeLimit = time.optimum();
  strength.legalRootMoves = int(rootMoves.rootMoves.size());
  strength.trace = limits.trace;
  strength.maxIterations = maxIterations;
  strength.timeCheckInterval = time.checkInterval();
  strength.nonPawnUnits =
      std::min(31, rootBoard.material[White].pieceUnits) + std::min(31, rootBoard.material[Black].pieceUnits);
  if (opts.strength < 100 && (limits.background || !time.unlimited())) {
    strengthHook->setUp(strength);
    // The hook may have written any value, so its answers are brought back into range: at least
    // one iteration and a check interval of at least 1.
    maxIterations = std::clamp(strength.maxIterations, 1, MaxSearchIterations);
    time.setCheckInterval(std::max(1, strength.timeCheckInterval));
  }
}

// A root the tables resolve is searched among the moves that keep its
// result, without probes inside the tree.
void SearchController::Impl::probeRootTables(const RootMoveGenerator& rootMoves) {
  // Probing inside the tree stays on unless the root result below is accepted.
  opts.tablebaseSearch = true;
  if (!opts.useTablebases || popCount(rootBoard.allOccupied) > prober->maxPieces()) return;
  ++rootTbProbes;
  std::vector<Move> moves;
  Score score = INVALID_SCORE;
  if (!prober->probeRoot(rootBoard, searchMoves, opts.syzygy50MoveRule != 0, moves, score)) return;
  auto among = [](const std::vector<Move>& list, Move m) {
    return std::any_of(list.begin(), list.end(), [&](Move x) { return rootKey(x) == rootKey(m); });
  };
  // Counts the legal root moves that pass both the tables and searchMoves before anything is
  // committed. With none left there would be nothing to search, so the table result is dropped and
  // the search goes on without it.
  int left = 0;
  for (const RootMove& rm : rootMoves.rootMoves)
    if (among(moves, rm.move) && (searchMoves.empty() || among(searchMoves, rm.move))) ++left;
  if (left == 0) {
    if (tracing) trace("# warning: no moves after Syzygy move filtering");
    return;
  }
  rootTbResult = true;
  rootTbMoves = moves;
  rootTbScore = score;
  opts.tablebaseSearch = false;
  ++rootTbHits;
  if (tracing) trace("# tb hit, score=" + scoreText(score));
}

Move SearchController::Impl::runThreads() {
  // Every counter is zeroed before the helpers wake.
  for (int i = 0; i < pool.count(); ++i) {
    Search& s = pool.search(i);
    s.clearStop();
    s.prepare();
  }
  if (ctrl.reporter_) ctrl.reporter_->started(rootBoard);
  if (pool.count() > 1) pool.startHelpers();
  // Thread 0 works in the caller's own thread. Once it is done the helpers are told to stop and
  // waited for, so that chooseThread reads records that no longer change.
  Move best = pool.search(0).iterate();
  if (pool.count() > 1) {
    pool.stopHelpers();
    pool.waitForHelpers();
  }
  return best;
}

// A helper that found a better score at no lesser depth (or a mate) gives
// the move; MultiPV keeps thread 0's lines.
const Statistics& SearchController::Impl::chooseThread(Move& best) {
  Search& main = pool.search(0);
  const Statistics* chosen = &main.stats;
  if (tracing) trace("# thread 0 score=" + scoreText(main.stats.displayValue) + " pv=" + lineText(main.stats));
  if (multiPV == 1 && pool.count() > 1) {
    for (int i = 1; i < pool.count(); ++i) {
      const Statistics& t = pool.search(i).stats;
      if (tracing)
        trace("# thread " + std::to_string(i) + " score=" + scoreText(t.displayValue) + " pv=" + lineText(t));
      if (t.bestLine[0] == NullMove) continue;
      // Each helper is compared with the best so far. A thread 0 score of 30 at depth 12 stands
      // against 45 at depth 11 but gives way to 40 at depth 12; a higher score in the mate range
      // wins at any depth.
      if (t.displayValue > chosen->displayValue &&
          (t.completedDepth >= chosen->completedDepth || t.displayValue >= MATE_RANGE)) {
        chosen = &t;
        best = t.bestLine[0];
      }
    }
    if (tracing) trace("# best thread: score=" + scoreText(chosen->displayValue) + " pv=" + lineText(*chosen));
  }
  // Thread 0's stored move steps in when iterate returned none and no helper was chosen.
  if (best == NullMove) best = main.bestMove;
  return *chosen;
}

// The caller's record: the move played leads the variation; the game ends
// or the engine resigns.
void SearchController::Impl::completeResult(Move best, Statistics& out) {
  std::lock_guard<std::mutex> guard(ctrl.statsLock_);
  // The rest of such a line follows a different first move, so it is cut down to the move being
  // returned.
  if (out.bestLine[0] == NullMove || !movesEqual(out.bestLine[0], best)) {
    out.bestLine[0] = best;
    out.bestLine[1] = NullMove;
  }
  out.endOfGame = GameEnding[std::clamp(out.state, 0, 6)];
  // The score is scaled by 100/128 before the comparison: with a threshold of -500, a score of
  // -640 gives -500 and resigns, while -639 is truncated to -499 and plays on.
  if (judgeGameEnd && !out.endOfGame && opts.canResign && out.displayValue != INVALID_SCORE &&
      out.displayValue * 100 / 128 <= opts.resignThreshold) {
    out.state = Resigns;
    out.endOfGame = true;
  }
  const std::uint64_t samples = busySamples.load();
  // Without samples the average is 0 rather than a division by zero.
  out.busyAverage = samples ? double(busySum.load()) / double(samples) : 0.0;
}

}  // namespace ostrel
