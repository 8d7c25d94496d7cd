// warm_verify.h: quorvane-replay warm, the verifier the score server keeps
// running: it starts the game on a headless stage once, then verifies each
// replay the server hands it in a child forked from that state (see
// warm/warm_child.h), answering as "verify - --json" does.
//
//   quorvane-replay warm [--data DIR]   (standard input: the server's channel)
#pragma once

// The subcommand's whole run; `argv` starts at "warm". Returns the exit status.
int bbReplayWarmMain(int argc, char** argv);
