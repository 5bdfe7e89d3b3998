#pragma once
// Process-wide front-end flags. Those read by the input thread are atomics.
#include <atomic>
#include <string>

namespace ostrel {

extern std::atomic<int> quitRequested;  // non-zero once the program is to end
extern std::atomic<bool> uciMode;       // set by "uci"
extern bool icsMode;                    // -ics
extern bool hashSizeFixed;              // -H given: protocol commands leave the hash size alone
extern bool coresFixed;                 // -c given: "cores" leaves the thread count alone
extern std::string lastMoveText;

}  // namespace ostrel
