#pragma once
// The engine's side of the Syzygy tables: opening them when the options ask
// for them, reopening after a path change, and the probes of the draw
// judgement.
#include "core/board.h"
#include "session/session.h"

namespace ostrel {

// Complaints about table files become lines on standard error and the
// session's controller probes the tables.
void installTablebases(Session& s);

// Part of the lazy initialisation: (re)builds the table registry when the
// tables are wanted and not yet open from the current path. Never while a
// search runs; the next call catches up.
void openTablebasesIfNeeded(Session& s);

// The tablebase's WDL score of `board` for the draw judgement; false when
// the tables do not know it.
bool judgeDrawWithTables(const Board& board, Score& score);
int tablebaseMen();

}  // namespace ostrel
