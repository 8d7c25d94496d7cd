// name_entry.h: the name-entry screen, a row of 13 boxes spelt with
// character wheels, the cursor keys or the pointer.
//
// While bb_zolt_ZOLT_OptCred is 3 the game calls bb_zolt_EnterName once per
// update; the opener puts the cursor (menu state 47) on box 0. Up and down
// turn the wheel of the box under the cursor (at once, then after 30 updates,
// 15 more, and every 2 while held), left and right move the cursor with
// wrap-around, action 2 deletes, action 1 advances and copies the character
// into an empty box. Action 4, back, Enter or the finish button finish: the
// profile is saved and a score submission is asked for. There is no cancel.
//
// The name is edited in place in bb_zolt_ZOLT_Username (profile.h), one code
// per box: the character minus 32. Key locks (bb_zolt_kdis): 0 the press
// lock of the sideways, action and finish controls, 1 the wheel's repeat
// countdown, 2 its repeat delay.
#pragma once

// Constants
constexpr int kZoltNameBoxes = 13;  // boxes of the name row

// Gives the screen's globals their initial values (it keeps none of its own:
// the name, the cursor and the locks live in the profile, the menu state and
// the key locks).
void bbInitZoltNameEntry();

// Draws and runs the name-entry screen for one update.
void bb_zolt_EnterName();
