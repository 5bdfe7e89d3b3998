/*
 * Builds the text of a game for export: tag lines, a blank line, then numbered moves wrapped to a
 * fixed width, the result, and a blank line after it. The GameRecord form of pgnText gathers the
 * tags with gameTags and today's date with pgnDate, and passes them to the longer form, which does
 * the formatting. There the seven standard tags come first, from the caller's tags or from
 * defaults, and the others follow in their given order. The Result tag and the closing result both
 * come from splitResult, so they agree.
 */
#include <cstdio>
#include <ctime>
#include <string_view>

#include "records/pgn.h"

namespace ostrel {

namespace {

constexpr const char* EngineName = "Ostrel Vireo";
constexpr std::size_t LineWidth = 69;
constexpr const char* SevenTags[] = {"Event", "Site", "Date", "Round", "White", "Black", "Result"};

const std::string* findTag(const PgnTags& tags, const std::string& name) {
  for (const PgnTag& t : tags)
    if (t.name == name) return &t.value;
  return nullptr;
}

bool isSevenTag(const std::string& name) {
  for (const char* s : SevenTags)
    if (name == s) return true;
  return false;
}

// Quotes and backslashes escaped; line breaks and other controls would end
// the tag line, so they become blanks.
std::string escaped(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  }
  return out;
}

bool isResult(std::string_view text) { return text == "1-0" || text == "0-1" || text == "1/2-1/2" || text == "*"; }

// The result and the comment that may follow it. A first word that is no
// result gives "*" with the whole text as the comment, and the comment is
// rebuilt as one brace comment, so the games file always stays readable.
struct SplitResult {
  std::string tag;
  std::string movetext;
};
SplitResult splitResult(const std::string& text) {
  const std::string_view all(text);
  const std::size_t blank = all.find(' ');
  // A leading blank gives no cut, so the text as a whole is tested as a result, fails, and becomes
  // the comment.
  const bool cut = blank != std::string_view::npos && blank >= 1 && blank <= 259;
  std::string_view head = cut ? all.substr(0, blank) : all, comment = cut ? all.substr(blank + 1) : "";
  if (head.empty()) {
    head = "*";
  } else if (!isResult(head)) {
    comment = all;
    head = "*";
  }
  std::string clean;
  // Inner braces are dropped because the first '}' would end the comment for a reader. "1-0 {White
  // mates}" gives the tag "1-0" and the movetext "1-0 {White mates}".
  for (char c : comment)
    if (c != '{' && c != '}') clean += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  SplitResult split{std::string(head), std::string(head)};
  const std::size_t first = clean.find_first_not_of(' '), last = clean.find_last_not_of(' ');
  if (first != std::string::npos) split.movetext.append(" {").append(clean, first, last - first + 1).append("}");
  return split;
}

}  // namespace

std::string timeControlText(std::int64_t baseSeconds, std::int64_t incrementMs) {
  std::string text = std::to_string(baseSeconds);
  if (incrementMs != 0) {
    char inc[48];
    std::snprintf(inc, sizeof inc, "%.2f", double(incrementMs) / 1000.0);
    std::string s = inc;
    while (s.back() == '0') s.pop_back();
    // The stripping of zeros stops at the dot, so 10000 ms goes from "10.00" to "10." to "10", and
    // 500 ms gives "0.5".
    if (s.back() == '.') s.pop_back();
    text.append("+").append(s);
  }
  return text;
}

std::string pgnDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills our own struct, whereas localtime may share a static one between threads.
  localtime_r(&now, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%4d.%02d.%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return text;
}

PgnTags gameTags(const GameRecord& game) {
  PgnTags tags;
  if (game.eco) tags.push_back({"ECO", *game.eco});
  if (!game.icsHost.empty()) tags.push_back({"Site", game.icsHost});
  const bool engineWhite = game.engineColor == White;
  tags.push_back({engineWhite ? "Black" : "White", game.opponentName.empty() ? "?" : game.opponentName});
  const int whiteElo = engineWhite ? game.engineRating : game.opponentRating;
  const int blackElo = engineWhite ? game.opponentRating : game.engineRating;
  // A rating of 0 stands for none and gets no tag.
  if (whiteElo != 0) tags.push_back({"WhiteElo", std::to_string(whiteElo)});
  if (blackElo != 0) tags.push_back({"BlackElo", std::to_string(blackElo)});
  if (game.chess960) tags.push_back({"Variant", "Chess960"});
  // A Chess960 reader needs the start position even when it is the standard one.
  if (!game.startFen.empty() || game.chess960) {
    tags.push_back({"SetUp", "1"});
    tags.push_back({"FEN", game.startFen.empty() ? Board().fen() : game.startFen});
  }
  if (game.baseSeconds >= 0) tags.push_back({"TimeControl", timeControlText(game.baseSeconds, game.incrementMs)});
  return tags;
}

std::string pgnText(const std::vector<std::string>& moves, const std::string& startFen, const std::string& result,
                    Color engineColor, const PgnTags& tags, const std::string& date) {
  const SplitResult res = splitResult(result);
  const std::string defaults[] = {
      "?", "?", date, "?", engineColor == White ? EngineName : "?", engineColor == Black ? EngineName : "?", res.tag};
  std::string text;
  auto tagLine = [&text](const std::string& name, const std::string& value) {
    text.append("[").append(name).append(" \"").append(escaped(value)).append("\"]\n");
  };
  for (int i = 0; i < 7; ++i) {
    // Index 6 is Result: a Result among the caller's tags is passed over, here and in the loop
    // below, in favour of the one from splitResult.
    const std::string* given = i == 6 ? nullptr : findTag(tags, SevenTags[i]);
    tagLine(SevenTags[i], given ? *given : defaults[i]);
  }
  for (const PgnTag& t : tags)
    if (!isSevenTag(t.name)) tagLine(t.name, t.value);
  text += '\n';

  std::string line;
  auto add = [&](const std::string& token) {
    // The 1 is the joining blank. A token is never split, so one longer than the width stands on a
    // line of its own.
    if (!line.empty() && line.size() + 1 + token.size() > LineWidth) {
      text.append(line).append("\n");
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += token;
  };
  Board start;  // unreadable text keeps the standard start
  if (!startFen.empty()) start.setFromFen(startFen);
  const bool blackFirst = start.sideToMove == Black;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    // When Black moves first, the plies are shifted by one: starting at move 12, the moves Nf6,
    // e4, e5 come out as "12... Nf6", "13. e4", "e5".
    const std::size_t ply = i + (blackFirst ? 1 : 0);
    std::string token;
    if (ply % 2 == 0 || i == 0)
      token.append(std::to_string(start.moveNumber + long(ply / 2))).append(ply % 2 ? "... " : ". ");
    add(token.append(moves[i]));
  }
  add(res.movetext);
  // The last line is not empty even without moves, since the result's movetext holds at least "*".
  text.append(line).append("\n\n");
  return text;
}

std::string pgnText(const GameRecord& game) {
  return pgnText(game.moves, game.startFen, game.result, game.engineColor, gameTags(game), pgnDate());
}

}  // namespace ostrel
