// ops/log.h: the server's one levelled log helper.
//
//   Log(Level::kWarning, "replay %lld: %s", id, why);
//   -> "2026-12-13T09:30:00Z quorvane-scored: warning: replay 7: ..." on standard error
//
// Every line carries the time (UTC) and the level, so the operator's journal
// sorts and filters them; information goes to standard output beside the
// request lines, warnings and errors to standard error. A line is written
// whole with one call, so lines of several threads never interleave.
#pragma once

#include <string>

namespace scored {

enum class Level { kInfo, kWarning, kError };

void Log(Level level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The moment as the log and the request lines print it (2026-12-13T09:30:00Z).
std::string UtcTimestamp();

}  // namespace scored
