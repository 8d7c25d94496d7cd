// verifier_check.h: the start-up proof that replays can be verified here.
//
// Before a server takes replays it re-runs one it carries (a golden replay
// of the game, built into the program) exactly as its workers will: the
// same verifier program, data folder, limits and sandbox. A verifier that
// cannot be started, cannot read the data as the run's user, or does not
// reproduce the game is found at once, not after the first upload.
//
//   const std::string why = CheckVerification(settings);
//   if (!why.empty()) { print why; refuse to start; }
#pragma once

#include <string>
#include <string_view>

#include "replays/verifier_pool.h"

namespace scored {

// The bytes of the replay the server carries.
std::string_view CarriedReplay();

// Empty when the carried replay is verified with `settings`; otherwise a
// message for the operator: what failed, and what to do about it.
std::string CheckVerification(const VerifierSettings& settings);

}  // namespace scored
