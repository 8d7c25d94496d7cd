// game.h: the application object of Quorvane, c_MyGame.
//
// c_MyGame is constructed once at start-up (m_new registers it as the one
// application). The host then calls p_OnCreate once, p_OnUpdate 60 times a
// second and p_OnRender once per frame. An update runs the loading screen
// while bb_zolt_ZOLT_Loader > 0 and afterwards the screen of
// bb_zolt_ZOLT_GameMode: 11 starts a game (p_GotoGame), 1 records the
// finished game and returns to the menu (p_GotoMenu).
//
// Depends on the framework (state, drawing, text, sound, controls, world,
// profile, scoreboards) and on keyword.h for the game number and keyword.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "framework/app.h"
#include "framework/world.h"  // the player block fields the framework reads
#include "host/text.h"
#include "net/http.h"

// Game types chosen in the menu.
constexpr int kGameTypeSlow = 1;
constexpr int kGameTypeNormal = 2;
constexpr int kGameTypeFast = 3;

// Modes of bb_zolt_ZOLT_GameMode.
constexpr int kModeMenu = 0;
constexpr int kModeRecord = 1;
constexpr int kModePlaying = 10;
constexpr int kModeStart = 11;

// The game's own images.
constexpr int kImageGfx = 1;         // "gfx": 20 x 20 sprites
constexpr int kImageMenu = 68;       // "menu": four 1024 x 1024 panels
constexpr int kImageLogo = 69;       // "logo"
constexpr int kImageLogoTiles = 95;  // "ZOLTLogo" cut into 32 x 32 tiles
constexpr int kImageFont = 99;       // "bandwidth"

// The game's own effects: the sounds of play.
constexpr int kSfxShot = 1, kSfxHit = 2, kSfxRight = 3, kSfxWrong = 4, kSfxJump = 5;

// Fields of player block 0 (bb_zolt_plr) during a game.
constexpr int kPlrX = 1, kPlrY = 2, kPlrVX = 3, kPlrVY = 4;
constexpr int kPlrGround = 7;                      // > 0 while standing on the floor
constexpr int kPlrFollowX = 11, kPlrFollowY = 12;  // the little follower
constexpr int kPlrScore = kZoltPlrScore;
constexpr int kPlrLivesShown = kZoltPlrLivesShown;  // dropped as rejected emails fall off
constexpr int kPlrCount = 52;                       // correct emails
constexpr int kPlrLives = 54;
constexpr int kPlrFloorPhase = 55;
constexpr int kPlrCountdown = 56;  // updates to the next email
constexpr int kPlrSpeed = 57;
constexpr int kPlrSpawnInterval = 66;  // updates between emails
constexpr int kPlrTutorial = 67;       // 1 and 2: the two labelled first emails
constexpr int kPlrBackdrop = 68;       // backdrop drift

// The player's jump: each update the height moves by kJumpFallScale times
// the vertical speed, which then grows by kJumpGravity, and by
// kJumpReleasedGravity more once the jump key is let go. The floor's top is
// kPlayFloorRise above the screen's bottom.
constexpr float kJumpSpeed = -20;
constexpr float kJumpFallScale = 0.6f;
constexpr float kJumpGravity = 0.35f;
constexpr float kJumpReleasedGravity = 0.85f;
constexpr int kPlayFloorRise = 64;

// Object slots of play (bb_zolt_obj): kObjFloats entries each, the first
// the object's kind (0 free, a letter's character code, or one below).
constexpr int kObjFloats = 10;
constexpr int kObjKind = 0, kObjX = 1, kObjY = 2;
constexpr int kObjShot = 501, kObjMail = 502, kObjSpam = 503;

// Subject tables of p_ReadEmail.
constexpr int kTableMail = 0;
constexpr int kTableSpam = 1;
constexpr int kSubjectCount = 51;  // texts per table, indexes 0..50

class c_MyGame : public c_App, public c_IOnHttpRequestComplete {
  public:
    c_MyGame* m_new();

    void p_OnCreate() override;
    void p_OnResume() override;
    void p_OnUpdate() override;
    void p_OnRender() override;

    void p_LoadScreen();
    void p_GotoGame();
    void p_GotoMenu();

    // Main menu (menu.cpp).
    void p_MainMenu();
    int p_TBut(float x, float y, std::u16string_view text, int highlighted, int height);
    void p_Menu_A_Plus();
    void p_Menu_A();
    int p_Menu_Basic(const String* items, int count);

    // One update of inbox play (play.cpp); returns 0.
    int p_Game();

    // Online scores (online.cpp).
    void p_SendScores(int mode);
    void p_GetURL(const String& url, const String& payload, int encode);
    void p_OnHttpRequestComplete(c_HttpRequest* request) override;
    // A finished request's reply text (null: the request had none).
    void p_OnReply(const String* text);
    void p_ManageOnline(const String& text);

    // The request most recently sent (null before the first).
    std::shared_ptr<c_HttpRequest> m_request;

    // The subject line of a newly read email: table 0 mail, 1 spam, any other
    // table "". Always draws one random index first.
    String p_ReadEmail(int table);

  private:
    void RunModeScreen();
    void DeliverReplies();
    // One email's part of the play update; `shots` are the slots that may hold
    // a shot, in slot order.
    void UpdateEmail(float* email, float speed, std::span<const int> shots);
};

// The subject texts, for tests and the letter release of play.
extern const char16_t* const kMailSubjects[kSubjectCount];
extern const char16_t* const kSpamSubjects[kSubjectCount];

// Bursts the text into falling letters (object slots) with the pen starting
// 32 units right of (x, y): a character without a free slot is dropped, a
// control character takes no slot, and one beyond the advance table (the
// pound sign) takes a slot without moving the pen.
void bbQuorvaneReleaseLetters(const String& text, float x, float y);

// A new game of `gameType` is chosen: the menu's last step before the game
// starts (the next update flushes the world and starts play). The replay
// verifier derives a recorded game's start through the same step.
void bbQuorvaneChooseGame(int gameType);

// The score server, "host" or "host:port"; the build setting
// QUORVANE_SCORE_HOST gives its value.
extern String bbQuorvaneScoreHost;

// The number as at least four digits: its last four after "0000" in front
// (512 gives "0512"), as the server's addresses carry the game number.
String bbFourDigits(int n);

// Whether the game just recorded is submitted online: the first of every five
// games played (gamesPlayed mod 5 is 1) or a new best (rank 0).
bool bbGameShouldSubmit(int gamesPlayed, int rank);
