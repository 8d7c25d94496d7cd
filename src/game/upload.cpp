// upload.cpp: posting the replay of a submitted game to the score server.
//
// Owns the expected upload (the submission it waits for, the replay count
// when it was sent) and the upload under way. Reads the recorder's finished
// replays and the one-submission-at-a-time flag; writes no game state.
#include "game/upload.h"

#include <cmath>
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
constexpr char16_t kBytesEncoding[] = u"ascii";  // one byte per text unit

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

void UploadDone::p_OnHttpRequestComplete(c_HttpRequest* request) {
    if (g_running.get() == request) g_running.reset();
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
    g_running->p_Send2(BytesAsText(bytes), kReplayMime, kBytesEncoding);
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

void bbUploadAnswered(const c_HttpRequest* request) {
    if (g_expected && g_expected->submission.get() == request) g_expected->answered = true;
}

void bbUploadStep() {
    if (!g_expected || bbTapeReplaying()) return;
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
}

const c_HttpRequest* bbUploadRunning() {
    return g_running.get();
}

String bbUploadUrl(int gameNumber, const String& userId) {
    return u"http://" + bbQuorvaneScoreHost + kUploadPath + bbFourDigits(gameNumber) + kUserKey +
           userId;
}
