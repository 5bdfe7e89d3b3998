/*
 * Resolves the session's file names, owns its log and search controller, and wraps each search in
 * its stop handling. start() builds the log from the options as they stand and then makes sure the
 * controller exists; either accessor creates its object on first use if there is none yet.
 * runSearch hands the work to searchRunner when one is set and otherwise calls it directly. The
 * opponent parser uses none of this state.
 */
#include "session/session.h"

#include <algorithm>
#include <iostream>

namespace ostrel {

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
  // Initialised left to right, each call taking one word off text, so the declaration order is the
  // field order.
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
  // For a name of "Foo" and two blanks this drops 5 - 1 - 2 = 2 characters; nameAt has already
  // ensured a non-blank exists.
  name.remove_suffix(name.size() - 1 - name.find_last_not_of(' '));
  o.name = std::string(name);
  out = o;
  return true;
}

// Without a program path (tests) every name is taken from the working
// directory and no user folder is consulted.
Session::Session(std::string programPath)
    : programPath_(std::move(programPath)),
      folders_(programPath_.empty() ? DataFolders{} : dataFolders(programPath_)) {}

std::string Session::writableFile(std::string_view name) const {
  if (!name.empty() && name[0] == '/') return std::string(name);
  return writablePath(folders_, name);
}

std::string Session::readableFile(std::string_view name, bool installedToo) const {
  if (!name.empty() && name[0] == '/') return std::string(name);
  // A copy, so that leaving out the installed folder affects this lookup only.
  DataFolders folders = folders_;
  if (!installedToo) folders.installed.clear();
  return readablePath(folders, name);
}

Session::~Session() = default;

void Session::start() {
  const bool enabled = options.log.enabled != 0;
  const std::string path =
      enabled ? writableFile(options.log.pathName.empty() ? "ostrel.log" : options.log.pathName) : std::string();
  log_ = std::make_unique<Log>(enabled, options.log.append != 0, path, std::cerr);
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
  // Must follow the clear, which would wipe the request; the exchange makes stopAtStart count for
  // one search only.
  if (std::exchange(stopAtStart, false)) controller().requestStop();
  // Kept so that a search run inside another gives the outer kind back when it returns.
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
