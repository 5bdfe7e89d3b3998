#pragma once
// Positions for measuring and testing the evaluation: random legal games from
// the initial position, so the set covers openings, middlegames and endings
// without any data file.
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {

// FENs of the positions after every move of `games` random games (each at
// most `maxPlies` long, ending at mate, stalemate or bare kings). The same
// seed gives the same list.
std::vector<std::string> randomGamePositions(std::uint64_t seed, int games, int maxPlies);

}  // namespace ostrel
