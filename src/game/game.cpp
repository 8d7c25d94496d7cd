// game.cpp: c_MyGame's start-up, loading screen, update and render, and the
// two transitions into a game and back to the menu.
//
// Owns no globals of its own: it drives the framework's shared screen state
// (bb_zolt_ZOLT_Loader, bb_zolt_ZOLT_GameMode, bb_zolt_ZOLT_OptCred, the menu
// state), the player block and the local score table. Depends on the
// framework, the profile and scoreboards, and keyword.h.
#include "game/game.h"

#include <cmath>

#include "framework/framework.h"
#include "framework/profile.h"
#include "framework/scoreboard.h"
#include "game/recorder.h"
#include "game/upload.h"
#include "host/app.h"
#include "host/tape.h"
#include "net/async.h"
#include "wire/keyword.h"
#include "wire/longest_game.h"  // start speeds and intervals, lives, update rate

// Constants

namespace {

constexpr int kUpdateRate = wire::kUpdatesPerSecond;
constexpr int kLastLoadStep = 60;       // the step after this one ends loading
constexpr int kMenuSlideStart = -64;    // menu state 10: the menu slides in again
constexpr int kMenuPosList = 0;         // menu state: the list shown
constexpr int kMenuPosSpeedCursor = 2;  // menu state: cursor of the speed list
constexpr int kMenuPosPanelX = 5;       // menu state: panel position
constexpr int kMenuPosSlide = 10;       // menu state: slide-in offset
constexpr int kMenuPanelInset = 32;     // panel starts this far left of the right edge
constexpr int kSetGamesPlayed = 5;      // setting: finished games
constexpr int kSetLoaded = 100;         // setting: set once loading has begun
constexpr int kSubmitEvery = 5;         // submit the first of every five games

// Loading screen picture.
constexpr int kLogoTiles = 32;                            // tiles per row and per column
constexpr int kLogoTileFrames = kLogoTiles * kLogoTiles;  // frames of the tiled logo
constexpr float kLogoTilePitch = 15.99f;                  // distance between tiles at half size
constexpr float kLogoHalf = 239.85f;                      // half the assembled logo
constexpr float kLogoFallDelay = 30.0f;                   // updates before a tile starts to settle
constexpr float kLogoColumnLead = 0.3f;                   // later columns wait longer
constexpr float kLogoRowStep = 0.25f;                     // lower rows land first
constexpr float kLogoDropScale = 5.0f;                    // drop height per squared update left
constexpr int kFirstTileStep = 2;                         // tiles are drawn once L is above this
constexpr int kLoadingTextRise = 64;                      // "Loading" above the bottom edge

// The player at the start of a game.
constexpr float kStartX = 128;       // player start x
constexpr int kStartFloorRise = 64;  // player start y above the bottom edge
constexpr float kStartLives = wire::kStartLives;

// Local score table block of one game type.
constexpr int kBest = 0;        // entries +0..+4: best five
constexpr int kLast = 5;        // entries +5..+9: last five
constexpr int kBestCount = 10;  // entries +10..+14: correct emails of the best five
constexpr int kRanks = 5;

// Internal helpers

// The work of the loading steps, in the order it is done.
enum class LoadWork { MarkLoaded, Font, Image, Effect, PlayEffect };

struct LoadItem {
    int step;
    LoadWork work;
    int slot;              // image, font or effect slot
    const char16_t* name;  // image and font file name
    float frameWidth, frameHeight;
    int frameCount;
};

constexpr int kJingle = kZoltSfxSting;  // the loading jingle

constexpr LoadItem kLoadSchedule[] = {
    {1, LoadWork::MarkLoaded, 0, nullptr, 0, 0, 0},
    {1, LoadWork::Font, kImageFont, u"bandwidth", 0, 0, 0},
    {1, LoadWork::Effect, kJingle, nullptr, 0, 0, 0},
    {2, LoadWork::Image, kImageLogoTiles, u"ZOLTLogo", 32, 32, kLogoTileFrames},
    {2, LoadWork::Effect, kJingle, nullptr, 0, 0, 0},
    {5, LoadWork::PlayEffect, kJingle, nullptr, 0, 0, 0},
    {30, LoadWork::Image, kZoltImageTitle, u"ZOLTLogo", 1024, 1024, 1},
    {30, LoadWork::Effect, kZoltSfxMove, nullptr, 0, 0, 0},
    {31, LoadWork::Image, kZoltImageShapeFull, u"part-shapefull", 32, 32, 16},
    {31, LoadWork::Effect, kZoltSfxChoose, nullptr, 0, 0, 0},
    {32, LoadWork::Image, kZoltImageShapes, u"parts_shape", 32, 32, 16},
    {32, LoadWork::Effect, kZoltSfxChoose, nullptr, 0, 0, 0},
    {33, LoadWork::Image, kZoltImageSmoke, u"parts_smoke", 32, 32, 16},
    {33, LoadWork::Effect, kZoltSfxChoose, nullptr, 0, 0, 0},
    {34, LoadWork::Image, kZoltImageCluster, u"parts_cluster", 32, 32, 16},
    {34, LoadWork::Effect, kZoltSfxChoose, nullptr, 0, 0, 0},
    {35, LoadWork::Image, kZoltImageStars, u"parts_stars", 32, 32, 16},
    {36, LoadWork::Image, kZoltImageButtons, u"Buttons", 64, 64, 16},
    {37, LoadWork::Image, kZoltImageIcons, u"icons", 128, 128, 16},
    {38, LoadWork::Image, kZoltImageCircle, u"circle", 256, 256, 4},
    {39, LoadWork::Image, kImageLogo, u"logo", 1024, 512, 1},
    {40, LoadWork::Image, kImageMenu, u"menu", 1024, 1024, 4},
    {41, LoadWork::Image, kZoltImageOptions, u"options", 68, 68, 49},
    {42, LoadWork::Image, kZoltImageScoreboard, u"scoreboard", 256, 256, 1},
    {43, LoadWork::Image, kImageGfx, u"gfx", 20, 20, 36},
    {44, LoadWork::Effect, kSfxShot, nullptr, 0, 0, 0},  // the sounds of play
    {45, LoadWork::Effect, kSfxHit, nullptr, 0, 0, 0},
    {46, LoadWork::Effect, kSfxRight, nullptr, 0, 0, 0},
    {47, LoadWork::Effect, kSfxWrong, nullptr, 0, 0, 0},
    {48, LoadWork::Effect, kSfxJump, nullptr, 0, 0, 0},
};

void DoLoadItem(const LoadItem& item) {
    switch (item.work) {
        case LoadWork::MarkLoaded:
            bb_zolt_ZOLT_Set[kSetLoaded] = 1;
            break;
        case LoadWork::Font:
            bb_zolt_LoadFont(item.slot, item.name);
            break;
        case LoadWork::Image:
            bb_zolt_LoadImg(item.slot, item.name, item.frameWidth, item.frameHeight,
                            item.frameCount);
            break;
        case LoadWork::Effect:
            bb_zolt_LoadSFX(item.slot);
            break;
        case LoadWork::PlayEffect:
            bb_zolt_PlaySFX(item.slot, kZoltRandomPitch, 1, 0);
            break;
    }
}

void LoadStepWork(int s) {
    for (const LoadItem& item : kLoadSchedule) {
        if (item.step == s) DoLoadItem(item);
    }
}

// The logo tiles fall into place from above as L grows.
void DrawLogoTiles(int L) {
    bb_zolt_SetSize(0.5f, 0.5f);
    const float left = static_cast<float>(bb_zolt_jscrw / 2) - kLogoHalf;
    const float top = static_cast<float>(bb_zolt_jscrh / 2) - kLogoHalf;
    for (int c = 0; c < kLogoTiles; ++c) {
        for (int r = 0; r < kLogoTiles; ++r) {
            const float o =
                kLogoFallDelay -
                (static_cast<float>(r) - kLogoColumnLead * static_cast<float>(c)) * kLogoRowStep -
                static_cast<float>(L);
            const float drop = o < 0 ? 0.0f : kLogoDropScale * o * o;
            bb_zolt_DrawImg(kImageLogoTiles, static_cast<float>(c) * kLogoTilePitch + left,
                            static_cast<float>(r) * kLogoTilePitch + top - drop,
                            c + kLogoTiles * r);
        }
    }
}

void DrawLoadScreen(int L) {
    bb_zolt_ResetDraw();
    bb_zolt_SetCol(180, 160, 120);
    bb_zolt_Rect(-128, -128, static_cast<float>(bb_zolt_jscrw + 256),
                 static_cast<float>(bb_zolt_jscrh + 256), 0, 0);
    bb_zolt_ResetDraw();
    if (L > kFirstTileStep) DrawLogoTiles(L);
    bb_zolt_ResetDraw();
    if (bb_zolt_ZOLT_Font != 0) {
        const String dots = bb_zolt_rstr(u"", L % 4 + 1, u".");
        bb_zolt_Text(static_cast<float>(bb_zolt_jscrw / 2),
                     static_cast<float>(bb_zolt_jscrh - kLoadingTextRise), dots + u"Loading" + dots,
                     1, 1);
    }
}

// Inserts `value` at `rank` of a five-entry list, dropping the last entry.
void ShiftIn(int base, int rank, int value) {
    for (int i = base + kRanks - 1; i > base + rank; --i)
        bb_zolt_ZOLT_Score[i] = bb_zolt_ZOLT_Score[i - 1];
    bb_zolt_ZOLT_Score[base + rank] = value;
}

}  // namespace

