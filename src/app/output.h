#pragma once
// Console set-up; the lines themselves go through core/lines.h.
#include "core/lines.h"

namespace ostrel {

// Opens /dev/null on any of descriptors 0..2 that the process was started
// without, so that no file opened later takes a standard stream's place.
void keepStandardDescriptorsOpen();

void makeStreamsUnbuffered();

}  // namespace ostrel
