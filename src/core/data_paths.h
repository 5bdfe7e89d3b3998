#pragma once
// Where the engine's own files live. Beside the executable first, as a copy
// unpacked anywhere expects; when the engine is installed in a folder it may
// not write to, the files it writes go to the user's data folder
// ($XDG_DATA_HOME/ostrel, by default ~/.local/share/ostrel), and the files
// it reads are looked up beside the executable, then there, then in the
// installed data folder (../share/ostrel from the executable, which is where
// `make install` puts the default book).
#include <functional>
#include <string>
#include <string_view>

namespace ostrel {

// Each folder ends with '/', or is empty when unknown.
struct DataFolders {
  std::string program;    // the executable's folder
  std::string user;       // $XDG_DATA_HOME/ostrel/ or $HOME/.local/share/ostrel/
  std::string installed;  // program + "../share/ostrel/"
};

// The folders for an executable at `programPath`, with the environment's
// XDG_DATA_HOME and HOME (null when unset). A relative XDG_DATA_HOME is
// ignored, as the XDG rules ask.
DataFolders dataFolders(std::string_view programPath, const char* xdgDataHome, const char* home);
// The same from the process's environment.
DataFolders dataFolders(std::string_view programPath);

// What the choice asks of the file system; tests put in their own answers.
struct FileSystem {
  std::function<bool(const std::string& folder)> writable;
  std::function<bool(const std::string& file)> exists;
  std::function<bool(const std::string& folder)> makeFolders;  // with its parents; true when it exists after
};
const FileSystem& realFileSystem();

// A file the engine writes: beside the executable when its folder is
// writable, else in the user's data folder, which this creates when missing
// (a folder that cannot be made leaves the path beside the executable, so
// that opening it fails with the usual message).
std::string writablePath(const DataFolders& folders, std::string_view name, const FileSystem& fs = realFileSystem());
// A file the engine reads: the first that exists beside the executable, in
// the user's data folder, in the installed data folder; the one beside the
// executable when none does.
std::string readablePath(const DataFolders& folders, std::string_view name, const FileSystem& fs = realFileSystem());

// Names a front end gives are meant from the working directory, not from
// the executable's folder. `path` taken from `folder` (empty or ending
// with '/') unless it is absolute or empty.
std::string pathFrom(std::string_view folder, std::string_view path);
// The same for every entry of a list separated by ';' or ':' (tablebase
// directories); the separators, empty entries and "<empty>" stay.
std::string pathListFrom(std::string_view folder, std::string_view list);
// The process's working directory with its '/'; empty when unknown.
std::string workingFolder();

}  // namespace ostrel
