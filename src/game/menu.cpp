// menu.cpp: the main menu, the screen of game mode 0.
//
// Two pages: the main list ("Start Game", the player's name, "Options",
// "Credits", "Quit") and the speed list ("Slow", "Normal", "Fast"), whose
// choice starts a game. Around them: three sliding picture panels, two
// coloured triangles, the title, an icon, the local scoreboard and the
// tagline. Owns no globals: its state is entries of bb_zolt_ZOLT_MenuPos, and
// entry 0 of bb_zolt_kdis is the lock that makes each press act once.
// Depends on the framework's drawing, text, sound, controls, profile and
// scoreboard, and on the application layer to end the program.
#include <algorithm>
#include <string_view>

#include "framework/framework.h"
#include "game/game.h"
#include "host/app.h"

// Constants

namespace {

// Entries of bb_zolt_ZOLT_MenuPos.
constexpr int kPage = 0;           // 1 main list, 2 speed list
constexpr int kMainCursor = 1;     // 0-based item of the main list
constexpr int kSpeedCursor = 2;    // 0-based item of the speed list
constexpr int kSlide = 5;          // page slide offset, 0..jscrw
constexpr int kSlideIn = 10;       // background panels' slide-in counter
constexpr int kSpeedItems = 12;    // items of the speed list
constexpr int kOverlayStart = 47;  // start value for the next overlay
constexpr int kPageMain = 1;
constexpr int kPageSpeed = 2;

constexpr int kLock = 0;  // entry of bb_zolt_kdis shared by the menu's controls

// Frames of the icons.
constexpr int kMenuIcon = 10;
constexpr int kBackIcon = 11;
constexpr int kSlideInEnd = 140;  // the top panel is in place at this count
constexpr int kSlideInStep = 4;
constexpr int kPanelStep = 8;    // panel offset per count still to go
constexpr int kSlideStep = 32;   // page slide per update
constexpr float kListX = 0.25f;  // lists start at a quarter of the width

// The tagline: a short sentence and three spaces, ending at the bottom-right.
constexpr char16_t kTagline[] = u"Keep your inbox clear of spam.   ";
static_assert(sizeof(kTagline) / sizeof(char16_t) - 1 == 33);

const String kSpeedNames[] = {u"Slow", u"Normal", u"Fast"};

enum class MenuAction { Start, Name, Options, Credits, Quit };

struct MenuItem {
    std::u16string_view label;
    MenuAction action;
};

// Internal helpers

float Control(int slot) {
    return bb_zolt_PlayKey(slot, kZoltAnyDevice);
}

bool Locked() {
    return bb_zolt_kdis[kLock] != 0;
}

void Sfx(int effect) {
    bb_zolt_PlaySFX(effect, kZoltRandomPitch, 1, 0);
}

void Act(MenuAction action) {
    bb_zolt_LockKeys();
    Sfx(kZoltSfxChoose);
    switch (action) {
        case MenuAction::Start:
            bb_zolt_ZOLT_MenuPos[kPage] = kPageSpeed;
            break;
        case MenuAction::Name:
            bb_zolt_ZOLT_OptCred = 3;
            bb_zolt_ZOLT_MenuPos[kOverlayStart] = 0;
            break;
        case MenuAction::Options:
            bb_zolt_ZOLT_OptCred = 1;
            bb_zolt_ZOLT_MenuPos[kOverlayStart] = 128;
            break;
        case MenuAction::Credits:
            bb_zolt_ZOLT_OptCred = 2;
            break;
        case MenuAction::Quit:
            bb_app_EndApp();
            break;
    }
}

constexpr int kMaxItems = 5;

// The main list: buttons `spacing` apart from y0; a pointer press on another
// item only highlights it, up and down stop at the ends, action 1 chooses.
void RunMainList(c_MyGame& game, const MenuItem* items, int count, int y0, int spacing) {
    int& cursor = bb_zolt_ZOLT_MenuPos[kMainCursor];
    const float x = static_cast<float>(bb_zolt_jscrw) * kListX;
    int hit[kMaxItems] = {};
    for (int i = 0; i < count; ++i)
        hit[i] = game.p_TBut(x, static_cast<float>(y0 + spacing * i), items[i].label,
                             cursor == i ? 1 : 0, spacing);
    const int last = count - 1;

    for (int i = 0; i <= last; ++i) {
        if (hit[i] && cursor != i && !Locked()) {
            cursor = i;
            bb_zolt_LockKeys();
            Sfx(kZoltSfxMove);
            hit[i] = 0;
        }
    }
    if (Control(kZoltSlotUp) != 0 && cursor > 0 && !Locked()) {
        cursor -= 1;
        bb_zolt_LockKeys();
        Sfx(kZoltSfxMove);
    }
    if (Control(kZoltSlotDown) != 0 && cursor < last && !Locked()) {
        cursor += 1;
        bb_zolt_LockKeys();
        Sfx(kZoltSfxMove);
    }
    if (Control(kZoltSlotAction1) != 0 && cursor >= 0 && cursor <= last) hit[cursor] = 1;
    if (bb_zolt_mdAll == 0 && Control(kZoltSlotUp) == 0 && Control(kZoltSlotDown) == 0 &&
        Control(kZoltSlotAction1) == 0 && Control(kZoltSlotAction2) == 0)
        bb_zolt_kdis[kLock] = 0;

    for (int i = 0; i <= last; ++i) {
        if (hit[i] && !Locked()) Act(items[i].action);
    }
}

void DrawPanels(int b) {
    const float cx = static_cast<float>(bb_zolt_jscrw / 2);
    const float cy = static_cast<float>(bb_zolt_jscrh / 2);
    bb_zolt_ResetDraw();
    bb_zolt_SetSize(0.85f);
    bb_zolt_DrawImg(kImageMenu, cx, cy - kPanelStep * std::max(0, kSlideInEnd - b), 0);
    bb_zolt_DrawImg(kImageMenu, cx - kPanelStep * std::max(0, 120 - b), cy, 2);
    bb_zolt_DrawImg(kImageMenu, cx, cy + kPanelStep * std::max(0, 100 - b), 1);
}

// The olive and brown triangles split the screen along its diagonal; a
// growing slide pushes them out to the sides.
void DrawTriangles(float l) {
    const float w = static_cast<float>(bb_zolt_jscrw);
    const float h = static_cast<float>(bb_zolt_jscrh);
    bb_zolt_ResetDraw();
    bb_zolt_SetCol(100, 100, 0, 0.75f);
    bb_zolt_Triangle(l - 124, -128, w + l + 132, h + 128, l - 124, h + 128);
    bb_zolt_SetCol(100, 50, 0);
    bb_zolt_Triangle(-128 - l, -128, w + 132 - l, -128, w + 132 - l, h + 128);
}

void DrawTitle(int d) {
    const float cx = static_cast<float>(bb_zolt_jscrw / 2);
    bb_zolt_ResetDraw();
    if (bb_zolt_ZOLT_Orientation == 0) {
        bb_zolt_SetSize(0.4f);
        bb_zolt_DrawImg(kImageLogo, cx, static_cast<float>(kPanelStep * (16 - d)), 0);
    } else if (bb_zolt_ZOLT_Orientation == 1) {
        bb_zolt_SetSize(0.35f);
        bb_zolt_DrawImg(kImageLogo, cx, static_cast<float>(kPanelStep * (20 - d)), 0);
    }
}

}  // namespace

