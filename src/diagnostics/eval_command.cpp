#include "diagnostics/eval_command.h"

#include <cctype>
#include <memory>
#include <sstream>
#include <string>

#include "core/board.h"
#include "core/files.h"
#include "core/lines.h"
#include "eval/endgame.h"
#include "eval/evaluator.h"
#include "search/statistics.h"
#include "session/game_control.h"
#include "session/network_setup.h"
#include "tablebases/syzygy.h"

namespace ostrel {

namespace {

char otherColour(char c) {
  return std::isupper(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : char(std::toupper(c));
}

// Ranks reversed, colours exchanged, the other side to move.
std::string mirroredFen(const Board& board) {
  std::istringstream in(board.fen());
  std::string placement, side, castling, ep;
  in >> placement >> side >> castling >> ep;
  std::string ranks[8];
  std::istringstream parts(placement);
  for (int i = 0; i < 8 && std::getline(parts, ranks[i], '/'); ++i) {
  }
  std::string out;
  for (int i = 7; i >= 0; --i) {
    for (char c : ranks[i]) out += otherColour(c);
    if (i) out += '/';
  }
  out += side == "w" ? " b " : " w ";
  // Mirroring ranks keeps every rook on its file: each right, K or a file
  // letter, only changes colour.
  if (castling != "-")
    for (char& c : castling) c = otherColour(c);
  out += castling;
  if (ep.size() == 2) ep[1] = char('1' + '8' - ep[1]);
  return out + " " + ep;
}

void writeEvaluation(Session& s, Evaluator& evaluator, const Board& board) {
  writeLine(board.fen());
  writeLine(scoreText(evaluator.evaluate(board)));
  if (const std::string net = networkScoreText(s, board); !net.empty()) writeLine("network " + net);
}

}  // namespace

bool evalCommand(CommandContext& context) {
  Session& s = context.session;
  if (context.args.empty()) return true;
  // Opening a FIFO would wait for a writer; only regular files are read.
  InputFile in{std::string(context.args)};
  // The game stays as it is: its moves and log belong to its own board.
  Board board;
  if (in.isOpen()) board.readBoard(in);
  // A position the evaluation cannot take (pawns on the last rank, more
  // than sixteen men) is refused like bad text.
  if (!in.isOpen() || !in || !evaluable(board)) {
    writeLine("File not found, or bad format.");
    return true;
  }
  lazyInitialise(s);
  TablebaseRoot root;
  if (s.options.search.useTablebases && probeRoot(board, root))
    writeLine("score = " + (root.score == -1 ? std::string("draw (Cursed Loss)") : scoreText(root.score)) +
              " (from Syzygy tablebases)");
  const Score bitbase = bitbaseScore(board);
  if (bitbase != INVALID_SCORE) writeLine("bitbase score=" + scoreText(bitbase));
  if (board.searchDraw()) writeLine("position evaluates to draw (statically)");
  // Fresh caches: nothing the search left behind colours the figures.
  auto evaluator = std::make_unique<Evaluator>();
  writeEvaluation(s, *evaluator, board);
  Board mirrored;
  if (!setPlayableFen(mirrored, mirroredFen(board))) return true;
  writeEvaluation(s, *evaluator, mirrored);
  return true;
}

}  // namespace ostrel
