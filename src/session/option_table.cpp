/*
 * Describes the engine's options in one table and serves three users from it: UCI, Winboard and
 * the option file. Each entry names the option for those that know it, and its null pointers mark
 * those that do not. A front end looks an entry up and calls its setter, which may also change the
 * controller or the session; the option file goes through setOption, which writes to the Options
 * it is given and nothing else. The fields are reached as untyped pointers, so an entry's file
 * value kind has to match the real type of its field.
 */
#include "session/option_table.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <ostream>

#include "core/data_paths.h"
#include "core/lines.h"
#include "search/strength.h"
#include "session/judgement.h"
#include "session/network_setup.h"

namespace ostrel {

namespace {

// The members are template arguments, so each use yields a plain function that a table entry can
// point to. The type is lost on return, and the casts further down trust the entry's fileValue to
// restore it.
template <auto Group, auto Field>
void* fieldOf(Options& o) {
  return &((o.*Group).*Field);
}
template <auto Field>
void* searchField(Options& o) {
  return &(o.search.*Field);
}

// For entries that have a field, and whose field is an int.
int& intOf(Session& s, const OptionEntry& e) { return *static_cast<int*>(e.field(s.options)); }

void setTruth(Options& o, const OptionEntry& e, bool value) {
  // Truth marks a bool, and the other on/off kinds are ints holding 0 or 1. Writing an int through
  // a pointer to a bool would overwrite the bytes beside it.
  if (e.fileValue == FileValue::Truth)
    *static_cast<bool*>(e.field(o)) = value;
  else
    *static_cast<int*>(e.field(o)) = value;
}
bool truthOf(const Options& o, const OptionEntry& e) {
  // The field function takes non-const options; the value is just read here.
  void* field = e.field(const_cast<Options&>(o));
  return e.fileValue == FileValue::Truth ? *static_cast<bool*>(field) : *static_cast<int*>(field) != 0;
}

std::optional<int> readInt(const std::string& text) {
  auto v = parseLeadingInteger(text);
  if (!v) return std::nullopt;
  // Huge numbers are pulled into the range of int instead of being refused, so "99999999999"
  // becomes 2000000000 and a later clamp turns it into the option's maximum.
  return static_cast<int>(std::clamp<long long>(*v, -2000000000LL, 2000000000LL));
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values, which a plain char beyond ASCII may have,
           // hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<int> parseInt(const std::string& value) {
  auto v = parseLeadingInteger(value);
  // Unlike readInt, this refuses a number that does not fit an int, and the caller can then warn.
  if (!v || *v < INT_MIN || *v > INT_MAX) return std::nullopt;
  return static_cast<int>(*v);
}

// --- Announced defaults ---
template <auto Group, auto Field>
std::string shownField(const Options& o) {
  return std::to_string((o.*Group).*Field);
}
template <const char* Text>
std::string constant(const Options&) {
  return Text;
}
// These are named arrays because a string literal cannot be a template argument of constant.
constexpr char True[] = "true", False[] = "false", Zero[] = "0", One[] = "1";

// --- Setters shared by several options ---
// UCI: "true" is true, anything else false.
void uciCheck(Session& s, const OptionEntry& e, const std::string& value) { setTruth(s.options, e, value == "true"); }
// UCI: a number brought into the announced range.
void uciSpin(Session& s, const OptionEntry& e, const std::string& value) {
  // A SyzygyProbeDepth of 100 becomes 64; text without a number leaves the option as it was.
  if (auto v = readInt(value)) intOf(s, e) = std::clamp(*v, e.min, e.max);
}
// Winboard: a number, as it comes.
void winboardInt(Session& s, const OptionEntry& e, const std::string& value) {
  auto n = parseLeadingInteger(value);
  // The check comes before the cast, so a number too large for an int is ignored instead of being
  // stored as some other value.
  if (n && *n >= INT_MIN && *n <= INT_MAX) intOf(s, e) = static_cast<int>(*n);
}
// Winboard: a number brought into the announced range.
void winboardSpin(Session& s, const OptionEntry& e, const std::string& value) {
  auto n = parseLeadingInteger(value);
  // The clamp works on the wide type, before the cast, so a huge number ends at the maximum: a
  // Strength of 150 or of 99999999999 gives 100.
  if (n) intOf(s, e) = static_cast<int>(std::clamp<long long>(*n, e.wbMin, e.wbMax));
}
// Winboard: a number, non-zero being true.
void winboardCheck(Session& s, const OptionEntry& e, const std::string& value) {
  if (auto n = parseLeadingInteger(value)) setTruth(s.options, e, *n != 0);
}

// --- Options with their own rules ---
void setHash(Session& s, const OptionEntry&, const std::string& value) {
  // A fixed hash size takes precedence over what the front end asks for.
  if (s.hashSizeFixed) return;
  auto mb = readInt(value);
  if (!mb) {
    writeLine("info problem setting hash size to " + value);
    return;
  }
  // Megabytes become bytes. The widening has to come before the shift, since 4096 MB are
  // 4294967296 bytes, one more than 32 bits can hold.
  std::uint64_t size = static_cast<std::uint64_t>(std::clamp(*mb, MinHashMb, MaxHashMb)) << 20;
  // A front end that repeats the current size does not make the controller set up its tables
  // again.
  if (size == s.options.search.hashTableSize) return;
  s.options.search.hashTableSize = size;
  s.controller().setHashSize(size);
}

// The session stores the opposite: easy is true when pondering is off.
void setPonder(Session& s, const OptionEntry&, const std::string& value) { s.game.easy = value != "true"; }

void setContempt(Session& s, const OptionEntry& e, const std::string& value) {
  // A number outside the range is refused with a message here, not moved to the nearest bound as
  // in uciSpin. The value goes to the controller and is not kept in the options, which is why the
  // table gives this entry no field.
  auto v = readInt(value);
  if (!v)
    writeLine("info problem setting contempt value");
  else if (*v >= e.min && *v <= e.max)
    s.controller().setContempt(*v);
  else
    writeLine("invalid contempt value, must be >=-200, <= 200 centipawns");
}

// A front end's relative names are meant from the working directory. The
// value an option has already changes nothing, so a front end that sends
// every option back keeps the option file's relative names as they were.
void setFrontEndPath(std::string& field, const std::string& value, bool list) {
  if (value == field) return;
  field = list ? pathListFrom(workingFolder(), value) : pathFrom(workingFolder(), value);
}

void setSyzygyPath(Session& s, const OptionEntry&, const std::string& value) {
  // An empty value does not remove a path set earlier.
  if (value.empty() || value == "<empty>") return;
  setFrontEndPath(s.options.search.syzygyPath, value, true);
  // Naming a path also turns the tablebases on, so the order of the two options counts: "Use
  // tablebases" false has an effect when it comes after the path, not before it.
  s.options.search.useTablebases = 1;
}

// Empty names the default book again; the book is opened when next needed.
void setBookFile(Session& s, const OptionEntry&, const std::string& value) {
  if (value.empty() || value == "<empty>")
    s.options.book.bookFile = DefaultBookName;
  else
    setFrontEndPath(s.options.book.bookFile, value, false);
}

void clearHash(Session& s, const OptionEntry&, const std::string&) { s.controller().clearHashTables(); }

void setShowWdl(Session& s, const OptionEntry&, const std::string& value) { s.uciShowWdl = value == "true"; }

void setAnalyseMode(Session& s, const OptionEntry&, const std::string& value) { s.uciAnalyseMode = value == "true"; }

void setOpponent(Session& s, const OptionEntry&, const std::string& value) {
  if (value.empty() || value == "<empty>") return;
  // Parsed into a local first, so text that is not understood leaves the previous opponent in
  // place.
  UciOpponent opponent;
  if (!parseUciOpponent(value, opponent)) {
    writeLine("info string UCI_Opponent not understood: " + value);
    return;
  }
  s.uciOpponent = opponent;
  s.uciOpponentGiven = true;
  // Passed on at once, so the name, the ratings and possibly the contempt change for the current
  // game too.
  applyUciOpponent(s);
}

void setMultiPV(Session& s, const OptionEntry& e, const std::string& value) {
  auto v = readInt(value);
  if (!v) return;
  s.options.search.multiPV = std::clamp(*v, e.min, e.max);
  s.controller().setMultiPV(s.options.search.multiPV);
  // The results of the earlier setting go: after a change from 5 lines to 2, old third to fifth
  // lines would otherwise still be found.
  s.mainStats.linesDone = 0;
  for (LineResult& line : s.mainStats.lines) line = LineResult();
}

void setThreads(Session& s, const OptionEntry& e, const std::string& value) {
  auto v = readInt(value);
  if (!v || *v < e.min || *v > e.max) return;  // other values are ignored
  s.options.search.ncpus = *v;
  s.controller().setThreadCount(*v);
}

void setLimitStrength(Session& s, const OptionEntry&, const std::string& value) {
  s.uciLimitStrength = value == "true";
  // The strength is derived from the rating while the limit is on. Without it the rating used is
  // 2600, the top of the range of UCI_Elo, and the rating the user chose stays in s.uciElo for
  // later.
  s.options.search.strength = strengthFromElo(s.uciLimitStrength ? s.uciElo : 2600);
}

void setChess960(Session& s, const OptionEntry&, const std::string& value) { s.chess960 = value == "true"; }

void setElo(Session& s, const OptionEntry& e, const std::string& value) {
  // The rating is remembered even while the limit is off, and setLimitStrength picks it up when it
  // is switched on, so the two options may come in either order. A rating of 3000 is stored as
  // 2600.
  if (auto v = readInt(value)) s.uciElo = std::clamp(*v, e.min, e.max);
  if (s.uciLimitStrength) s.options.search.strength = strengthFromElo(s.uciElo);
}

// The network: a message when there is none to use, or when a file does not
// load (the built-in network stays); UCI tells it in "info string", Winboard
// in a message to the user.
void useNnue(Session& s, bool on, const char* prefix) {
  // Stored first, because networkAvailability reads the option; with the network switched off it
  // has nothing to report.
  s.options.search.useNnue = on;
  if (const NetworkReport r = networkAvailability(s); r.failed) writeLine(prefix + r.text);
}
void evalFile(Session& s, const std::string& value, const char* prefix, bool reportSuccess) {
  // These two values mean "no file" and are stored as they are: joined with the working folder
  // they would become a path, and applyEvalFile would try to load it.
  if (value.empty() || value == "<empty>")
    s.options.search.evalFile = value;
  else
    setFrontEndPath(s.options.search.evalFile, value, false);
  // The network is loaded right away so that a failure can be told now. Success is reported to UCI
  // but not to Winboard, where the message would reach the user as an error.
  if (const NetworkReport r = applyEvalFile(s); r.failed || (reportSuccess && !r.text.empty()))
    writeLine(prefix + r.text);
}

constexpr OptionType Check = OptionType::Check, Spin = OptionType::Spin, String = OptionType::String,
                     Button = OptionType::Button, File = OptionType::File;
constexpr char EmptyText[] = "<empty>";

// clang-format off
const OptionEntry table[] = {
    // UCI name, alias, Winboard name, file key, type, UCI range, Winboard range, combo values,
    // file value, field, shown, UCI setter, Winboard setter.
    {"Hash", nullptr, nullptr, "search.hash_table_size", Spin, MinHashMb, MaxHashMb, 0, 0, nullptr,
     FileValue::HashSize, searchField<&SearchOptions::hashTableSize>,
     [](const Options& o) { return std::to_string(hashMbShown(o)); }, setHash, nullptr},
    {"Ponder", nullptr, nullptr, nullptr, Check, 0, 0, 0, 0, nullptr, FileValue::None, nullptr,
     constant<True>, setPonder, nullptr},
    {"Contempt", nullptr, nullptr, nullptr, Spin, -200, 200, 0, 0, nullptr, FileValue::None, nullptr,
     constant<Zero>, setContempt, nullptr},
    {"Use tablebases", nullptr, nullptr, "search.use_tablebases", Check, 0, 0, 0, 0, nullptr, FileValue::Flag,
     searchField<&SearchOptions::useTablebases>,
     [](const Options& o) { return std::string(o.search.useTablebases ? True : False); }, uciCheck, nullptr},
    {"SyzygyTbPath", nullptr, nullptr, "search.syzygy_path", String, 0, 0, 0, 0, nullptr, FileValue::String,
     searchField<&SearchOptions::syzygyPath>, [](const Options& o) { return o.search.syzygyPath; },
     setSyzygyPath, nullptr},
    {"SyzygyUse50MoveRule", nullptr, nullptr, "search.syzygy_50_move_rule", Check, 0, 0, 0, 0, nullptr,
     FileValue::Int, searchField<&SearchOptions::syzygy50MoveRule>, constant<True>, uciCheck, nullptr},
    {"SyzygyProbeDepth", nullptr, nullptr, "search.syzygy_probe_depth", Spin, 0, 64, 0, 0, nullptr, FileValue::Int,
     searchField<&SearchOptions::syzygyProbeDepth>,
     shownField<&Options::search, &SearchOptions::syzygyProbeDepth>, uciSpin, nullptr},
    {"MultiPV", nullptr, nullptr, nullptr, Spin, 1, 10, 0, 0, nullptr, FileValue::Int,
     searchField<&SearchOptions::multiPV>, constant<One>, setMultiPV, nullptr},
    {"OwnBook", nullptr, nullptr, "book.book_enabled", Check, 0, 0, 0, 0, nullptr, FileValue::Truth,
     fieldOf<&Options::book, &BookOptions::bookEnabled>, constant<True>, uciCheck, nullptr},
    {"Book selectivity", nullptr, "Book selectivity", "book.selectivity", Spin, 0, 100, 1, 100, nullptr,
     FileValue::Int, fieldOf<&Options::book, &BookOptions::selectivity>, shownField<&Options::book, &BookOptions::selectivity>,
     uciSpin, winboardInt},
    {nullptr, nullptr, "Can resign", "search.can_resign", Check, 0, 0, 0, 0, nullptr, FileValue::Flag,
     searchField<&SearchOptions::canResign>, nullptr, nullptr, winboardCheck},
    {nullptr, nullptr, "Position learning", "learning.position_learning", Check, 0, 0, 0, 0, nullptr,
     FileValue::Truth, fieldOf<&Options::learning, &LearningOptions::positionLearning>, nullptr, nullptr,
     winboardCheck},
    {nullptr, nullptr, "Strength", "search.strength", Spin, 0, 0, 0, 100, nullptr, FileValue::Strength,
     searchField<&SearchOptions::strength>, shownField<&Options::search, &SearchOptions::strength>, nullptr,
     winboardSpin},
    {"Threads", nullptr, nullptr, "search.ncpus", Spin, 1, MaxThreads, 0, 0, nullptr, FileValue::Cores,
     searchField<&SearchOptions::ncpus>,
     shownField<&Options::search, &SearchOptions::ncpus>, setThreads, nullptr},
    {"UCI_LimitStrength", nullptr, nullptr, nullptr, Check, 0, 0, 0, 0, nullptr, FileValue::None, nullptr,
     constant<False>, setLimitStrength, nullptr},
    {"UCI_Elo", nullptr, nullptr, nullptr, Spin, 1000, 2600, 0, 0, nullptr, FileValue::None, nullptr,
     [](const Options& o) { return std::to_string(eloFromStrength(o.search.strength)); },
     setElo, nullptr},
    {"Use NNUE", nullptr, "Use NNUE", "eval.use_nnue", Check, 0, 0, 0, 0, nullptr, FileValue::Flag,
     searchField<&SearchOptions::useNnue>,
     [](const Options& o) { return std::string(o.search.useNnue ? True : False); },
     [](Session& s, const OptionEntry&, const std::string& v) { useNnue(s, v == "true", "info string "); },
     [](Session& s, const OptionEntry&, const std::string& v) {
       // Winboard sends a number. Text without one falls back to the current value, so the setting
       // does not change, though a missing network is reported again.
       useNnue(s, parseLeadingInteger(v).value_or(s.options.search.useNnue) != 0, "telluser ");
     }},
    {"EvalFile", nullptr, "EvalFile", "eval.file", File, 0, 0, 0, 0, nullptr, FileValue::String,
     searchField<&SearchOptions::evalFile>,
     [](const Options& o) { return o.search.evalFile.empty() ? std::string("<empty>") : o.search.evalFile; },
     [](Session& s, const OptionEntry&, const std::string& v) { evalFile(s, v, "info string ", true); },
     [](Session& s, const OptionEntry&, const std::string& v) { evalFile(s, v, "tellusererror ", false); }},
    {"UCI_Chess960", nullptr, nullptr, nullptr, Check, 0, 0, 0, 0, nullptr, FileValue::None, nullptr,
     constant<False>, setChess960, nullptr},
    {"SyzygyPath", nullptr, nullptr, nullptr, String, 0, 0, 0, 0, nullptr, FileValue::None,
     searchField<&SearchOptions::syzygyPath>, [](const Options& o) { return o.search.syzygyPath; },
     setSyzygyPath, nullptr},
    {"Move Overhead", nullptr, nullptr, "search.move_overhead", Spin, 0, 5000, 0, 0, nullptr, FileValue::Int,
     searchField<&SearchOptions::moveOverhead>, shownField<&Options::search, &SearchOptions::moveOverhead>, uciSpin,
     nullptr},
    {"Clear Hash", nullptr, nullptr, nullptr, Button, 0, 0, 0, 0, nullptr, FileValue::None, nullptr, constant<EmptyText>,
     clearHash, nullptr},
    {"UCI_ShowWDL", nullptr, nullptr, nullptr, Check, 0, 0, 0, 0, nullptr, FileValue::None, nullptr,
     constant<False>, setShowWdl, nullptr},
    {"UCI_AnalyseMode", nullptr, nullptr, nullptr, Check, 0, 0, 0, 0, nullptr, FileValue::None, nullptr,
     constant<False>, setAnalyseMode, nullptr},
    {"UCI_Opponent", nullptr, nullptr, nullptr, String, 0, 0, 0, 0, nullptr, FileValue::None, nullptr,
     constant<EmptyText>, setOpponent, nullptr},
    {"BookFile", nullptr, "BookFile", "book.book_file", File, 0, 0, 0, 0, nullptr, FileValue::String,
     fieldOf<&Options::book, &BookOptions::bookFile>, [](const Options& o) { return o.book.bookFile; }, setBookFile,
     setBookFile},
    // The option file's other keys.
    {nullptr, nullptr, nullptr, "log.enabled", Check, 0, 0, 0, 0, nullptr, FileValue::Truth,
     fieldOf<&Options::log, &LogOptions::enabled>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, "log.append", Check, 0, 0, 0, 0, nullptr, FileValue::Truth,
     fieldOf<&Options::log, &LogOptions::append>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, "log.pathName", String, 0, 0, 0, 0, nullptr, FileValue::String,
     fieldOf<&Options::log, &LogOptions::pathName>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, "store_games", Check, 0, 0, 0, 0, nullptr, FileValue::Truth,
     fieldOf<&Options::log, &LogOptions::storeGames>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, "game_pathname", String, 0, 0, 0, 0, nullptr, FileValue::String,
     fieldOf<&Options::log, &LogOptions::gamePathname>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, "book.random", Spin, 0, 0, 0, 0, nullptr, FileValue::Int,
     fieldOf<&Options::book, &BookOptions::random>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, "learning.position_learning.threshold", Spin, 0, 0, 0, 0, nullptr,
     FileValue::Threshold, fieldOf<&Options::learning, &LearningOptions::threshold>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, "learning.position_learning.minDepth", Spin, 0, 0, 0, 0, nullptr, FileValue::Int,
     fieldOf<&Options::learning, &LearningOptions::minDepth>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, "search.checks_in_qsearch", Spin, 0, 0, 0, 0, nullptr, FileValue::Int,
     searchField<&SearchOptions::checksInQsearch>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, "search.resign_threshold", Spin, 0, 0, 0, 0, nullptr, FileValue::Int,
     searchField<&SearchOptions::resignThreshold>, nullptr, nullptr, nullptr},
};
// clang-format on

const char* typeName(OptionType type) {
  // The switch has no default, which lets a compiler warn when a type is added without a name; the
  // empty text after it is for values outside the enumeration.
  switch (type) {
    case OptionType::Check: return "check";
    case OptionType::Spin: return "spin";
    case OptionType::String: return "string";
    case OptionType::Button: return "button";
    case OptionType::Combo: return "combo";
    case OptionType::File: return "file";
  }
  return "";
}

// UCI knows no file type: a file name is a string.
const char* uciTypeName(OptionType type) { return type == OptionType::File ? "string" : typeName(type); }

}  // namespace

// The table has static storage, so the span and the pointers to its entries stay valid while the
// program runs.
std::span<const OptionEntry> optionTable() { return table; }

const OptionEntry* findUciOption(std::string_view name) {
  // UCI option names are compared without regard to case. Entries for Winboard or the option file
  // alone have null names, which the test has to pass over before it compares.
  for (const OptionEntry& e : table)
    if ((e.uciName && equalsIgnoringCase(name, e.uciName)) || (e.uciAlias && equalsIgnoringCase(name, e.uciAlias)))
      return &e;
  return nullptr;
}

const OptionEntry* findWinboardOption(std::string_view name) {
  // The comparison is exact here, unlike in findUciOption, so a Winboard front end has to send the
  // name as it was announced.
  for (const OptionEntry& e : table)
    if (e.winboardName && name == e.winboardName) return &e;
  return nullptr;
}

std::string uciOptionLine(const Options& o, const OptionEntry& e) {
  // The entry must have a UCI name, as a null pointer cannot be joined to a string.
  std::string line = std::string("option name ") + e.uciName + " type " + uciTypeName(e.type);
  // A button has no value, so UCI expects neither default nor range after its type.
  if (e.type == OptionType::Button) return line;
  // An ncpus of 0 from the command line is announced as a Threads default of 1, and text that is
  // no number as the minimum; the stored option is not changed by this.
  std::string value = e.shown(o);
  // Values from the option file or the command line may lie outside the
  // range; front ends refuse such options.
  if (e.type == OptionType::Spin) value = std::to_string(std::clamp(parseInt(value).value_or(e.min), e.min, e.max));
  line += " default " + value;
  if (e.type == OptionType::Spin) line += " min " + std::to_string(e.min) + " max " + std::to_string(e.max);
  if (e.type == OptionType::Combo && e.comboValues) line += std::string(" ") + e.comboValues;
  return line;
}

std::string winboardOptionText(const Options& o, const OptionEntry& e) {
  // The entry must have a Winboard name. At full strength the result is option="Strength -spin 100
  // 0 100".
  std::string text = std::string("option=\"") + e.winboardName + " -" + typeName(e.type) + " ";
  // Read from the field and not from shown, which is null for check options known to Winboard
  // alone, such as "Can resign".
  if (e.type == OptionType::Check) return text + (truthOf(o, e) ? "1" : "0") + "\"";
  if (e.type == OptionType::Spin)
    return text + e.shown(o) + " " + std::to_string(e.wbMin) + " " + std::to_string(e.wbMax) + "\"";
  return text + e.shown(o) + "\"";
}

// The result says whether the key is known, not whether the value was taken: a bad value gives a
// warning and still returns true. No setter runs, so the controller is not told, and whoever loads
// the options has to apply them afterwards.
bool setOption(const std::string& key, const std::string& value, Options& target, std::ostream& warnings) {
  for (const OptionEntry& entry : table) {
    if (!entry.fileKey || key != entry.fileKey) continue;
    // An entry with a file key needs a field function, since it is called before the kind of value
    // is looked at.
    void* field = entry.field(target);
    switch (entry.fileValue) {
      case FileValue::Truth:
      case FileValue::Flag:
        // Just these two words are accepted; "1" or "True" brings a warning and the old value
        // stays. setTruth then picks bool or int by the entry's kind.
        if (value == "true" || value == "false")
          setTruth(target, entry, value == "true");
        else
          warnings << "warning: invalid value for option " << key << " (expected 'true' or 'false')\n";
        break;
      case FileValue::Int:
        if (auto v = parseInt(value))
          *static_cast<int*>(field) = *v;
        else
          warnings << "warning: invalid value for option " << key << '\n';
        break;
      case FileValue::Cores:  // bounded like -c
        // A number out of bounds is moved into them without a warning: 0 becomes 1 and 100 becomes
        // 64.
        if (auto v = parseInt(value))
          *static_cast<int*>(field) = std::clamp(*v, 1, 64);
        else
          warnings << "warning: invalid value for option " << key << '\n';
        break;
      case FileValue::Threshold:
        // The file's 100 is stored as 64 and 50 as 32, while 10 gives 6 because the fraction is
        // dropped. The product is taken in a wider type, as a large number times 64 would overflow
        // an int.
        if (auto v = parseInt(value))
          *static_cast<int*>(field) = static_cast<int>(static_cast<long long>(*v) * 64 / 100);
        else
          warnings << "warning: invalid value for option " << key << '\n';
        break;
      case FileValue::Strength: {
        // Out of range is an error here and not clamped as in winboardSpin: 150 keeps the old
        // strength and warns.
        auto v = parseInt(value);
        if (v && *v >= 0 && *v <= 100)
          *static_cast<int*>(field) = *v;
        else
          warnings << "warning: invalid value for option " << key << " (expected integer 0..100)\n";
        break;
      }
      case FileValue::HashSize:
        // This field is a 64-bit number and not an int, so it needs its own cast, and its text has
        // its own parser.
        if (auto v = parseHashSize(value)) *static_cast<std::uint64_t*>(field) = *v;
        break;
      // Taken as written, even when empty. A relative name is not joined with the working folder,
      // as setFrontEndPath does for names from a front end.
      case FileValue::String: *static_cast<std::string*>(field) = value; break;
      case FileValue::None: break;
    }
    return true;
  }
  // Reached when no entry has this key, which includes names that just the protocols use, such as
  // "Ponder".
  warnings << "warning: unrecognized option name: " << key << '\n';
  return false;
}

}  // namespace ostrel
