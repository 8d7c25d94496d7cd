// warm_protocol.h: the messages between the score server and a warm
// verifier, a long-lived confined process that has loaded the game's data
// once and forks one child per replay.
//
// The channel is a Unix seqpacket socket on the warm process's standard
// input; every message is one packet of fixed layout (both ends are built
// from this tree, on one machine).
//   server -> warm  WarmSetup, once, with the child's Landlock ruleset as an
//                   SCM_RIGHTS descriptor when the kernel has Landlock;
//   warm -> server  WarmReply{kWarmReady}, once the data is loaded, or
//                   {kWarmBroken} with why it cannot serve;
//   server -> warm  WarmJob, with three descriptors: the replay (a sealed
//                   anonymous file) and the write ends of the child's
//                   standard output and standard error. The warm process
//                   never reads the replay: it hands the three to a child
//                   that confines itself, then reads it;
//   warm -> server  WarmReply{kWarmEnded}: the child's wait status, or why
//                   it could not confine itself.
#pragma once

#include <linux/filter.h>  // sock_filter

#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr uint32_t kWarmMagic = 0x7177726d;  // "qwrm"
constexpr uint32_t kWarmMaxFilter = 256;     // instructions
constexpr uint32_t kWarmMaxSelfSlots = 8;    // instructions holding the child's PID
constexpr int kWarmJobDescriptors = 3;       // input, output, errors
constexpr uint32_t kWarmReportBytes = 160;   // the failed step, in words

struct WarmSetup {
    uint32_t magic = kWarmMagic;
    uint32_t cpuSeconds = 0;    // each child's CPU limit
    uint32_t hasRuleset = 0;    // 1: a Landlock ruleset descriptor comes with it
    uint32_t filterLength = 0;  // instructions used in filter
    uint32_t selfSlotCount = 0;
    uint32_t selfSlots[kWarmMaxSelfSlots] = {};
    sock_filter filter[kWarmMaxFilter] = {};
};

struct WarmJob {
    uint32_t magic = kWarmMagic;
};

enum WarmReplyKind : uint32_t { kWarmReady = 1, kWarmBroken = 2, kWarmEnded = 3 };

struct WarmReply {
    uint32_t magic = kWarmMagic;
    uint32_t kind = kWarmEnded;
    int32_t status = 0;       // kWarmEnded: the child's wait status
    int32_t reportErrno = 0;  // non-zero: the child could not confine itself
    int64_t cpuMicros = 0;    // kWarmEnded: the run's CPU, the child's and its fork's here
    char report[kWarmReportBytes] = {};  // the step that failed, or why not ready
};

// Whether a setup the warm process received can be applied: a filter of
// 1..kWarmMaxFilter instructions, every PID slot inside it, a CPU limit.
inline bool WarmSetupValid(const WarmSetup& setup) {
    if (setup.magic != kWarmMagic || setup.cpuSeconds == 0) return false;
    if (setup.filterLength == 0 || setup.filterLength > kWarmMaxFilter) return false;
    if (setup.selfSlotCount > kWarmMaxSelfSlots) return false;
    for (uint32_t i = 0; i < setup.selfSlotCount; ++i)
        if (setup.selfSlots[i] >= setup.filterLength) return false;
    return setup.hasRuleset <= 1;
}

// A reply packet of `size` bytes as the server reads it: exactly one reply
// of a known kind, its report cut to a terminated string. False: the warm
// process is not to be believed any further.
inline bool WarmReplyRead(const void* packet, size_t size, WarmReply& reply) {
    if (size != sizeof reply) return false;
    std::memcpy(&reply, packet, sizeof reply);
    reply.report[kWarmReportBytes - 1] = '\0';
    return reply.magic == kWarmMagic &&
           (reply.kind == kWarmReady || reply.kind == kWarmBroken || reply.kind == kWarmEnded) &&
           reply.cpuMicros >= 0;
}
