// options.h: the options screen, a scrolling list of setting rows, and the
// tiled background the overlay screens share.
//
// While bb_zolt_ZOLT_OptCred is 1 the game calls bb_zolt_Options once per
// update, after the framework tick: it draws the list and runs the keys, pads
// and pointer for one update. The opener sets the target list offset (menu
// state 47) to 128 first. Rows edit bb_zolt_ZOLT_Set in place and take effect
// at once (the music volume reaches the audio engine in the same update);
// leaving through the Back row or a back control saves the record.
//
// Screen state lives in the shared menu state: 46 scroll speed, 47 target
// list offset, 48 shown list offset, 49 selected row. Key locks (bb_zolt_kdis):
// 30 confirm, 31 left/right, 32 up/down, 33 and 34 pointer press (34 is -1
// while dragging, -2 while a slider is pressed), 38 back, 47 no automatic
// scroll to the selected row.
#pragma once

#include "host/text.h"

// Constants
constexpr int kZoltOptionRowStep = 116;  // list units between two row centres
constexpr int kZoltButtonSetting = 99;   // settings entry buttons write (stays 0)

// Records the slowly drifting tile background of the overlay screens (options,
// credits, name entry) and resets the draw style.
void bbZoltOverlayBackground();

// Draws and runs the whole options screen for one update.
void bb_zolt_Options();

// Draws and runs one row centred at list position y; returns 1 when the row
// was activated this update. low..high is 0..0 for buttons, 0..1 for toggles
// and 0..10 for sliders; labels picks the toggle texts (0 "Off"/"On", 2
// "Standard"/"Inverted").
int bb_zolt_Option(int y, int setting, int row, int icon, const String& label, int low, int high,
                   int labels);

// Puts the screen's entries of the shared menu state (scroll speed, shown
// offset, selected row) at their start values; the screen has no other globals.
void bbInitZoltOptions();
