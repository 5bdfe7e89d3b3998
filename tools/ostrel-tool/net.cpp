// ostrel-tool net-info and net-make: check a network file, and write
// networks made without training (for tests of the machinery, not for play).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "nnue/network.h"
#include "support/nnue_nets.h"
#include "tool.h"

namespace ostrel::tool {
namespace {

int netInfoMain(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: ostrel-tool net-info FILE|builtin\n");
    return 2;
  }
  std::string error;
  std::shared_ptr<const nnue::Network> net;
  // The word builtin is taken before any file name, so a file called that needs a path such as
  // ./builtin.
  if (args[0] == "builtin") {
    net = nnue::builtinNetwork();
    // A missing built-in network brings no message of its own, so one is set here for the shared
    // error line below.
    if (!net) error = "this build has no built-in network";
  } else {
    net = nnue::Network::fromFile(args[0], error);
  }
  if (!net) {
    std::fprintf(stderr, "ostrel-tool net-info: %s: %s\n", args[0].c_str(), error.c_str());
    return 1;
  }
  std::printf("description: %s\n", net->description().c_str());
  std::printf("hidden: %d\nbuckets: %d\n", net->hidden(), net->buckets());
  std::printf("activation: %s\n", net->activation() == nnue::Activation::SCReLU ? "SCReLU" : "CReLU");
  std::printf("scale: %u\n", net->scale());
  std::printf("output weights clipped: %s\n", net->outputWeightsClipped() ? "yes" : "no (slow exact path)");
  // Worked out from the network's dimensions, not measured on disk.
  std::printf("file size: %zu\n", nnue::networkFileSize(net->hidden(), net->buckets()));
  return 0;
}

int netMakeMain(const std::vector<std::string>& args) {
  // A seed of -1 means that --random was not given; accepted seeds start at 0.
  long hidden = 64, buckets = 1, seed = -1;
  bool material = false;
  nnue::Activation activation = nnue::Activation::SCReLU;
  std::string out;
  bool bad = false;
  // Reads the number after flag i and moves i onto it. Errors are reported through bad, which ends
  // the argument loop, so the returned value counts only while bad is false. The comma expression
  // sets bad and still returns a long, as the lambda's two returns must have the same type.
  auto number = [&](std::size_t& i, long lo, long hi) {
    if (i + 1 >= args.size()) return bad = true, 0L;
    char* end = nullptr;
    const long v = std::strtol(args[++i].c_str(), &end, 10);
    if (!end || *end || v < lo || v > hi) bad = true;
    return v;
  };
  for (std::size_t i = 0; i < args.size() && !bad; ++i) {
    const std::string& a = args[i];
    if (a == "--random")
      seed = number(i, 0, 0x7FFFFFFF);
    else if (a == "--material")
      material = true;
    else if (a == "--hidden")
      hidden = number(i, nnue::MinHidden, nnue::MaxHidden);
    else if (a == "--buckets")
      buckets = number(i, 1, nnue::MaxBuckets);
    else if (a == "--activation" && i + 1 < args.size()) {
      const std::string& v = args[++i];
      // Plain assignment loses no earlier error, because the loop runs only while bad is false.
      bad = v != "screlu" && v != "crelu";
      activation = v == "crelu" ? nnue::Activation::CReLU : nnue::Activation::SCReLU;
    } else if (a == "-o" && i + 1 < args.size())
      out = args[++i];
    else
      bad = true;
  }
  // Equal sides mean that both or neither of --material and --random were given, and exactly one
  // is required. The hidden size must also be a multiple of HiddenStep.
  if (bad || out.empty() || material == (seed >= 0) || hidden % nnue::HiddenStep) {
    std::fprintf(stderr,
                 "usage: ostrel-tool net-make (--random SEED [--hidden H] [--buckets B] [--activation "
                 "screlu|crelu] | --material) -o FILE\n");
    return 2;
  }
  // The material network takes no parameters, so --hidden, --buckets and --activation affect only
  // the random one.
  const NetworkImage net =
      material ? materialNetwork() : randomNetwork(int(hidden), int(buckets), activation, std::uint64_t(seed));
  if (!writeNetworkFile(out, net.bytes())) {
    std::fprintf(stderr, "ostrel-tool net-make: cannot write %s\n", out.c_str());
    return 1;
  }
  // The sizes come from the finished image and not from the flags, which the material network does
  // not use.
  std::printf("wrote %s (%s, %d hidden, %d buckets)\n", out.c_str(), net.description.c_str(), net.hidden,
              net.buckets);
  return 0;
}

ToolCommand infoCommand("net-info", "FILE|builtin: check a network file and print its header", netInfoMain);
ToolCommand makeCommand("net-make",
                        "(--random SEED [--hidden H] [--buckets B] [--activation screlu|crelu] | --material) -o "
                        "FILE: write an untrained network",
                        netMakeMain);

}  // namespace
}  // namespace ostrel::tool
