#pragma once
// The engine's side of the Syzygy tables: opening them when the options ask
// for them, reopening after a path change, and the hooks through which the
// search and the draw judgement probe them.

namespace ostrel {

class SearchController;

// Complaints about table files become lines on standard error, `controller`
// probes the tables, and draw offers are judged with them.
void installTablebases(SearchController& controller);

// Part of the lazy initialisation: (re)builds the table registry when the
// tables are wanted and not yet open from the current path. Never while a
// search runs; the next call catches up.
void openTablebasesIfNeeded();

}  // namespace ostrel
