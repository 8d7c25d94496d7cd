// scripted.cpp: scripted games and the bot's games on the headless host.
#include "replay/scripted.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "framework/framework.h"
#include "game/game.h"
#include "game/recorder.h"
#include "host/app.h"
#include "host/tape.h"
#include "replay/stage.h"
#include "wire/longest_game.h"

namespace {

constexpr uint32_t kMenuSettle = 30;  // updates the menu gets before each key
constexpr uint32_t kTap = 6;          // updates a tapped key stays down

void Tap(std::vector<ScriptedKey>& s, uint32_t& at, int key) {
    s.push_back({at, key, true});
    s.push_back({at + kTap, key, false});
    at += kTap + kMenuSettle;
}

// The menu's way to a game of `gameType` from `at`; `at` ends where play starts.
void PickGame(std::vector<ScriptedKey>& s, uint32_t& at, int gameType) {
    Tap(s, at, kScriptKeyReturn);  // Start Game: the speed list on Normal
    if (gameType == 1) Tap(s, at, kScriptKeyUp);
    if (gameType == 3) Tap(s, at, kScriptKeyDown);
    Tap(s, at, kScriptKeyReturn);
}

void QuitThroughPause(std::vector<ScriptedKey>& s, uint32_t at) {
    Tap(s, at, kScriptKeyEscape);
    Tap(s, at, kScriptKeyUp);
    Tap(s, at, kScriptKeyReturn);
}

// The bot: reads the game after each update, holds keys for the next. Its
// sense of the jump is its own rough one (how high a jump let go now still
// rises, how long one takes to peak); watching the player each update
// corrects for the rest.
class Bot {
  public:
    void Step() {
        if (bb_zolt_ZOLT_GameMode != kModePlaying || bb_zolt_ZOLT_Paused != 0 ||
            bb_zolt_ZOLT_EndofGame != 0)
            return Hold({});
        const float* p = bb_zolt_plr;
        float standX = kIdleX;
        Keys keys;
        if (const std::optional<Email> target = MostUrgent()) keys = AimAt(*target, p, standX);
        keys.left = p[kPlrX] > standX + kStandSlack / 2;
        keys.right = p[kPlrX] < standX - kStandSlack / 2;
        fired_ = keys.fire;
        Hold(keys);
    }

  private:
    struct Email {
        float x, y;
        bool spam;
    };
    struct Keys {
        bool left = false, right = false, jump = false, fire = false;
    };

    // The jump and the shot for `target`, and where to stand for them.
    Keys AimAt(const Email& target, const float* p, float& standX) const {
        Keys keys;
        // The height to peak at: the mail itself, or a shot's line through the spam.
        const float peakY = target.spam ? target.y + kShotBelow : target.y;
        const float timeToPeak = TimeToPeak(FloorY() - peakY);
        // Spam is shot from wherever the player is, well left of it; mail is
        // met where it will be when the jump peaks.
        standX = target.spam ? std::max(kLeftmost, std::min(p[kPlrX], target.x - kShootFrom))
                             : target.x - Drift() * timeToPeak;
        // On the floor (its counter of updates there drops between landings,
        // so the height tells).
        const bool grounded = p[kPlrY] >= FloorY() && p[kPlrVY] >= 0;
        if (grounded) {
            // Jump once at the spot, or when the email would pass over before
            // the jump peaks (fast emails outrun the player).
            const float arrival = (target.x - p[kPlrX]) / Drift();
            const bool late =
                target.spam ? p[kPlrX] < target.x - kShootFrom / 2 : arrival <= timeToPeak;
            keys.jump = (std::fabs(p[kPlrX] - standX) < kStandSlack || late) && target.x < kReachX;
        } else {
            // Keep rising while a jump let go now would peak below the target.
            const float vy = p[kPlrVY];
            keys.jump = vy < 0 && p[kPlrY] - kRiseOnRelease * vy * vy > peakY;
            if (!target.spam) standX = target.x;  // meet it in the air
        }
        keys.fire = target.spam && !fired_ && InShotLine(target, p) && ClearLine(p);
        return keys;
    }

    static constexpr float kIdleX = 520;      // where to wait for the next email
    static constexpr float kReachX = 720;     // emails right of this are left to come
    static constexpr float kShootFrom = 160;  // how far left of spam to shoot from
    static constexpr float kLeftmost = 40;
    static constexpr float kStandSlack = 16;
    static constexpr float kShotBelow = 16;  // a shot leaves this far above the player
    // How much higher a jump let go rises, per square of its speed.
    static constexpr float kRiseOnRelease =
        kJumpFallScale / (2 * (kJumpGravity + kJumpReleasedGravity));
    static constexpr float kLineHalf = 24;    // a shot's line, each side
    static constexpr float kShotRoom = 40;    // a shot leaves at least this far left of spam
    static constexpr float kMailLine = 40;    // mail this near a shot's line is in its way,
    static constexpr float kMailBehind = 32;  // ... unless this far left of the player

    static float FloorY() { return static_cast<float>(bb_zolt_jscrh - kPlayFloorRise); }
    static float Drift() { return 2 * bb_zolt_plr[kPlrSpeed]; }

    // Updates a jump held until it would just peak `rise` above the floor takes to peak.
    static float TimeToPeak(float rise) {
        float y = 0, vy = kJumpSpeed;
        int t = 0;
        for (; t < 120 && vy < 0; ++t) {
            const bool hold = -y + kRiseOnRelease * vy * vy < rise;
            y += kJumpFallScale * vy;
            vy += kJumpGravity + (hold ? 0 : kJumpReleasedGravity);
        }
        return static_cast<float>(t);
    }

