// flow.h: the play flow: the pause overlay, the pause screen with its
// ball-and-paddle toy, and the end sequence that closes every game.
//
// During play (game mode 10) the application calls bb_zolt_InGame once per
// update after the game's play step; it toggles the pause with the back
// control or the corner icon and, while paused, runs bb_zolt_Pause_Menu (quit,
// resume, options). In every mode the application calls bb_zolt_GameOver
// once per update while bb_zolt_ZOLT_EndofGame is above 0: it slides the
// panels and the two words, stops the music, plays the sting, returns to the
// menu (mode 1) and finally clears the end state.
//
// The game ends play with bb_zolt_EndGame(reason); a second call while the
// end sequence runs changes nothing. bb_zolt_Goto switches the game mode.
//
// Failure: nothing here fails; missing images, effects or font draw or play
// nothing.
#pragma once

// Constants
constexpr int kZoltPausedFloats = 5200;  // entries of the pause-screen toy state

// Pause-screen toy: [0] paddle angle, [1], [2] ball position, [3], [4] ball
// velocity, [5] ball speed, [6] hit cooldown, [7] paddle spin, [8] hits of
// the rally, [9] best rally of this pause; hit k (1..899) keeps its ring
// angle, swirl factor and hue offset at [10 + 5k], [11 + 5k], [12 + 5k].
extern float bb_zolt_paused[kZoltPausedFloats];

// Gives the toy state its initial (all zero) value.
void bbInitZoltFlow();

void bb_zolt_InGame();
void bb_zolt_Pause_Menu();
void bb_zolt_GameOver();
void bb_zolt_EndGame(int reason);
void bb_zolt_Goto(int mode, int gameType);
