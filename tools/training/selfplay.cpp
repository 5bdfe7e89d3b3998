/*
 * Plays whole self-play games and collects scored positions from them for training. loadOpenings
 * fills a table of move lines that SelfPlayer::play only reads. Each call to play builds its own
 * random stream, controller and board, looks for a start the search finds roughly level, then
 * repeats end-of-game checks, a search and a move until something ends the game. Positions are
 * stored with a provisional result on the way, and the real one is written into them after the
 * loop.
 */
#include "training/selfplay.h"

#include <bit>
#include <cstdlib>
#include <fstream>

#include "movegen/generate.h"
#include "records/pgn.h"
#include "search/controller.h"
#include "tablebases/syzygy.h"
#include "training/random.h"

namespace ostrel::training {

namespace {

// Scores at or beyond this are no evaluation (mate, tablebase and bitbase
// wins): such positions are not kept.
constexpr int ScoreLimit = 10000;
constexpr int OpeningAttempts = 100;

// Relies on the order of the castling states: a status at or below CanCastleQueenside counts as a
// right still held.
bool hasCastling(const Board& board) {
  return board.castleStatus[White] <= CanCastleQueenside || board.castleStatus[Black] <= CanCastleQueenside;
}

}  // namespace

const char* gameEndName(GameEnd end) {
  // Indexed by the enum value, so the order here must follow GameEnd; Count has no entry.
  static const char* const names[] = {"checkmate", "stalemate", "repetition", "fifty moves", "material",
                                      "tablebase", "score win", "score draw", "length"};
  return names[int(end)];
}

bool loadOpenings(const std::string& path, Openings& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  out = Openings();
  // The leading 0 lets line i end at starts[i + 1]: lines of 8 and 6 moves give starts 0, 8, 14.
  out.starts.push_back(0);
  while (in) {
    const PgnGame game = readPgnGame(in);
    // play() replays each line from a new Board, so a game with its own start position is skipped.
    if (game.moves.empty() || !game.startFen.empty()) continue;
    out.moves.insert(out.moves.end(), game.moves.begin(), game.moves.end());
    out.starts.push_back(std::uint32_t(out.moves.size()));
  }
  if (out.size() == 0) {
    error = path + ": no opening line";
    return false;
  }
  return true;
}

PlayedGame SelfPlayer::play(std::uint64_t gameIndex) const {
  // The stream depends on seed and index alone. The + 1 matters because mix(0) is 0, so index 0
  // would add nothing.
  Random rng{mix(settings_.seed ^ 0x5DEECE66DULL) ^ mix(gameIndex + 1)};
  SearchOptions options;
  options.hashTableSize = std::uint64_t(settings_.hashMb) << 20;
  options.ncpus = 1;
  options.canResign = 0;
  options.useNnue = settings_.useNnue ? 1 : 0;
  // A fresh controller per game: the table's age counter and every cache
  // start alike, so the game does not depend on what the worker did before.
  SearchController controller(options);
  controller.setNetwork(settings_.network);
  SearchLimits limits = SearchLimits::depthLimit(MaxSearchIterations);
  limits.nodes = settings_.nodes;

  PlayedGame game;
  Move moves[MaxMoves];
  auto search = [&](const Board& board, Score& score) {
    Statistics stats;
    const Move best = controller.findBestMove(board, limits, stats);
    // Opening searches go through here too, so their nodes count towards the game's total.
    game.nodes += stats.nodes.load();
    score = stats.displayValue;
    return best;
  };

  // The opening: a line, random plies, and a search that finds it playable.
  Board board;
  int ply = 0;
  for (int attempt = 0;; ++attempt) {
    board = Board();
    ply = 0;
    if (openings_ && openings_->size()) {
      const std::size_t line = rng.below(openings_->size());
      for (std::uint32_t i = openings_->starts[line]; i < openings_->starts[line + 1]; ++i, ++ply)
        board.doMove(openings_->moves[i]);
    }
    bool playable = true;
    for (int i = 0; i < settings_.randomPlies && playable; ++i, ++ply) {
      const int n = generateLegal(board, moves);
      playable = n > 0;
      if (playable) board.doMove(moves[rng.below(std::uint64_t(n))]);
    }
    // A start where the game is already over is thrown away and a new line is drawn.
    if (!playable || generateLegal(board, moves) == 0) continue;
    Score score = 0;
    if (search(board, score) == NullMove) continue;
    // From the hundredth attempt on, any score is accepted, so a strict openingMaxScore cannot
    // reject starts forever.
    if (std::abs(score) <= settings_.openingMaxScore || attempt + 1 >= OpeningAttempts) break;
  }
  // Drops what the opening searches left in the table before the recorded game begins.
  controller.clearHashTables();

  int winStreak[2] = {0, 0};
  int drawStreak = 0;
  auto finish = [&](GameEnd end, int result) {
    game.end = end;
    game.result = result;
  };
  for (;; ++ply) {
    const Color us = board.sideToMove;
    const int usWins = us == White ? WhiteWins : BlackWins;
    const int usLoses = us == White ? BlackWins : WhiteWins;
    // Tested before the fifty-move count, so a mate delivered on the hundredth quiet ply still
    // wins.
    if (generateLegal(board, moves) == 0) {
      if (board.inCheck())
        finish(GameEnd::Checkmate, usLoses);
      else
        finish(GameEnd::Stalemate, Drawn);
      break;
    }
    if (board.fiftyMoveCount >= 100) {
      finish(GameEnd::FiftyMoves, Drawn);
      break;
    }
    if (board.repCount() >= 2) {
      finish(GameEnd::Repetition, Drawn);
      break;
    }
    if (board.materialDraw()) {
      finish(GameEnd::Material, Drawn);
      break;
    }
    int wdl = 0;
    // Syzygy tables hold no positions with castling rights, so these are ruled out before the
    // probe.
    if (settings_.tablebases && std::popcount(board.allOccupied) <= largestTablebase() && !hasCastling(board) &&
        probeWdlValue(board, wdl)) {
      // wdl is seen from the side to move. Only 2 and -2 decide the game; 1 and -1, wins spoilt by
      // the fifty-move rule, count as draws.
      finish(GameEnd::Tablebase, wdl >= 2 ? usWins : wdl <= -2 ? usLoses : Drawn);
      break;
    }
    if (ply >= settings_.maxPlies) {
      finish(GameEnd::Length, Drawn);
      break;
    }
    Score score = 0;
    const Move best = search(board, score);
    if (best == NullMove || score == INVALID_SCORE) {
      finish(GameEnd::Length, Drawn);
      break;
    }
    // Drawn is a placeholder until the game ends. The last argument is true only for the first
    // position kept, which marks the game's start.
    if (ply >= settings_.recordFromPly && !board.inCheck() && isQuiet(best) && std::abs(score) < ScoreLimit)
      game.positions.push_back(packPosition(board, 1 + ply / 2, score, Drawn, game.positions.empty()));

    // Scores come from the side to move, so they are turned to White's view first: 1100 with White
    // to move and -1100 with Black to move both extend White's streak.
    const int whiteScore = us == White ? score : -score;
    winStreak[White] = whiteScore >= settings_.winScore ? winStreak[White] + 1 : 0;
    winStreak[Black] = -whiteScore >= settings_.winScore ? winStreak[Black] + 1 : 0;
    drawStreak = ply >= settings_.drawFromPly && std::abs(score) <= settings_.drawScore ? drawStreak + 1 : 0;
    if (winStreak[White] >= settings_.winPlies || winStreak[Black] >= settings_.winPlies) {
      // With a positive winScore at most one streak is above zero, so testing White's is enough.
      finish(GameEnd::ScoreWin, winStreak[White] ? WhiteWins : BlackWins);
      break;
    }
    if (drawStreak >= settings_.drawPlies) {
      finish(GameEnd::ScoreDraw, Drawn);
      break;
    }
    board.doMove(best);
  }
  // The loop breaks before its increment, so ply equals the number of moves made; a move found by
  // the search that triggers adjudication is not played.
  game.plies = ply;
  for (PackedPosition& p : game.positions) p.result = static_cast<std::uint8_t>(game.result);
  return game;
}

}  // namespace ostrel::training
