#pragma once
// Subcommand registry of the developer tool. Each subcommand lives in its own
// file and registers itself with a static ToolCommand, so adding one needs no
// edit elsewhere.
#include <string>
#include <vector>

namespace ostrel::tool {

using ToolMain = int (*)(const std::vector<std::string>& args);

struct ToolCommand {
  ToolCommand(const char* name, const char* usage, ToolMain run);
  const char* name;
  const char* usage;
  ToolMain run;
};

const std::vector<const ToolCommand*>& commands();

}  // namespace ostrel::tool