// Public operations

bool bbGameShouldSubmit(int gamesPlayed, int rank) {
    return gamesPlayed % kSubmitEvery == 1 || rank == 0;
}

c_MyGame* c_MyGame::m_new() {
    c_App::m_new();
    return this;
}

void c_MyGame::p_OnCreate() {
    bb_zolt_SetGameNumber(kQuorvaneGameNumber);
    bb_zolt_SetKeyword(kQuorvaneKeyword);
    bb_zolt_AllowName(1);
    bb_zolt_SetOUYA(0);
    bb_zolt_AllowMouseAnalogue(1);
    bb_zolt_MixControls(1);
    bb_zolt_ShowQuitButton(1);
    bb_app_SetUpdateRate(kUpdateRate);
    bb_zolt_SetCLSCol(0, 0, 0, 1);
    bb_zolt_ResetDraw();
    bb_zolt_ZOLT_Loader = 1;
    bb_zolt_ZOLT_GameMode = kModeMenu;
    bb_zolt_Load();
    bb_zolt_LockKeys();
    bb_zolt_ZOLT_OptCred = 0;
    bb_zolt_ZOLT_MenuPos[kMenuPosList] = 1;
    bb_zolt_ZOLT_MenuPos[kMenuPosSpeedCursor] = 1;
    bb_zolt_ZOLT_MenuPos[kMenuPosPanelX] = bb_zolt_jscrw - kMenuPanelInset;
    bb_zolt_FlushGame(1, 1, 1);
    bb_zolt_DefaultCredits();
    bb_zolt_AddCredit(u"", u"", u"", u"", u"");
    for (int& flag : bb_zolt_Joy_Disable) flag = 0;
    const std::shared_ptr<c_HttpRequest> before = m_request;
    p_SendScores(0);
    // Bests kept while the server was out of reach follow its reply.
    if (m_request != before) bbUploadStartup(m_request);
    bb_zolt_ZOLT_ForceSend = 0;
}

