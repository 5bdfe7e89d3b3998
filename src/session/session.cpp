#include "session/session.h"

#include <iostream>

namespace ostrel {

std::string pathBeside(std::string_view program, std::string_view name) {
  std::size_t cut = program.find_last_of("/\\");
  if (cut == std::string_view::npos) return std::string(name);
  std::string result(program.substr(0, cut + 1));
  result += name;
  return result;
}

Session::Session(std::string programPath) : programPath_(std::move(programPath)) {}

Session::~Session() = default;

void Session::start() {
  std::string path = options.log.pathName.empty() ? programRelativePath("ostrel.log") : options.log.pathName;
  log_ = std::make_unique<Log>(options.log.enabled != 0, options.log.append != 0, path, std::cerr);
  log_->start();
  controller();
}

SearchController& Session::controller() {
  if (!controller_) controller_ = std::make_unique<SearchController>(options.search);
  return *controller_;
}

Log& Session::log() {
  if (!log_) log_ = std::make_unique<Log>();
  return *log_;
}

void Session::runSearch(SearchKind kind, const std::function<void()>& search) {
  controller().clearStopRequest();
  if (std::exchange(stopAtStart, false)) controller().requestStop();
  const SearchKind outer = std::exchange(searchKind, kind);
  if (searchRunner)
    searchRunner(kind, search);
  else
    search();
  searchKind = outer;
  // A stop meant for this search must not end the next one.
  controller().clearStopRequest();
}

}  // namespace ostrel
