// ops/log.cpp: formatting and writing one log line.
#include "ops/log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace scored {

namespace {

constexpr size_t kMaxLine = 2048;  // longer messages are cut

const char* LevelWord(Level level) {
    switch (level) {
        case Level::kInfo:
            return "";
        case Level::kWarning:
            return "warning: ";
        case Level::kError:
            return "error: ";
    }
    return "";
}

}  // namespace

std::string UtcTimestamp() {
    // Every request's line asks, many in one second; gmtime_r takes a lock
    // every thread shares, so each thread formats a second only once.
    thread_local time_t second = -1;
    thread_local char text[32];
    const time_t now = time(nullptr);
    if (now != second) {
        tm t{};
        gmtime_r(&now, &t);
        strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &t);
        second = now;
    }
    return text;
}

void Log(Level level, const char* format, ...) {
    char message[kMaxLine];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    char line[kMaxLine + 64];
    std::snprintf(line, sizeof line, "%s quorvane-scored: %s%s\n", UtcTimestamp().c_str(),
                  LevelWord(level), message);
    FILE* stream = level == Level::kInfo ? stdout : stderr;
    std::fputs(line, stream);
    std::fflush(stream);  // log lines are rare; they must not wait behind request lines
}

}  // namespace scored
