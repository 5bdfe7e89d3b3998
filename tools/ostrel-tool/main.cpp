/*
 * Keeps the list of commands and runs the one named by the first argument. Each ToolCommand object
 * adds itself to the list as it is constructed, which for the static ones happens before main
 * looks a name up.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tool.h"

namespace ostrel::tool {

// A local static is built on first use, so commands can register whichever file's static objects
// are initialised first.
static std::vector<const ToolCommand*>& registry() {
  static std::vector<const ToolCommand*> list;
  return list;
}

ToolCommand::ToolCommand(const char* n, const char* u, ToolMain r) : name(n), usage(u), run(r) {
  registry().push_back(this);
}

const std::vector<const ToolCommand*>& commands() {
  auto& list = registry();
  std::sort(list.begin(), list.end(),
            [](const ToolCommand* a, const ToolCommand* b) { return std::strcmp(a->name, b->name) < 0; });
  return list;
}

static int helpMain(const std::vector<std::string>&) {
  std::printf("usage: ostrel-tool COMMAND [ARGS]\n\ncommands:\n");
  for (const ToolCommand* c : commands()) std::printf("  %-12s %s\n", c->name, c->usage);
  return 0;
}

static ToolCommand helpCommand("help", "list the commands", helpMain);

}  // namespace ostrel::tool

int main(int argc, char** argv) {
  using namespace ostrel::tool;
  if (argc < 2) {
    helpMain({});
    return 2;
  }
  // The command gets only the arguments after its own name.
  std::vector<std::string> args(argv + 2, argv + argc);
  for (const ToolCommand* c : commands())
    if (std::strcmp(c->name, argv[1]) == 0) return c->run(args);
  std::fprintf(stderr, "ostrel-tool: unknown command '%s' (try 'ostrel-tool help')\n", argv[1]);
  return 2;
}
