// make_golden.cpp: writes the golden replays (make golden-replays).
//
// Each is a scripted game, or one the bot plays, recorded by the game's own
// recorder on the headless host. Never edit them by hand: when gameplay
// changes on purpose, run `make golden-replays` and commit the new files with
// the change, saying why.
//   replay_golden DATA_FOLDER OUTPUT_FOLDER
#include <cstdio>
#include <string>

#include "game/recorder.h"
#include "golden.h"
#include "replay/scripted.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: replay_golden DATA_FOLDER OUTPUT_FOLDER\n");
        return 2;
    }
    bbRecorderSetFolder("");
    for (const GoldenGame& g : kGoldenGames) {
        ReplayFile replay;
        const std::string error =
            g.bot ? bbPlayBotGame(g.gameType, g.playUpdates, argv[1], replay)
                  : bbPlayScripted(bbScriptedGame(g.gameType, g.playUpdates), argv[1], replay);
        if (!error.empty()) {
            std::fprintf(stderr, "%s: %s\n", g.file, error.c_str());
            return 1;
        }
        const std::vector<uint8_t> bytes = bbReplayEncode(replay);
        const std::string path = std::string(argv[2]) + "/" + g.file;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
            std::fclose(f) != 0) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s: game type %d, score %d, %u updates, %zu bytes\n", g.file, replay.gameType,
                    replay.score, replay.updates, bytes.size());
    }
    return 0;
}
