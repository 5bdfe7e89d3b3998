// The default network, copied into the binary by the assembler at build time
// (CMake passes the file and rebuilds this object when the file changes).
#include <cstdint>

#include "nnue/network.h"

#if defined(OSTREL_DEFAULT_NET)
asm(".pushsection .rodata\n"
    ".balign 64\n"
    ".local ostrelDefaultNet\n"
    ".type ostrelDefaultNet, @object\n"
    "ostrelDefaultNet:\n"
    ".incbin \"" OSTREL_DEFAULT_NET
    "\"\n"
    ".local ostrelDefaultNetEnd\n"
    "ostrelDefaultNetEnd:\n"
    ".popsection\n");
extern "C" const std::uint8_t ostrelDefaultNet[];
extern "C" const std::uint8_t ostrelDefaultNetEnd[];
#endif

namespace ostrel::nnue {

std::span<const std::uint8_t> builtinNetworkBytes() {
#if defined(OSTREL_DEFAULT_NET)
  return {ostrelDefaultNet, std::size_t(ostrelDefaultNetEnd - ostrelDefaultNet)};
#else
  return {};
#endif
}

std::shared_ptr<const Network> builtinNetwork() {
  static const std::shared_ptr<const Network> net = [] {
    std::string error;
    const std::span<const std::uint8_t> bytes = builtinNetworkBytes();
    return bytes.empty() ? nullptr : Network::fromBytes(bytes, error);
  }();
  return net;
}

}  // namespace ostrel::nnue
