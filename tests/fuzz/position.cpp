// Position set-up as the protocols do it: a FEN alone, "setboard" (FEN
// plus the legality test), the arguments of UCI "position", the position
// file's reader and the Winboard board editor. Whatever they accept must
// be a board that play can use: consistent, readable back from its own FEN,
// with move generation, notation and make/undo agreeing with each other.
#include <sstream>
#include <string>

#include "core/attacks.h"
#include "core/board.h"
#include "eval/evaluator.h"
#include "fuzz_support.h"
#include "movegen/generate.h"
#include "movegen/notation.h"
#include "movegen/perft.h"
#include "session/game_control.h"
#include "uci/uci.h"
#include "xboard/board_editor.h"

using namespace ostrel;
using ostrel::fuzz::check;

namespace {

bool sideNotToMoveInCheck(const Board& board) {
  const Color mover = board.sideToMove;
  return board.anyAttacks(board.kingSquare[opponent(mover)], mover) != 0;
}

bool bothKings(const Board& board) {
  return board.kingSquare[White] != InvalidSquare && board.kingSquare[Black] != InvalidSquare;
}

// A FEN that only has to read back to itself, with castling written either
// way (X-FEN and Shredder-FEN).
void checkFenRoundTrip(const Board& board) {
  check(board.consistent(), "board read from text is inconsistent");
  const std::string fen = board.fen();
  for (CastlingField style : {CastlingField::XFen, CastlingField::Shredder}) {
    Board again;
    check(again.setFromFen(board.fen(style)), "a board's own FEN is refused", board.fen(style));
    check(again.fen() == fen, "a board's own FEN reads back differently", board.fen(style));
  }
}

Evaluator& evaluator() {
  static Evaluator e;
  return e;
}

// Everything play does with a position: generation, legality, notation both
// ways, make and undo, check detection, evaluation.
void exercise(const Board& accepted) {
  checkFenRoundTrip(accepted);
  check(bothKings(accepted) && !sideNotToMoveInCheck(accepted), "an accepted position cannot be played");
  Board board(accepted);
  const std::string fen = board.fen();

  Move legal[256];
  const int legalCount = generateLegal(board, legal);
  check(perft(board, 1) == std::uint64_t(legalCount), "perft 1 and the legal move list disagree");
  Move all[256];
  const int allCount = generateAll(board, all);
  int legalInAll = 0;
  for (int i = 0; i < allCount; ++i) legalInAll += isLegalMove(board, all[i]);
  check(legalInAll == legalCount, "isLegalMove and the legal move list disagree");

  for (int i = 0; i < legalCount; ++i) {
    const Move m = legal[i];
    check(isLegalMove(board, m), "a generated legal move fails isLegalMove");
    const std::string san = moveText(board, m, SanFormat);
    check(rootKey(parseMove(board, board.sideToMove, SanFormat, san)) == rootKey(m), "SAN does not read back");
    check(rootKey(parseMoveAnyNotation(board, san)) == rootKey(m), "SAN does not read back as any notation");
    // The standard form writes castling as the king's move, which names it
    // only in standard chess: king on the e-file, rook in the corner.
    const int rookFile = isCastling(m) ? fileOf(board.castling[board.sideToMove][wingOf(m)].rookFrom) : -1;
    const bool standardCastling = fileOf(moveFrom(m)) == 4 && (rookFile == 0 || rookFile == 7);
    for (bool chess960 : {false, true}) {
      if (!chess960 && isCastling(m) && !standardCastling) continue;
      const std::string uci = moveText(board, m, UciFormat, chess960);
      check(rootKey(parseMove(board, board.sideToMove, UciFormat, uci, chess960)) == rootKey(m),
            "UCI move does not read back", fen + " " + uci);
      check(rootKey(parseMoveAnyNotation(board, uci, chess960)) == rootKey(m),
            "a coordinate move does not read back as any notation", fen + " " + uci);
    }
    const int gives = board.givesCheck(m);
    const BoardState saved = board.state();
    board.doMove(m);
    check(board.consistent(), "board inconsistent after a move");
    const bool inCheck = board.inCheck() != 0;
    if (gives != 2) check(inCheck == (gives == 1), "givesCheck disagrees with the position after the move");
    check(!sideNotToMoveInCheck(board), "a legal move leaves its own king in check");
    board.undoMove(m, saved);
    check(board.fen() == fen, "undo does not restore the position");
  }

  evaluator().evaluate(board);
}

void uciPosition(const std::string& args, bool chess960) {
  Board base;
  Board result;
  PositionRequest request;
  if (!parsePosition(args, base, result, request, chess960)) return;
  checkFenRoundTrip(result);
  // Replay the moves from where they started, to see each was legal there.
  Board replay;
  PositionRequest none;
  const std::size_t movesAt = args.find("moves");
  check(parsePosition(args.substr(0, movesAt), base, replay, none, chess960),
        "the position without its moves is refused");
  for (const GameMove& gm : request.moves) {
    check(isLegalMove(replay, gm.move), "UCI position accepts an illegal move", args);
    replay.doMove(gm.move);
  }
  check(replay.fen() == result.fen(), "UCI position's moves lead elsewhere");
  if (request.fromFen || request.fromStart || !request.moves.empty()) exercise(result);
}

void positionFile(const std::string& text) {
  Board board;
  std::istringstream in(text);
  board.readBoard(in);
  if (!in) return;
  checkFenRoundTrip(board);
  check(bothKings(board), "the position file reader accepts a board without both kings");
  check(!sideNotToMoveInCheck(board), "the position file reader accepts the side not to move in check", text);
  exercise(board);
}

void boardEditor(const std::string& text) {
  BoardEditor editor;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > 80) line.resize(80);
    if (!editor.feed(line)) break;
  }
  Board before;
  Board out;
  for (bool chess960 : {false, true})
    if (editor.finish(before, out, chess960)) exercise(out);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  initSliderTables();
  initEvalTables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string text(ostrel::fuzz::textOf(data, size));
  Board board;
  if (board.setFromFen(text)) checkFenRoundTrip(board);
  Board played;
  if (setPlayableFen(played, text)) exercise(played);
  uciPosition(text, false);
  uciPosition(text, true);
  positionFile(text);
  boardEditor(text);
  return 0;
}