void c_MyGame::p_OnResume() {
    bb_zolt_ZOLT_CanSend = 1;
}

void c_MyGame::p_OnUpdate() {
    bb_zolt_Sprtup = 0;
    bb_zolt_ResetDraw();
    bb_zolt_UpdateWorld();
    if (bb_zolt_ZOLT_Loader > 0) p_LoadScreen();
    if (bb_zolt_ZOLT_Loader == 0) {
        if (bb_zolt_ZOLT_GameMode != kModeMenu)
            bb_zolt_ZOLT_MenuPos[kMenuPosSlide] = kMenuSlideStart;
        if (bb_zolt_ZOLT_OptCred == 0) {
            RunModeScreen();
            if (bb_zolt_ZOLT_EndofGame > 0) bb_zolt_GameOver();
        }
        // Each overlay test reads the current value: one that closes itself
        // lets the next test see the change.
        if (bb_zolt_ZOLT_OptCred == 1) bb_zolt_Options();
        if (bb_zolt_ZOLT_OptCred == 2) bb_zolt_Credits();
        if (bb_zolt_ZOLT_OptCred == 3) bb_zolt_EnterName();
    }
    bb_zolt_Buffer();
    if (bb_zolt_ZOLT_ForceSend == 1) {
        bb_zolt_ZOLT_CanSend = 1;
        p_SendScores(0);
        bb_zolt_ZOLT_ForceSend = 0;
    }
    DeliverReplies();
    bbRecorderAfterUpdate();
    bbUploadStep();
}

// Finished web requests reach the game here: from the network, or from the
// tape when a recorded game is replayed.
void c_MyGame::DeliverReplies() {
    if (!bbTapeReplaying()) {
        bb_asyncevent_UpdateAsyncEvents();
        return;
    }
    String text;
    bool present;
    while (bbTapeNextReply(text, present)) p_OnReply(present ? &text : nullptr);
}

