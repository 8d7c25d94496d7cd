// tape.h: the one boundary between the simulation and the world outside it.
//
// Everything the framework and the game read from the host, the devices and
// the network passes through here: the clock, the date, the device size, the
// input device's state at the start of each update, the replies of finished
// web requests, and the points where the host runs an update, a render or a
// resume. The tape has three modes:
//   Live    values come from the host and nothing is kept (the default);
//   Record  values come from the host and are appended to the tape;
//   Replay  values come from a tape, the host is never asked, and a read that
//           the tape does not hold at that point marks the replay diverged.
//
// Recording:  bbTapeStartRecording(); ...play...; bytes = bbTapeStopRecording();
// Replaying:  bbTapeStartReplay(bytes); while ((e = bbTapeNextStep()) != End) ...
//
// Tape bytes are a flat sequence of events, each a kind byte and its
// arguments as LEB128 varints (signed values zigzag coded, the clock as the
// difference from its previous value, the input state as the byte runs that
// differ from the previous update's). Failure: a tape that ends early, holds
// an unknown kind or an input state out of range stops the replay as
// diverged; nothing is read past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/text.h"

class c_InputDevice;

enum class TapeMode { Live, Record, Replay };

// Event kinds of the tape. Steps are what a replay driver runs; reads are
// values the simulation asks for inside a step.
enum class TapeEvent : uint8_t {
    End = 0,
    Update = 1,  // step: an update; carries the input state
    Render = 2,  // step: a render
    Resume = 3,  // step: the game resumed after a suspension
    Clock = 4,   // read: milliseconds
    Size = 5,    // read: device width and height
    Date = 6,    // read: seven date fields
    Reply = 7,   // read: the reply of a finished web request (or none)
};

TapeMode bbTapeMode();
inline bool bbTapeRecording() {
    return bbTapeMode() == TapeMode::Record;
}
inline bool bbTapeReplaying() {
    return bbTapeMode() == TapeMode::Replay;
}

// Recording. Start clears the tape; Stop appends End, returns the bytes and
// goes back to Live. Bytes() is the tape so far.
void bbTapeStartRecording();
std::vector<uint8_t> bbTapeStopRecording();
size_t bbTapeRecordedBytes();

// Replaying: the tape is copied; Stop goes back to Live.
void bbTapeStartReplay(std::span<const uint8_t> tape);
void bbTapeStopReplay();
// The next step of the tape (Update, Render, Resume or End). A read event
// found here means the simulation read less than it did when recorded: the
// replay is marked diverged and End is returned.
TapeEvent bbTapeNextStep();
// Whether the replay ran off its tape, and why (empty while it has not).
bool bbTapeDiverged();
const std::string& bbTapeDivergence();

// Updates begun since the tape started (recording or replaying).
uint32_t bbTapeUpdates();

// The boundary's reads. In Live and Record the host's value is given and
// returned (and kept when recording); in Replay it is ignored and the tape's
// value returned.
int bbTapeClock(int hostValue);
void bbTapeSize(int* width, int* height);
void bbTapeDate(int32_t* date, int count);

// An update, render or resume is starting: marked when recording, counted
// (updates) in both modes; a replay driver has already taken the step.
void bbTapeStep(TapeEvent step);
// The input state of the update under way: recorded from the device, or
// written over the device from the tape.
void bbTapeInput(c_InputDevice& device);

// A finished web request's reply as handed to the game (null: none).
void bbTapeReply(const String* text);
// Replay: the next reply of this update, if the tape holds one here. `present`
// tells whether the request had a reply at all.
bool bbTapeNextReply(String& text, bool& present);

// Limits of one tape.
constexpr size_t kTapeMaxBytes = 32u << 20;  // recording stops growing past this
constexpr size_t kTapeMaxReply = 1u << 20;   // UTF-16 units of one recorded reply
