// credits.h: the credits screen and its list of credit entries.
//
// The game fills the list once at start-up: bb_zolt_DefaultCredits appends the
// framework's thirteen entries, bb_zolt_AddCredit any more (this game adds one
// empty entry, which the screen never shows). While bb_zolt_ZOLT_OptCred is 2
// the game calls bb_zolt_Credits once per update: the entries take turns with
// a zooming transition, a faint list shows the coming headings, and any
// action, back or pointer press leaves. The phase and the entry shown carry
// over to the next visit.
//
// An entry is five lines, the first also its heading. The store holds 1024
// lines: an entry that would not fit entirely is ignored. An empty list shows
// the fixed corner blocks only.
#pragma once

#include <cstdint>

#include "host/text.h"

// Constants
constexpr int kZoltCreditLines = 1024;    // lines of the credit store
constexpr int kZoltCreditEntryLines = 5;  // lines of one entry

extern String bb_zolt_ZOLT_Cred[kZoltCreditLines];
extern int32_t bb_zolt_ZOLT_Creds;      // lines in use, five per entry
extern int32_t bb_zolt_ZOLT_CredTickA;  // transition phase in degrees, -90 .. 270
extern int32_t bb_zolt_ZOLT_CredTickB;  // first line of the entry shown

// Gives the credit globals their initial values (an empty list, phase 0).
void bbInitZoltCredits();

// Appends one entry of five lines, top to bottom; ignored when the store is full.
void bb_zolt_AddCredit(const String& a, const String& b, const String& c, const String& d,
                       const String& e);
// Appends the framework's thirteen standard entries.
void bb_zolt_DefaultCredits();
// Draws and runs the credits screen for one update.
void bb_zolt_Credits();
