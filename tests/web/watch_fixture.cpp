// watch_fixture: what the watch page's browser test needs from our own code.
//
//   watch_fixture target USERID NAME TYPE SCORE   the game's submission of that
//                                                 best, as a request target
//   watch_fixture diverge IN OUT                  IN with one checkpoint's hash
//                                                 changed and re-encoded: a
//                                                 well-formed replay that diverges
//
// The diverging replay is written by the game's own encoder, so it passes
// every check of the file and only the re-run can tell it from the real one.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "game/replay_file.h"
#include "server/game_payload.h"

namespace {

int Target(const std::string& user, std::string name, int type, int score) {
    name.resize(13, ' ');
    scoredtest::GameSubmission s{user, name, {}};
    s.bests[type - 1] = {score, score / 10};
    std::printf("%s\n", scoredtest::SubmissionTarget(s).c_str());
    return 0;
}

int Diverge(const std::string& in, const std::string& out) {
    std::vector<uint8_t> bytes;
    ReplayFile replay;
    std::string error = bbReplayReadFile(in, bytes);
    if (error.empty()) error = bbReplayDecode(bytes, replay);
    if (error.empty() && replay.checkpoints.size() < 2) error = "too few checkpoints";
    if (!error.empty()) {
        std::fprintf(stderr, "watch_fixture: %s: %s\n", in.c_str(), error.c_str());
        return 1;
    }
    replay.checkpoints[replay.checkpoints.size() / 2].hash ^= 1;
    const std::vector<uint8_t> written = bbReplayEncode(replay);
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(written.data()),
               static_cast<std::streamsize>(written.size()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 5 && args[0] == "target")
        return Target(args[1], args[2], std::atoi(args[3].c_str()), std::atoi(args[4].c_str()));
    if (args.size() == 3 && args[0] == "diverge") return Diverge(args[1], args[2]);
    std::fputs("usage: watch_fixture target USERID NAME TYPE SCORE | diverge IN OUT\n", stderr);
    return 2;
}
