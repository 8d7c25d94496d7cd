// fingerprint.h: what a re-run game was, whoever played it.
//
// Every kFingerprintEvery updates the verifier hashes the game's trajectory:
// the world play moves and the random generator driving it, nothing that
// names the player or that play does not read (settings, score tables, the
// menu, pictures). Two replays of one game, one of them rewritten to another
// player and re-hashed, share every such hash; two games played apart share
// none. The score server keeps them to refuse a game already credited to
// someone else.
//
// Bounded: at most kFingerprintMax hashes (the first minutes of any game),
// so the verifier's answer stays small for the longest tape.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/contract.h"  // the hash interval and count, which the server checks too

using wire::kFingerprintEvery;
using wire::kFingerprintMax;

// The hash of the trajectory's globals as they are now.
uint64_t bbReplayIdentityFreeHash();
