// grid_pages.h: what the 22 MB grid costs in memory, for the tests that keep
// it at nothing: the process's resident bytes, a way to give the grid's
// pages back as if nothing had ever written them, and the one way a test
// writes into the grid (saying so, as world.h asks of code outside it).
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>  // madvise(MADV_DONTNEED): untouched zero pages again
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "framework/world.h"

inline long ResidentBytes() {
    long total = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return -1;
    if (std::fscanf(statm, "%ld %ld", &total, &resident) != 2) resident = -1;
    std::fclose(statm);
    return resident * sysconf(_SC_PAGESIZE);
}

// The grid's whole pages read as zero again and hold no memory.
inline void ForgetGridPages() {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<uintptr_t>(bb_zolt_grid) + page - 1) & ~(page - 1);
    const auto end = reinterpret_cast<uintptr_t>(bb_zolt_grid + kZoltGridFloats) & ~(page - 1);
    ASSERT_EQ(madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED), 0);
}

inline void PokeGrid(int at, float value) {
    bbZoltNoteWrite(&bb_zolt_grid[at], sizeof(float));
    bb_zolt_grid[at] = value;
}
