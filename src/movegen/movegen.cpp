/*
 * Serves the moves of one node one at a time, doing the work of a stage only when the search gets
 * that far. nextMove drains the current batch (batch, batchIndex, batchSize), then steps to the
 * next stage and refills it; nextEvasion is the separate path for a side in check. Successive
 * stages reuse the moves array, so losing captures wait in an array of their own. The quiet stage
 * relies on the killer stages having run first, because it marks the moves they served.
 */
#include "movegen/movegen.h"

#include "core/attacks.h"
#include "core/bitboard.h"
#include "core/move.h"
#include "movegen/see.h"

namespace ostrel {

namespace {

inline Bitboard bit(Square s) { return squareBit(s); }

constexpr int QuietCounterScore = 0x20000;
constexpr int EvasionHashScore = 32000;

}  // namespace

MoveGenerator::MoveGenerator(Board& b, const SearchContext* state, int plyFromRoot, Move hash, Move previous)
    : board(b),
      searchState(state),
      ply(plyFromRoot),
      hashMove(hash != NullMove && b.validMove(hash) ? hash : NullMove),
      previousMove(previous) {}

// The checking square is set only for a single check; with two checkers it is InvalidSquare.
int MoveGenerator::generateEvasions(Move* out) {
  const int n = ostrel::generateEvasions(board, out, &checkers);
  checkerCount = popCount(checkers);
  checkerSquare = checkerCount == 1 ? lsb(checkers) : InvalidSquare;
  return n;
}

int MoveGenerator::captureScore(Move m) {
  int score = 8 * MaterialValue[moveCaptured(m)] - MaterialValue[movePiece(m)];
  if (kindOf(m) == Promotion) score += 8 * MaterialValue[movePromotion(m)] - 1024;
  return score;
}

// The constructor does not set the two slots, so this may be asked only after both killer stages
// have filled or cleared them.
bool MoveGenerator::isKiller(Move m) const {
  return movesEqual(m, moves[MaxMoves]) || movesEqual(m, moves[MaxMoves + 1]);
}

void MoveGenerator::prepareQuiets() {
  batchSize = generateQuiets(moves);
  int scores[MaxMoves];
  const bool hasPrevious = searchState && previousMove != NullMove;
  const Move counter = hasPrevious ? searchState->counterMove(previousMove) : NullMove;
  const Color us = board.sideToMove;
  for (int i = 0; i < batchSize; ++i) {
    Move m = moves[i];
    if (movesEqual(m, hashMove) || isKiller(m)) {
      // The move had its turn in an earlier stage. It is marked instead of removed, so nextMove
      // still returns it and counts it in the ordinal.
      moves[i] = withPhase(m, PhaseQuiet) | SkipMark;
      scores[i] = 0;
    } else if (hasPrevious && movesEqual(m, counter)) {
      moves[i] = withPhase(m, PhaseCounterMove);
      scores[i] = QuietCounterScore;
    } else {
      moves[i] = withPhase(m, PhaseQuiet);
      scores[i] = 0;
      if (searchState) {
        scores[i] = searchState->historyScore(makePiece(us, PieceType(movePiece(m))), moveTo(m));
        if (hasPrevious) scores[i] += searchState->counterHistoryScore(previousMove, m);
      }
    }
  }
  if (searchState) sortDescending(moves, scores, batchSize);
}

Move MoveGenerator::nextMove(int& ordinalOut) {
  for (;;) {
    while (batchIndex < batchSize) {
      Move m = batch[batchIndex++];
      if (stage == Stage::Captures) {
        if (movesEqual(m, hashMove)) continue;
        // Taking a dearer man normally needs no exchange count. The mover's own back rank is the
        // exception: an enemy pawn can recapture there and promote, so such captures go through
        // seeAtLeast.
        const bool good = kindOf(m) == Promotion ||
                          (MaterialValue[moveCaptured(m)] > MaterialValue[movePiece(m)] &&
                           !(bit(moveTo(m)) & (board.sideToMove == White ? Rank1 : Rank8))) ||
                          seeAtLeast(board, m, 0);
        // Once the store is full, a further losing capture is served at once, with its losing
        // phase, so that no move is dropped.
        if (!good && losingCount < MaxLosingCaptures) {
          losingCaptures[losingCount++] = withPhase(m, PhaseLosingCapture);
          continue;
        }
        m = withPhase(m, good ? PhaseGoodCapture : PhaseLosingCapture);
      }
      ordinalOut = ordinal++;
      return m;
    }
    batchIndex = 0;
    batchSize = 0;
    if (stage == Stage::Done) return NullMove;
    stage = Stage(int(stage) + 1);
    switch (stage) {
      case Stage::HashMove:
        if (hashMove != NullMove) {
          moves[0] = withPhase(hashMove, PhaseHashMove);
          batch = moves;
          batchSize = 1;
        }
        break;
      case Stage::Captures: {
        batch = moves;
        batchSize = generateCaptures(moves, board.occupied[opponent(board.sideToMove)]);
        int scores[MaxMoves];
        for (int i = 0; i < batchSize; ++i) scores[i] = captureScore(moves[i]);
        sortDescending(moves, scores, batchSize);
        break;
      }
      case Stage::Killer1:
      case Stage::Killer2: {
        const bool first = stage == Stage::Killer1;
        // Killers are remembered by ply and may come from another position, so they must pass
        // validMove on this board.
        Move killer = searchState ? (first ? searchState->killerOne(ply) : searchState->killerTwo(ply)) : NullMove;
        // The slot keeps only a killer actually handed out: the quiet batch
        // marks its copy as already tried.
        Move& slot = moves[first ? MaxMoves : MaxMoves + 1];
        slot = NullMove;
        // Captures and promotions had their turn in the capture batch.
        if (killer != NullMove && isQuiet(killer) && !movesEqual(killer, hashMove) && board.validMove(killer)) {
          slot = withPhase(killer, first ? PhaseKiller1 : PhaseKiller2);
          batch = &slot;
          batchSize = 1;
        }
        break;
      }
      case Stage::CounterMove: break;
      case Stage::Quiets:
        batch = moves;
        prepareQuiets();
        break;
      case Stage::LosingCaptures:
        batch = losingCaptures;
        batchSize = losingCount;
        break;
      default: stage = Stage::Done; return NullMove;
    }
  }
}

void MoveGenerator::prepareEvasions() {
  batch = moves;
  batchIndex = 0;
  batchSize = generateEvasions(moves);
  // The hash move and good captures move to the front in the order found
  // (in place: the front never overtakes the reading position); the quiet
  // moves and losing captures follow, also in the order found.
  int scores[MaxMoves];
  Move rest[MaxMoves];
  int restScores[MaxMoves];
  int nFront = 0, nRest = 0;
  bool anyLosing = false;
  for (int i = 0; i < batchSize; ++i) {
    const Move m = moves[i];
    if (movesEqual(m, hashMove)) {
      moves[nFront] = withPhase(m, PhaseHashMove);
      scores[nFront++] = EvasionHashScore;
    } else if (!isQuiet(m)) {
      const int mover = MaterialValue[movePiece(m)];
      int gain = MaterialValue[moveCaptured(m)];
      if (kindOf(m) == Promotion) gain += MaterialValue[movePromotion(m)] - PawnValue;
      // A capture that gains more than the mover is worth counts as good without an exchange
      // count. The others are rated by see, and only a negative result there sends a move to the
      // back.
      const int score = gain > mover ? captureScore(m) : see(board, m);
      if (score < 0 && gain <= mover) {
        anyLosing = true;
        rest[nRest] = withPhase(m, PhaseLosingCapture);
        restScores[nRest++] = score;
      } else {
        moves[nFront] = withPhase(m, PhaseGoodCapture);
        scores[nFront++] = score;
      }
    } else {
      rest[nRest] = withPhase(m, PhaseQuiet);
      restScores[nRest++] = 0;
    }
  }
  for (int i = 0; i < nRest; ++i) {
    moves[nFront + i] = rest[i];
    scores[nFront + i] = restScores[i];
  }
  // Losing captures score below the 0 of quiet moves, so the whole list is sorted when there are
  // any: a tail of 0, -200, 0 becomes 0, 0, -200. Otherwise the tail is all zeros and only the
  // front needs sorting.
  sortDescending(moves, scores, anyLosing ? batchSize : nFront);
}

// The hash move goes out before any list is generated, which saves that work if it causes a
// cutoff. The constructor tested it only with validMove, so its legality is checked here. The
// checkers are not recorded until the list is generated.
Move MoveGenerator::nextEvasion(int& ordinalOut) {
  if (stage == Stage::Start) {
    stage = Stage::HashMove;
    if (hashMove != NullMove && isLegalMove(board, hashMove)) {
      ordinalOut = ordinal++;
      return withPhase(hashMove, PhaseHashMove);
    }
  }
  if (stage == Stage::HashMove) {
    prepareEvasions();
    stage = Stage::Evasions;
  }
  while (batchIndex < batchSize) {
    Move m = batch[batchIndex++];
    if (movesEqual(m, hashMove)) continue;
    ordinalOut = ordinal++;
    return m;
  }
  return NullMove;
}

// True does not promise a further move, since the stages still ahead may turn out empty.
bool MoveGenerator::moreMoves() const { return batchIndex < batchSize || stage < Stage::LosingCaptures; }

}  // namespace ostrel