// Public operations

void bbQuorvaneChooseGame(int gameType) {
    bb_zolt_ZOLT_GameType = gameType;
    bb_zolt_ZOLT_GameMode = kModeStart;
    bb_zolt_GuessControlMethod();
}

void c_MyGame::p_MainMenu() {
    int* pos = bb_zolt_ZOLT_MenuPos;
    bb_zolt_SetCLSCol(80, 140, 80, 1);
    const int b = pos[kSlideIn];
    if (b < kSlideInEnd) pos[kSlideIn] = std::min(b + kSlideInStep, kSlideInEnd);
    const int d = std::max(0, 100 - b);
    DrawPanels(b);

    bb_zolt_ResetDraw();
    if (pos[kPage] == kPageSpeed) {
        const int choice = p_Menu_Basic(kSpeedNames, 3);
        if (choice >= 0) bbQuorvaneChooseGame(choice);
    }

    const float l = static_cast<float>(-2 * pos[kSlide]);
    DrawTriangles(l);

    bb_zolt_ResetDraw();
    if (pos[kPage] == kPageMain) {
        if (bb_zolt_ZOLT_AllowName == 0) p_Menu_A();
        if (bb_zolt_ZOLT_AllowName == 1) p_Menu_A_Plus();
        pos[kSlide] -= kSlideStep;
    }
    pos[kSlide] = std::clamp(pos[kSlide], 0, bb_zolt_jscrw);

    DrawTitle(d);
    bb_zolt_SetSize(1);
    bb_zolt_DrawImg(kZoltImageIcons, static_cast<float>(bb_zolt_jscrw - 64), 48, kMenuIcon);
    bb_zolt_Draw_Scoreboard(static_cast<float>(3 * bb_zolt_jscrw + 64) + l,
                            static_cast<float>(bb_zolt_jscrh - 190));

    bb_zolt_ResetDraw();
    bb_zolt_SetSize(0.4f);
    if (bb_zolt_ZOLT_Font != 0)
        bb_zolt_Text(static_cast<float>(bb_zolt_jscrw - 4), static_cast<float>(bb_zolt_jscrh - 4),
                     kTagline, 2, 2);
}

