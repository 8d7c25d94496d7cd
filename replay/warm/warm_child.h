// warm_child.h: the game side of a warm verifier: serve the server's channel
// (see warm_protocol.h), forking one confined child per job.
//
//   std::string error = LoadEverything();         // once, before any job
//   return bbWarmServe(error, [] { return RunOneJobFromStandardInput(); });
//
// Each child, before `job` runs: dies with the warm process, holds only the
// job's three streams as descriptors 0-2, takes the CPU limit the server
// set, enters a Landlock domain of its own (so it can signal neither the
// warm process nor another child) and installs the server's system-call
// filter with its own PID (no processes, no tracing, signals to itself
// only). A child that cannot do all of it says which step failed and never
// runs the job.
#pragma once

#include <functional>
#include <string>

// Serves jobs until the server closes the channel (then 0) or breaks the
// protocol (2). `loadError` not empty: tells the server why this process
// cannot serve, and returns 2.
int bbWarmServe(const std::string& loadError, const std::function<int()>& job);
