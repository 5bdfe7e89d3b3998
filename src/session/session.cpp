#include "session/session.h"

#include <algorithm>
#include <iostream>

namespace ostrel {

std::string pathBeside(std::string_view program, std::string_view name) {
  std::size_t cut = program.find_last_of("/\\");
  if (cut == std::string_view::npos) return std::string(name);
  std::string result(program.substr(0, cut + 1));
  result += name;
  return result;
}

namespace {

std::string_view word(std::string_view& text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return text = {};
  const std::size_t end = std::min(text.find(' ', start), text.size());
  std::string_view w = text.substr(start, end - start);
  text.remove_prefix(end);
  return w;
}

}  // namespace

bool parseUciOpponent(std::string_view text, UciOpponent& out) {
  UciOpponent o;
  const std::string_view title = word(text), rating = word(text), kind = word(text);
  const std::size_t nameAt = text.find_first_not_of(' ');
  if (kind.empty() || nameAt == std::string_view::npos) return false;
  if (kind != "computer" && kind != "human") return false;
  if (title != "none") o.title = std::string(title);
  if (rating != "none") {
    const auto elo = parseLeadingInteger(rating);
    if (!elo || *elo < 0 || *elo > 100000) return false;
    o.rating = static_cast<int>(*elo);
  }
  o.computer = kind == "computer";
  std::string_view name = text.substr(nameAt);
  name.remove_suffix(name.size() - 1 - name.find_last_not_of(' '));
  o.name = std::string(name);
  out = o;
  return true;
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
