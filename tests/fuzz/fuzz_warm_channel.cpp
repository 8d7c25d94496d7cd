// fuzz_warm_channel.cpp: the warm verifier's channel from both ends: any
// bytes as a reply the server reads (the warm process is confined but not
// believed), and as a setup the warm process applies. Whatever is accepted
// must be safe to use as the readers use it.
#include <sys/wait.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "warm_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WarmReply reply;
    if (WarmReplyRead(data, size, reply)) {
        // The server's uses: a terminated report, a wait status, a CPU time.
        volatile size_t length = std::strlen(reply.report);
        volatile bool exited = WIFEXITED(reply.status) || WIFSIGNALED(reply.status);
        (void)length;
        (void)exited;
    }
    if (size >= sizeof(WarmSetup)) {
        static WarmSetup setup;
        std::memcpy(&setup, data, sizeof setup);
        if (WarmSetupValid(setup)) {
            // A child's use: its PID into each slot, the filter's length.
            for (uint32_t i = 0; i < setup.selfSlotCount; ++i)
                setup.filter[setup.selfSlots[i]].k = 1;
            volatile unsigned short length = static_cast<unsigned short>(setup.filterLength);
            (void)length;
        }
    }
    return 0;
}
