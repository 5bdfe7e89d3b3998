#pragma once
// Appending whole records to files that other processes (or a later run
// after a crash) read back: the games file, the learning file, the log.
#include <string_view>

namespace ostrel {

// Writes `text` to `fd` (opened with O_APPEND) in one write, under an
// exclusive lock so that writers sharing the file never interleave. A short
// or failed write is cut back to where the text began, unless another
// writer has appended after it, so no partial record stays. True when all
// of it was written.
bool appendRecord(int fd, std::string_view text);

}  // namespace ostrel