    static std::optional<Email> MostUrgent() {
        std::optional<Email> best;
        for (int s = 0; s < wire::kObjectSlots; ++s) {
            const float* o = bb_zolt_obj + kObjFloats * s;
            if (o[kObjKind] != kObjMail && o[kObjKind] != kObjSpam) continue;
            if (best && best->x <= o[kObjX]) continue;
            best = Email{o[kObjX], o[kObjY], o[kObjKind] == kObjSpam};
        }
        return best;
    }

    static bool InShotLine(const Email& e, const float* p) {
        const float shotY = p[kPlrY] - kShotBelow;
        return std::fabs(shotY - e.y) < kLineHalf && e.x > p[kPlrX] + kShotRoom &&
               e.x < static_cast<float>(bb_zolt_jscrw) - kShotRoom;
    }

    // No mail in the way of a shot fired now.
    static bool ClearLine(const float* p) {
        const float shotY = p[kPlrY] - kShotBelow;
        for (int s = 0; s < wire::kObjectSlots; ++s) {
            const float* o = bb_zolt_obj + kObjFloats * s;
            if (o[kObjKind] == kObjMail && o[kObjX] > p[kPlrX] - kMailBehind &&
                std::fabs(o[kObjY] - shotY) < kMailLine)
                return false;
        }
        return true;
    }

    void Hold(const Keys& keys) {
        Set(kScriptKeyLeft, keys.left, held_.left);
        Set(kScriptKeyRight, keys.right, held_.right);
        Set(kScriptKeyJump, keys.jump, held_.jump);
        Set(kScriptKeyFire, keys.fire, held_.fire);
    }
    static void Set(int key, bool down, bool& held) {
        if (down == held) return;
        held = down;
        bb_app__game->KeyEvent(down ? c_BBGameEvent::KeyDown : c_BBGameEvent::KeyUp, key);
    }

    Keys held_;
    bool fired_ = false;
};

}  // namespace

std::string bbPlayBotGame(int gameType, uint32_t playUpdates, const std::string& dataFolder,
                          ReplayFile& replay) {
    ReplayStage stage(dataFolder);
    const std::string error = stage.Start();
    if (!error.empty()) return error;
    std::vector<ScriptedKey> script;
    uint32_t at = kMenuSettle;
    PickGame(script, at, gameType);
    const uint32_t quitAt = at + playUpdates;
    QuitThroughPause(script, quitAt + 10);
    Bot bot;
    uint32_t update = 0;
    return bbPlayScriptOnStage(stage, script, replay, nullptr, quitAt + 400, [&] {
        if (++update < quitAt) bot.Step();
    });
}

std::vector<ScriptedKey> bbScriptedGame(int gameType, uint32_t playUpdates, int variant) {
    std::vector<ScriptedKey> s;
    uint32_t at = kMenuSettle;
    PickGame(s, at, gameType);
    const uint32_t start = at;
    // Run right and left across the floor, firing and jumping as it goes.
    for (uint32_t t = 0; t < playUpdates; t += 120) {
        const int run = (t / 120) % 2 == 0 ? kScriptKeyRight : kScriptKeyLeft;
        s.push_back({start + t, run, true});
        s.push_back({start + t + 50 + static_cast<uint32_t>(variant % 7), run, false});
    }
    for (uint32_t t = 10 + static_cast<uint32_t>(variant); t < playUpdates; t += 23) {
        s.push_back({start + t, kScriptKeyFire, true});
        s.push_back({start + t + 4, kScriptKeyFire, false});
    }
    for (uint32_t t = 70; t < playUpdates; t += 97) {
        s.push_back({start + t, kScriptKeyJump, true});
        s.push_back({start + t + 12, kScriptKeyJump, false});
    }
    // Quit through the pause screen if the game is still on.
    QuitThroughPause(s, start + playUpdates + 10);
    std::stable_sort(s.begin(), s.end(), [](const ScriptedKey& a, const ScriptedKey& b) {
        return a.update < b.update;
    });
    return s;
}

std::string bbPlayScriptOnStage(ReplayStage& stage, const std::vector<ScriptedKey>& script,
                                ReplayFile& replay, uint32_t* firstRecorded, uint32_t maxUpdates,
                                const std::function<void()>& afterUpdate) {
    const uint32_t before = bbRecorderFinished();
    size_t next = 0;
    for (uint32_t update = 0; update < maxUpdates; ++update) {
        for (; next < script.size() && script[next].update <= update; ++next) {
            bb_app__game->KeyEvent(
                script[next].down ? c_BBGameEvent::KeyDown : c_BBGameEvent::KeyUp,
                script[next].key);
        }
        stage.Host().Tick();
        bb_app__game->RenderGame();
        stage.Host().Tick();
        const bool wasRecording = bbTapeRecording();
        bb_app__game->UpdateGame();
        if (!wasRecording && bbTapeRecording() && firstRecorded) *firstRecorded = update + 1;
        if (bbRecorderFinished() != before) {
            replay = *bbRecorderLastReplay();
            return "";
        }
        if (afterUpdate) afterUpdate();
    }
    return "the scripted game did not finish within " + std::to_string(maxUpdates) + " updates";
}

std::string bbPlayScripted(const std::vector<ScriptedKey>& script, const std::string& dataFolder,
                           ReplayFile& replay, uint32_t* firstRecorded, uint32_t maxUpdates) {
    ReplayStage stage(dataFolder);
    const std::string error = stage.Start();
    if (!error.empty()) return error;
    return bbPlayScriptOnStage(stage, script, replay, firstRecorded, maxUpdates);
}
