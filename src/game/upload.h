// upload.h: sends the replay of a game whose score was submitted to the
// score server, which ranks a best only once it has re-run its game.
//
// The end of a game that submits (every fifth game or a new best) calls
// bbUploadExpect with the submission's request; the game's reply handler
// calls bbUploadAnswered for every finished request; each update ends with
// bbUploadStep, which posts the replay once the submission's reply has come
// and the recorder has finished that game's replay, while no submission is
// running. At most one upload runs at a time, the game never waits for one,
// and a failed upload is dropped. Nothing here touches the game's state, and
// a replayed game uploads nothing.
//
// Bests set offline: the start-up submission is announced with
// bbUploadStartup. Once the server has answered it with a board, the kept
// best replay of each game type that the server has not yet queued is
// uploaded, one after the other, the same way. A replay the server queued
// ("Replay queued") is remembered in the file kUploadedList beside the
// replays, so it is sent once.
#pragma once

#include <cstddef>
#include <memory>

#include "host/text.h"

class c_HttpRequest;

// The end-of-game submission `submission` was sent for the game just played.
void bbUploadExpect(const std::shared_ptr<c_HttpRequest>& submission);
// The start-up submission `submission` was sent.
void bbUploadStartup(const std::shared_ptr<c_HttpRequest>& submission);
// The file beside the replays naming the games the server has queued: one
// line each, the game's final checkpoint hash in 16 hex digits; the newest
// kUploadedKept are kept.
constexpr char kUploadedList[] = "uploaded";
constexpr size_t kUploadedKept = 256;
// A request of the game's ended (its reply, or none, has been handled).
void bbUploadAnswered(const c_HttpRequest* request);
// Posts the expected replay when it is ready and the way is free.
void bbUploadStep();
// Forgets any expected or running upload (tests, and a new process state).
void bbUploadReset();
// The upload under way, if any (tests).
const c_HttpRequest* bbUploadRunning();

// The upload's address for the game number and user id.
String bbUploadUrl(int gameNumber, const String& userId);
