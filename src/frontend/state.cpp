/*
 * Defines the front-end flags with their values at program start.
 */
#include "frontend/state.h"

namespace ostrel {

std::atomic<int> quitRequested{0};
std::atomic<bool> uciMode{false};
bool icsMode = false;
bool hashSizeFixed = false;
bool coresFixed = false;
std::string lastMoveText;

}  // namespace ostrel