int c_MyGame::p_TBut(float x, float y, std::u16string_view text, int highlighted, int height) {
    static String shown;  // kept between calls: its storage is reused
    shown.assign(highlighted == 1 ? u"> " : u"").append(text);
    const int end = bb_zolt_ZOLT_Font != 0 ? bb_zolt_Text(x, y, shown, 0, 1) : 0;
    const int h = height - 8;
    return bb_zolt_MouseIn(x, y - static_cast<float>(h / 2), static_cast<float>(end) - x,
                           static_cast<float>(h));
}

void c_MyGame::p_Menu_A_Plus() {
    bb_zolt_ResetDraw();
    bb_zolt_SetSize(0.75f);
    const bool quit = bb_zolt_HasQuit == 1;
    const int y0 = bb_zolt_jscrh - (quit ? 200 : 160);
    // Kept between updates so that building the label reuses their storage.
    static String name;
    static String nameLabel;
    bbZoltMyNameInto(name);
    nameLabel.assign(u"Name - ").append(name);
    const MenuItem items[] = {
        {u"Start Game", MenuAction::Start}, {nameLabel, MenuAction::Name},
        {u"Options", MenuAction::Options},  {u"Credits", MenuAction::Credits},
        {u"Quit", MenuAction::Quit},
    };
    RunMainList(*this, items, quit ? 5 : 4, y0, 40);
}

void c_MyGame::p_Menu_A() {
    bb_zolt_ResetDraw();
    const bool quit = bb_zolt_HasQuit == 1;
    const int y0 = bb_zolt_jscrh - (quit ? 192 : 144);
    const MenuItem items[] = {
        {u"Start Game", MenuAction::Start},
        {u"Options", MenuAction::Options},
        {u"Credits", MenuAction::Credits},
        {u"Quit", MenuAction::Quit},
    };
    RunMainList(*this, items, quit ? 4 : 3, y0, 48);
}

int c_MyGame::p_Menu_Basic(const String* items, int count) {
    int* pos = bb_zolt_ZOLT_MenuPos;
    int& cursor = pos[kSpeedCursor];
    bb_zolt_ZOLT_Levels = count;
    pos[kSlide] += kSlideStep;
    bb_zolt_ResetDraw();
    pos[kSpeedItems] = count;
    int result = -1;

    const float x = static_cast<float>(bb_zolt_jscrw) * kListX;
    for (int i = 1; i <= count; ++i) {
        const float y = static_cast<float>(bb_zolt_jscrh - 48 * count + 48 * (i - 1));
        const bool under = cursor == i - 1;
        const int hit = p_TBut(x, y, items[i - 1], under ? 1 : 0, 48);
        if (under) {
            if ((Control(kZoltSlotAction1) != 0 || hit) && !Locked()) {
                result = i;
                Sfx(kZoltSfxChoose);
                bb_zolt_LockKeys();
            }
        } else if (hit && !Locked()) {
            cursor = i - 1;
            Sfx(kZoltSfxMove);
            bb_zolt_LockKeys();
        }
    }
    if (Control(kZoltSlotUp) != 0 && !Locked()) {
        cursor -= 1;
        bb_zolt_LockKeys();
        Sfx(kZoltSfxMove);
    }
    if (Control(kZoltSlotDown) != 0 && !Locked()) {
        cursor += 1;
        bb_zolt_LockKeys();
        Sfx(kZoltSfxMove);
    }
    if (cursor < 0) cursor = count - 1;
    if (cursor >= count) cursor = 0;

    bb_zolt_ResetDraw();
    bb_zolt_Alpha(0.75f);
    bb_zolt_DrawImg(kZoltImageIcons, 64, 64, kBackIcon);
    const float w = bb_zolt_ZOLT_ImgW[kZoltImageIcons];
    const bool backPressed = bb_zolt_MouseIn_Centered(64, 64, w * bb_zolt_ZOLT_DrawStyle[4],
                                                      w * bb_zolt_ZOLT_DrawStyle[5]) != 0 ||
                             Control(kZoltSlotAction2) != 0 || Control(kZoltSlotAction3) != 0 ||
                             Control(kZoltSlotBack) != 0;
    if (backPressed && !Locked()) {
        bb_zolt_LockKeys();
        pos[kPage] = kPageMain;
        Sfx(kZoltSfxChoose);
    }
    if (bb_zolt_mdAll == 0 && Control(kZoltSlotUp) == 0 && Control(kZoltSlotDown) == 0 &&
        Control(kZoltSlotAction1) == 0 && Control(kZoltSlotAction2) == 0 &&
        Control(kZoltSlotAction3) == 0 && Control(kZoltSlotBack) == 0)
        bb_zolt_kdis[kLock] = 0;
    return result;
}
