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
    const time_t now = time(nullptr);
    tm t{};
    gmtime_r(&now, &t);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &t);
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