// The screen of the current mode. Once the game is over play keeps running
// and cannot be paused; before that it stops while the pause screen is up.
void c_MyGame::RunModeScreen() {
    switch (bb_zolt_ZOLT_GameMode) {
        case kModeMenu:
            p_MainMenu();
            break;
        case kModeRecord:
            p_GotoMenu();
            break;
        case kModePlaying:
            if (bb_zolt_ZOLT_EndofGame > 0) {
                bb_zolt_ZOLT_Paused = 0;
                p_Game();
            } else if (bb_zolt_ZOLT_Paused == 0) {
                p_Game();
            }
            bb_zolt_InGame();
            break;
        case kModeStart:
            p_GotoGame();
            break;
        default:
            break;
    }
}

void c_MyGame::p_OnRender() {
    bb_zolt_RenderWorld();
}

void c_MyGame::p_LoadScreen() {
    const int s = bb_zolt_ZOLT_Loader;
    LoadStepWork(s);
    if (s > kLastLoadStep) {
        bb_zolt_ZOLT_Loader = 0;
        bbZoltReleaseImageTexture(kImageLogoTiles);  // the tiled logo is not drawn again
    } else {
        bb_zolt_ZOLT_Loader = s + 1;
        bb_zolt_ZOLT_MenuPos[kMenuPosSlide] = kMenuSlideStart;
    }
    DrawLoadScreen(bb_zolt_ZOLT_Loader);
}

void c_MyGame::p_GotoGame() {
    bb_zolt_FlushGame(1, 1, 1);
    float* p = bb_zolt_plr;
    p[kPlrX] = kStartX;
    p[kPlrY] = static_cast<float>(bb_zolt_jscrh - kStartFloorRise);
    p[kPlrVX] = 0;
    p[kPlrVY] = 0;
    p[kPlrLivesShown] = kStartLives;
    p[kPlrLives] = kStartLives;
    p[kPlrTutorial] = 1;
    // Slow, Normal, Fast; any other type plays as Normal.
    static_assert(kGameTypeSlow == 1 && kGameTypeNormal == 2 && kGameTypeFast == wire::kGameTypes);
    const int t = bb_zolt_ZOLT_GameType;
    const bool known = t == kGameTypeSlow || t == kGameTypeFast;
    const wire::GameTypeStart& start = wire::kGameTypeStarts[(known ? t : kGameTypeNormal) - 1];
    p[kPlrSpeed] = start.speed;
    p[kPlrSpawnInterval] = start.interval;
    bb_zolt_PlayTune(u"Keeping", 1);
    bb_zolt_ZOLT_GameMode = kModePlaying;
}

void c_MyGame::p_GotoMenu() {
    const int t = bb_zolt_ZOLT_GameType;
    const int b = bbZoltScoreBlockStart(t);
    const float s = bb_zolt_plr[kPlrScore];
    const float k = bb_zolt_plr[kPlrCount];
    bb_zolt_ZOLT_GameMode = kModeMenu;
    bb_zolt_StopTune();
    bb_zolt_LockKeys();
    bb_zolt_ZOLT_LastPlay = t;

    // Only the menu's game types have a block; any other type is not recorded.
    static_assert(kBestCount + kRanks <= kZoltScoreBlock, "the lists fit in one block");
    const bool recorded = b >= 0;
    int rank = -1;
    for (int r = 0; recorded && r < kRanks; ++r) {
        if (s > static_cast<float>(bb_zolt_ZOLT_Score[b + kBest + r])) {
            rank = r;
            break;
        }
    }
    bb_zolt_ZOLT_LastRank = rank;
    if (rank >= 0) {
        ShiftIn(b + kBest, rank, static_cast<int>(std::trunc(s)));
        ShiftIn(b + kBestCount, rank, static_cast<int>(std::trunc(k)));
    }
    if (recorded) ShiftIn(b + kLast, 0, static_cast<int>(std::trunc(s)));

    bb_zolt_ZOLT_Set[kSetGamesPlayed] += 1;
    if (bbGameShouldSubmit(bb_zolt_ZOLT_Set[kSetGamesPlayed], rank)) {
        const std::shared_ptr<c_HttpRequest> before = m_request;
        p_SendScores(0);
        // Sent for this game: its replay follows once the reply is in.
        if (m_request != before) bbUploadExpect(m_request);
    }
    bb_zolt_Save();
}
