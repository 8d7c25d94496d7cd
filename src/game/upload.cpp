// upload.cpp: posting the replay of a submitted game to the score server.
//
// Owns the expected upload (the submission it waits for, the replay count
// when it was sent), the start-up submission and the kept bests waiting to
// follow it, and the upload under way. Reads the recorder's finished and
// kept replays and the one-submission-at-a-time flag, and writes the list of
// queued games beside the replays; writes no game state.
#include "game/upload.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "game/game.h"
#include "game/recorder.h"
#include "host/tape.h"
#include "net/http.h"

namespace {

constexpr char16_t kUploadPath[] = u"/Replay.php?Game=";
constexpr char16_t kUserKey[] = u"&User=";
constexpr char16_t kReplayMime[] = u"application/octet-stream";
constexpr char16_t kBytesEncoding[] = u"ascii";        // one byte per text unit
constexpr char16_t kBoardReply[] = u"OnlineScores";    // the server answered a submission
constexpr char16_t kQueuedReply[] = u"Replay queued";  // the server took a replay
constexpr int kHttpOk = 200;

// Ends an upload: the server's answer changes nothing in the game.
class UploadDone : public c_IOnHttpRequestComplete {
  public:
    void p_OnHttpRequestComplete(c_HttpRequest* request) override;
};

struct Expected {
    std::shared_ptr<c_HttpRequest> submission;
    bool answered = false;
    uint32_t finishedBefore = 0;  // recorder's finished replays when it was sent
    int32_t gameType = 0;
    int32_t score = 0;
};

UploadDone g_uploadDone;
std::unique_ptr<Expected> g_expected;
std::shared_ptr<c_HttpRequest> g_running;
std::string g_runningGame;  // the running upload's game, as the list names it
std::shared_ptr<c_HttpRequest> g_startup;
std::deque<std::string> g_pending;  // kept bests to send after the start-up reply

bool StartsWith(const String& text, const char16_t* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// A game as the list of queued games names it.
std::string GameKey(const ReplayFile& replay) {
    if (replay.checkpoints.empty()) return "";
    char key[20];
    std::snprintf(key, sizeof key, "%016llx",
                  static_cast<unsigned long long>(replay.checkpoints.back().hash));
    return key;
}

std::filesystem::path UploadedListPath() {
    return std::filesystem::path(bbRecorderFolder()) / kUploadedList;
}

std::vector<std::string> QueuedGames() {
    std::vector<std::string> games;
    if (bbRecorderFolder().empty()) return games;
    std::ifstream in(UploadedListPath());
    for (std::string line; games.size() < 4 * kUploadedKept && std::getline(in, line);)
        games.push_back(line);
    return games;
}

// Adds the game to the list (a torn write only costs a second upload, which
// the server takes like the first).
void RememberQueued(const std::string& game) {
    if (game.empty() || bbRecorderFolder().empty()) return;
    std::vector<std::string> games = QueuedGames();
    if (std::find(games.begin(), games.end(), game) != games.end()) return;
    games.push_back(game);
    const size_t from = games.size() > kUploadedKept ? games.size() - kUploadedKept : 0;
    std::ofstream out(UploadedListPath(), std::ios::trunc);
    for (size_t i = from; i < games.size(); ++i) out << games[i] << '\n';
}

void UploadDone::p_OnHttpRequestComplete(c_HttpRequest* request) {
    if (g_running.get() != request) return;
    if (request->p_Status() == kHttpOk && StartsWith(request->p_ResponseText(), kQueuedReply))
        RememberQueued(g_runningGame);
    g_running.reset();
}

bool ReadKept(const std::string& path, ReplayFile& replay) {
    std::vector<uint8_t> bytes;
    return bbReplayReadFile(path, bytes).empty() && bbReplayDecode(bytes, replay).empty();
}

// The kept bests the server has not queued yet.
void QueueKeptBests() {
    const std::vector<std::string> queued = QueuedGames();
    for (const std::string& path : bbRecorderKeptBests()) {
        ReplayFile replay;
        if (!ReadKept(path, replay)) continue;
        if (std::find(queued.begin(), queued.end(), GameKey(replay)) == queued.end())
            g_pending.push_back(path);
    }
}

// The replay the expected upload waits for, once the recorder has it; null
// while it is not finished or when the game left none.
const ReplayFile* ReadyReplay(const Expected& e) {
    if (bbRecorderFinished() <= e.finishedBefore) return nullptr;
    const ReplayFile* replay = bbRecorderLastReplay();
    if (!replay || replay->gameType != e.gameType || replay->score != e.score) return nullptr;
    return replay;
}

// The replay's bytes as text units of one byte each, the way the HTTP
// client's "ascii" body encoding sends them back out unchanged.
String BytesAsText(const std::vector<uint8_t>& bytes) {
    String text(bytes.size(), u'\0');
    for (size_t i = 0; i < bytes.size(); ++i) text[i] = bytes[i];
    return text;
}

void Post(const ReplayFile& replay) {
    const std::vector<uint8_t> bytes = bbReplayEncode(replay);
    if (bytes.empty()) return;
    const String url = bbUploadUrl(bb_zolt_ZOLT_GameNum, bbStringFromUtf8(replay.userId));
    g_running = c_HttpRequest::m_new2(u"POST", url, &g_uploadDone);
    g_runningGame = GameKey(replay);
    g_running->p_Send2(BytesAsText(bytes), kReplayMime, kBytesEncoding);
}

// The next kept best, once nothing else is under way.
void PostPendingBest() {
    if (g_pending.empty() || g_expected || g_running || bb_zolt_ZOLT_CanSend != 1) return;
    ReplayFile replay;
    const bool read = ReadKept(g_pending.front(), replay);
    g_pending.pop_front();
    if (read) Post(replay);
}

}  // namespace

void bbUploadExpect(const std::shared_ptr<c_HttpRequest>& submission) {
    if (!submission || bbTapeReplaying()) return;
    g_expected = std::make_unique<Expected>();
    g_expected->submission = submission;
    g_expected->finishedBefore = bbRecorderFinished();
    g_expected->gameType = bb_zolt_ZOLT_GameType;
    g_expected->score = static_cast<int32_t>(std::trunc(bb_zolt_plr[kPlrScore]));
}

void bbUploadStartup(const std::shared_ptr<c_HttpRequest>& submission) {
    if (!submission || bbTapeReplaying()) return;
    g_startup = submission;
}

void bbUploadAnswered(const c_HttpRequest* request) {
    if (g_expected && g_expected->submission.get() == request) g_expected->answered = true;
    if (g_startup && g_startup.get() == request) {
        if (request && StartsWith(request->p_ResponseText(), kBoardReply)) QueueKeptBests();
        g_startup.reset();
    }
}

void bbUploadStep() {
    if (bbTapeReplaying()) return;
    PostPendingBest();
    if (!g_expected) return;
    // The next game has begun without a replay of this one: nothing to send.
    const bool replayDue = bbRecorderFinished() > g_expected->finishedBefore;
    if (!replayDue && bb_zolt_ZOLT_GameMode == kModePlaying) {
        g_expected.reset();
        return;
    }
    if (!g_expected->answered || !replayDue) return;
    if (bb_zolt_ZOLT_CanSend != 1 || g_running) return;
    if (const ReplayFile* replay = ReadyReplay(*g_expected)) Post(*replay);
    g_expected.reset();
}

void bbUploadReset() {
    g_expected.reset();
    g_running.reset();
    g_runningGame.clear();
    g_startup.reset();
    g_pending.clear();
}

const c_HttpRequest* bbUploadRunning() {
    return g_running.get();
}

String bbUploadUrl(int gameNumber, const String& userId) {
    return u"http://" + bbQuorvaneScoreHost + kUploadPath + bbFourDigits(gameNumber) + kUserKey +
           userId;
}
