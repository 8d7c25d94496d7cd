// menu_alloc_test.cpp: the main menu's labels are built without the heap
// once the menu has been shown: every allocation of this executable is
// counted, so it is a program of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "game/game_fixture.h"

namespace {
bool g_counting = false;
long g_allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
    if (g_counting) ++g_allocations;
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

namespace {

class MenuAllocationTest : public GameTest {
  protected:
    void SetUp() override {
        GameTest::SetUp();
        bb_zolt_AllowName(1);
        bb_zolt_ShowQuitButton(1);
        bb_zolt_ZOLT_Font = 99;  // lays the labels out, as with the font loaded
    }

    // Allocations made by `show`, after it has run once.
    template <typename Show>
    long AllocationsOnceShown(Show show) {
        show();
        g_allocations = 0;
        g_counting = true;
        for (int i = 0; i < 3; ++i) show();
        g_counting = false;
        return g_allocations;
    }
};

TEST_F(MenuAllocationTest, TheMainListsBuildTheirLabelsWithoutTheHeap) {
    const String name = u"Ada Lovelace";
    for (size_t i = 0; i < name.size(); ++i) bb_zolt_ZOLT_Username[i] = name[i] - 32;
    EXPECT_EQ(AllocationsOnceShown([&] { game.p_Menu_A_Plus(); }), 0) << "with the name item";
    EXPECT_EQ(AllocationsOnceShown([&] { game.p_Menu_A(); }), 0);
    bb_zolt_ZOLT_MenuPos[1] = 3;  // another item highlighted
    EXPECT_EQ(AllocationsOnceShown([&] { game.p_Menu_A_Plus(); }), 0);
}

}  // namespace
