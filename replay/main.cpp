// main.cpp: quorvane-replay, the command-line tool for recorded games.
//
//   quorvane-replay verify FILE [--json] [--audio] [--data DIR]
//   quorvane-replay watch FILE [--data DIR]
//
// Options go anywhere on the line, as "--data DIR" or "--data=DIR".
// verify re-runs the game headless and says whether it reproduced the
// recording; the exit status is 0 only then (1 diverged, 2 refused or usage).
#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/replay_file.h"
#include "replay/resim.h"
#include "replay/warm_verify.h"

namespace {

// Printed to standard output with status 0 for --help, and to standard error with status 2 after a
// command-line mistake.
constexpr char kUsage[] =
    "Usage: quorvane-replay verify FILE [--json] [--audio] [--data DIR]   (FILE - reads standard "
    "input)\n"
    "       quorvane-replay watch FILE [--data DIR]\n"
    "\n"
    "verify   re-simulates the recorded game without window, network or audio\n"
    "         device and prints its game type, score, updates and the verdict:\n"
    "         \"reproduced\" or \"diverged at update N\". Exit status 0 only when\n"
    "         reproduced, 1 when diverged, 2 when the file is refused.\n"
    "         Game type, score and player are read from the re-run game itself;\n"
    "         a replay claiming anything else has diverged.\n"
    "  --json   print the result as one JSON object (verdict, score, game_type,\n"
    "           updates; user_id, name and fingerprint when reproduced;\n"
    "           diverged_at when diverged; message when not reproduced)\n"
    "  --audio  open the audio device as the game does (the result must not change)\n"
    "watch    plays the recorded game back in the game's window with sound;\n"
    "         Escape or closing the window ends it.\n"
    "  --data DIR  the game's data folder (default: data beside this program)\n"
    "Options may come anywhere on the line, as --data DIR or --data=DIR.\n";

// When FILE equals this, main reads the replay through bbReplayReadStandardInput instead of
// opening a file.
constexpr char kStandardInput[] = "-";  // FILE naming standard input

// Returns the status it is given, so callers can print the usage and exit in one return statement.
int Usage(FILE* out, int status) {
    std::fputs(kUsage, out);
    return status;
}

// Filled by ParseCommandLine; main presets dataFolder with the default beside the program before
// parsing, so --data only overrides it.
struct CommandLine {
    std::string command, file;
    bool json = false;
    bool audio = false;
    std::string dataFolder;
};

// Reads the options (anywhere on the line) and the two words; "" or the
// mistake. `help` is set by --help.
std::string ParseCommandLine(int argc, char** argv, CommandLine& line, bool& help) {
    // Starts at 1 so that none of the long-option codes (1 to 4) can equal 0, 'h', ':' or '?',
    // which getopt_long also returns.
    enum { kJson = 1, kAudio, kData, kHelp };
    static const option kOptions[] = {{"json", no_argument, nullptr, kJson},
                                      {"audio", no_argument, nullptr, kAudio},
                                      {"data", required_argument, nullptr, kData},
                                      {"help", no_argument, nullptr, kHelp},
                                      {nullptr, 0, nullptr, 0}};
    // opterr = 0 silences getopt's own messages, because the function reports mistakes itself;
    // optind = 1 restarts the scan from the first argument.
    opterr = 0;
    optind = 1;
    // The leading ':' makes a missing value come back as ':' rather than '?'. GNU getopt_long
    // moves the non-option words behind the options, so "verify --json a.rep" and "verify a.rep
    // --json" both leave the two words at optind.
    for (int c; (c = getopt_long(argc, argv, ":h", kOptions, nullptr)) != -1;) {
        switch (c) {
            case kJson:
                line.json = true;
                break;
            case kAudio:
                line.audio = true;
                break;
            case kData:
                line.dataFolder = optarg;
                break;
            case kHelp:
            case 'h':
                help = true;
                return "";
            case ':':
                // argv[optind - 1] is the option that lacked its value, for example a trailing
                // "--data".
                return std::string(argv[optind - 1]) + " needs a value";
            default:
                // Reached for '?', an option getopt_long does not know.
                return std::string("unknown option ") + argv[optind - 1];
        }
    }
    // Counts only the words left after the options, so options never count toward the two required
    // words.
    const int words = argc - optind;
    if (words != 2) return words < 2 ? "a command and a FILE are needed" : "too many arguments";
    line.command = argv[optind];
    line.file = argv[optind + 1];
    if (line.command != "verify" && line.command != "watch")
        return "unknown command " + line.command;
    if (line.command == "watch" && (line.json || line.audio))
        return "--json and --audio are options of verify";
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    // "warm" is checked before any option parsing, and bbReplayWarmMain gets an argv that starts
    // at "warm".
    if (argc >= 2 && std::strcmp(argv[1], "warm") == 0) return bbReplayWarmMain(argc - 1, argv + 1);
    CommandLine line;
    line.dataFolder = bbReplayDefaultDataFolder();
    bool help = false;
    const std::string mistake = ParseCommandLine(argc, argv, line, help);
    // --help stops parsing at once, so any mistake later on the line is not reported.
    if (help) return Usage(stdout, 0);
    if (!mistake.empty()) {
        std::fprintf(stderr, "quorvane-replay: %s\n", mistake.c_str());
        return Usage(stderr, 2);
    }
    const std::string& command = line.command;
    const std::string& file = line.file;
    const bool json = line.json;
    ReplayOptions options;
    options.dataFolder = line.dataFolder;
    options.audioDevice = line.audio;

    std::vector<uint8_t> bytes;
    // Each later step runs only while error is empty, so the first read or decode failure is the
    // one reported.
    std::string error =
        file == kStandardInput ? bbReplayReadStandardInput(bytes) : bbReplayReadFile(file, bytes);
    ReplayFile replay;
    if (error.empty()) error = bbReplayDecode(bytes, replay);

    // watch exits only with 0 or 2; a playback that diverged comes back as an error string and
    // also gives 2.
    if (command == "watch") {
        if (error.empty()) error = bbReplayWatch(replay, options);
        if (error.empty()) return 0;
        std::fprintf(stderr, "quorvane-replay: %s: %s\n", file.c_str(), error.c_str());
        return 2;
    }

    // The final argument 1 overwrites any ALSOFT_DRIVERS already set, and this happens before the
    // game opens audio.
    if (!options.audioDevice) setenv("ALSOFT_DRIVERS", kReplayNoAudioDrivers, 1);
    ReplayResult result;
    if (error.empty()) {
        // bbReplayQuietly points standard output at standard error while the game runs, so the
        // game's own prints cannot mix into the answer.
        result = bbReplayQuietly([&] { return bbReplayVerifyDecoded(replay, options); });
    } else {
        // A read or decode failure skips the re-simulation, and its text becomes the result's
        // message.
        result.message = error;
    }
    const std::string out = json ? bbReplayResultJson(result) : bbReplayResultText(result);
    // A refusal in text form goes to standard error, while JSON always goes to standard output, so
    // a reader parses a single stream.
    std::fputs(out.c_str(), result.verdict == ReplayVerdict::Refused && !json ? stderr : stdout);
    // Gives 0 when reproduced, 1 when diverged and 2 for any other verdict.
    return bbReplayExitStatus(result);
}
