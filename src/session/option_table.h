#pragma once
// Every option of the engine, declared once: its names under UCI, under
// Winboard and in the option file, its type and range, and how a value
// reaches the session. The "uci" lines, the Winboard "feature option="
// texts, the option file reader and both protocols' setters all read this
// table.
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "session/options.h"
#include "session/session.h"

namespace ostrel {

// File: a file name, a string under UCI.
enum class OptionType { Check, Spin, String, Button, Combo, File };

struct OptionEntry;
using OptionSetter = void (*)(Session&, const OptionEntry&, const std::string& value);

// How the option file's text becomes the value.
enum class FileValue { None, Truth, Flag, Int, Cores, Strength, HashSize, String, Threshold };

struct OptionEntry {
  const char* uciName;       // nullptr: not offered under UCI
  const char* uciAlias;      // another name "setoption" accepts, or nullptr
  const char* winboardName;  // nullptr: not offered under Winboard
  const char* fileKey;       // nullptr: not in the option file
  OptionType type;
  int min, max;             // UCI spin range
  int wbMin, wbMax;         // Winboard spin range
  const char* comboValues;  // "var a var b" for a combo
  FileValue fileValue;
  void* (*field)(Options&);  // the record's field, for the file and the setters
  // The value announced as the default, in the protocol's words.
  std::string (*shown)(const Options&);
  OptionSetter setUci;       // "setoption name N value V"
  OptionSetter setWinboard;  // "option N=V"
};

// The table, in the order the options are announced.
std::span<const OptionEntry> optionTable();

// By protocol name; UCI names are compared without regard to case. Null
// when there is none.
const OptionEntry* findUciOption(std::string_view name);
const OptionEntry* findWinboardOption(std::string_view name);

// "option name Hash type spin default 32 min 4 max 64000" and the rest.
std::string uciOptionLine(const Options& o, const OptionEntry& e);
// option="Book selectivity -spin 50 1 100"
std::string winboardOptionText(const Options& o, const OptionEntry& e);

}  // namespace ostrel
