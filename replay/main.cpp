// main.cpp: quorvane-replay, the command-line tool for recorded games.
//
//   quorvane-replay verify FILE [--json] [--audio] [--data DIR]
//   quorvane-replay watch FILE [--data DIR]
//
// verify re-runs the game headless and says whether it reproduced the
// recording; the exit status is 0 only then (1 diverged, 2 refused or usage).
#include <fcntl.h>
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
    "           updates; user_id and name when reproduced; diverged_at when\n"
    "           diverged; message when not reproduced)\n"
    "  --audio  open the audio device as the game does (the result must not change)\n"
    "watch    plays the recorded game back in the game's window with sound;\n"
    "         Escape or closing the window ends it.\n"
    "  --data DIR  the game's data folder (default: data beside this program)\n";

constexpr char kStandardInput[] = "-";  // FILE naming standard input

int Usage(FILE* out, int status) {
    std::fputs(kUsage, out);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "warm") == 0) return bbReplayWarmMain(argc - 1, argv + 1);
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") return Usage(stdout, 0);
    if (args.size() < 2) return Usage(stderr, 2);
    const std::string command = args[0];
    const std::string file = args[1];
    bool json = false;
    ReplayOptions options;
    options.dataFolder = bbReplayDefaultDataFolder();
    for (size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--json" && command == "verify") {
            json = true;
        } else if (args[i] == "--audio" && command == "verify") {
            options.audioDevice = true;
        } else if (args[i] == "--data" && i + 1 < args.size()) {
            options.dataFolder = args[++i];
        } else {
            std::fprintf(stderr, "quorvane-replay: unknown option %s\n", args[i].c_str());
            return Usage(stderr, 2);
        }
    }
    if (command != "verify" && command != "watch") return Usage(stderr, 2);

    std::vector<uint8_t> bytes;
    std::string error =
        file == kStandardInput ? bbReplayReadStandardInput(bytes) : bbReplayReadFile(file, bytes);
    ReplayFile replay;
    if (error.empty()) error = bbReplayDecode(bytes, replay);

    if (command == "watch") {
        if (error.empty()) error = bbReplayWatch(replay, options);
        if (error.empty()) return 0;
        std::fprintf(stderr, "quorvane-replay: %s: %s\n", file.c_str(), error.c_str());
        return 2;
    }

    if (!options.audioDevice) setenv("ALSOFT_DRIVERS", kReplayNoAudioDrivers, 1);
    ReplayResult result;
    if (error.empty()) {
        result = bbReplayQuietly([&] { return bbReplayVerifyDecoded(replay, options); });
    } else {
        result.message = error;
    }
    const std::string out = json ? bbReplayResultJson(result) : bbReplayResultText(result);
    std::fputs(out.c_str(), result.verdict == ReplayVerdict::Refused && !json ? stderr : stdout);
    return bbReplayExitStatus(result);
}
