// Main loop pacing against a clock the test advances itself.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "host/host.h"
#include "host/platform.h"

namespace {

// The fake world: a clock that moves only when the loop sleeps or renders.
struct FakeWorld {
    // The fake clock starts at 100 s and moves only when sleepMillis or swapBuffers runs, or when
    // a test adds to it directly, so every pass's timing is fully predictable.
    double now = 100.0;
    // Added to the clock on every swapBuffers call, so one pass costs this much time even when the
    // loop does not sleep.
    double renderCost = 0;  // seconds one render + swap takes
    bool focused = true;
    // Counts sleepMillis and waitEvents calls, so tests can tell whether the loop paced itself by
    // sleeping or blocked on events.
    int sleeps = 0;
    int waits = 0;
};
// The hooks below are lambdas without captures, so they reach this state as a namespace-scope
// variable; SetUp rebuilds it before every test.
FakeWorld g_world;

// Starts from the GLFW platform so that any hook left unreplaced, such as the monitor hooks, stays
// real; time, window state, events and joysticks are then faked.
HostPlatform FakePlatform() {
    HostPlatform p = bbGlfwHostPlatform();  // monitors and the rest as GLFW has them
    p.now = [] { return g_world.now; };
    // A sleep of 16 ms moves the clock by 0.016 s, so the loop's own sleeping is what lets fake
    // time pass when renderCost is 0.
    p.sleepMillis = [](int ms) {
        ++g_world.sleeps;
        g_world.now += ms / 1000.0;
    };
    p.shouldClose = [](GLFWwindow*) { return false; };
    p.swapBuffers = [](GLFWwindow*) { g_world.now += g_world.renderCost; };
    p.pollEvents = [] {};
    p.waitEvents = [] { ++g_world.waits; };
    p.focused = [](GLFWwindow*) { return g_world.focused; };
    p.joystickPresent = [](int) { return false; };
    // The comma expression sets the count to 0 and returns nullptr, so a joystick reports no axes
    // at all.
    p.joystickAxes = [](int, int* n) -> const float* { return *n = 0, nullptr; };
    p.joystickButtons = [](int, int* n) -> const unsigned char* { return *n = 0, nullptr; };
    return p;
}

// Counts each delegate hook; onUpdate lets a test act from inside an update, while the loop is
// still catching up.
class CountingDelegate : public BBGameDelegate {
  public:
    void StartGame() override { ++starts; }
    void UpdateGame() override {
        ++updates;
        if (onUpdate) onUpdate();
    }
    void RenderGame() override { ++renders; }
    void SuspendGame() override { ++suspends; }
    void ResumeGame() override { ++resumes; }
    int starts = 0, updates = 0, renders = 0, suspends = 0, resumes = 0;
    std::function<void()> onUpdate;
};

class LoopTest : public testing::Test {
  protected:
    // The world is reset before the fake platform is installed, and StartGame comes last because
    // the host ignores update and render calls before it starts.
    void SetUp() override {
        g_world = FakeWorld();
        bbSetHostPlatform(FakePlatform());
        host_.SetDelegate(&delegate_);
        host_.StartGame();
    }
    // Undoes bbSetHostPlatform, so the fake clock and hooks stay inside this fixture.
    void TearDown() override { bbResetHostPlatform(); }

    // Updates run by each of `passes` passes.
    std::vector<int> Passes(int passes) {
        // Each entry is the change in the update counter across one RunPass; RunPass is expected
        // to return true because shouldClose never reports a close.
        std::vector<int> perPass;
        for (int i = 0; i < passes; ++i) {
            const int before = delegate_.updates;
            EXPECT_TRUE(host_.RunPass());
            perPass.push_back(delegate_.updates - before);
        }
        return perPass;
    }

    BBGlfwGame host_;
    CountingDelegate delegate_;
};

TEST_F(LoopTest, SixtyRendersGiveOneUpdatePerPass) {
    host_.SetUpdateRate(60);
    const std::vector<int> perPass = Passes(120);
    // With free renders and a 60 Hz rate, the loop waits out each period itself, so every pass
    // runs exactly one update.
    for (int n : perPass) EXPECT_EQ(n, 1);
    EXPECT_EQ(delegate_.renders, 120);
    EXPECT_GT(g_world.sleeps, 100);  // the loop paces itself by sleeping
}

TEST_F(LoopTest, ThirtyRendersGiveTwoUpdatesPerPass) {
    host_.SetUpdateRate(60);
    g_world.renderCost = 1.0 / 30;
    const std::vector<int> perPass = Passes(60);
    // Each render costs 1/30 s, two 1/60 s periods, so every pass after the first has to run two
    // updates to keep up; the first pass is skipped because it sets the schedule.
    for (size_t i = 1; i < perPass.size(); ++i) EXPECT_EQ(perPass[i], 2) << "pass " << i;
}

TEST_F(LoopTest, StallRunsFourUpdatesThenDropsTheBacklog) {
    host_.SetUpdateRate(60);
    Passes(10);
    // One second is 60 missed periods, yet the next pass runs only 4 updates and the remaining
    // backlog is dropped.
    g_world.now += 1.0;  // the window was dragged for a second
    EXPECT_EQ(Passes(1), std::vector<int>{4});
    // A zero NextUpdate means no schedule is kept after the drop; the next pass sets a new one
    // from the current time.
    EXPECT_EQ(host_.NextUpdate(), 0);  // re-anchored at the next pass
    EXPECT_EQ(Passes(5), std::vector<int>(5, 1));
}

TEST_F(LoopTest, ChangingTheRateInsideAnUpdateEndsTheCatchUp) {
    host_.SetUpdateRate(60);
    Passes(3);
    g_world.now += 0.5;
    // 0.5 s leaves about 30 periods due, but changing the rate during the first update ends the
    // catch-up after that single update.
    delegate_.onUpdate = [&] { host_.SetUpdateRate(30); };
    EXPECT_EQ(Passes(1), std::vector<int>{1});
    delegate_.onUpdate = nullptr;
    // The time is taken just before the next pass, so the next update is expected exactly one new
    // 1/30 s period after it.
    const double anchor = g_world.now;
    Passes(1);
    EXPECT_DOUBLE_EQ(host_.NextUpdate(), anchor + 1.0 / 30);  // the new period applies
}

TEST_F(LoopTest, RateZeroRunsOneUpdatePerPassWithoutSleeping) {
    // A rate of 0 means no pacing: one update per pass and no calls to sleepMillis.
    host_.SetUpdateRate(0);
    EXPECT_EQ(Passes(50), std::vector<int>(50, 1));
    EXPECT_EQ(g_world.sleeps, 0);
}

TEST_F(LoopTest, LosingFocusSuspendsAndRegainingItResumesWithoutABurst) {
    host_.SetUpdateRate(60);
    Passes(5);
    g_world.focused = false;
    Passes(1);
    EXPECT_EQ(delegate_.suspends, 1);
    EXPECT_TRUE(host_.Suspended());
    g_world.now += 5.0;
    const int rendersBefore = delegate_.renders;
    // Five seconds pass while unfocused: every pass still renders but runs no updates, and blocks
    // in waitEvents once instead of sleeping.
    EXPECT_EQ(Passes(3), std::vector<int>(3, 0));
    EXPECT_EQ(delegate_.renders, rendersBefore + 3);  // renders go on, updates do not
    EXPECT_EQ(g_world.waits, 3);                      // the loop blocks on events

    g_world.focused = true;
    // Another five seconds pass before focus returns; after the resume, each pass runs one update,
    // so the suspended time is not caught up.
    g_world.now += 5.0;
    const std::vector<int> afterResume = Passes(4);
    EXPECT_EQ(delegate_.resumes, 1);
    for (int n : afterResume) EXPECT_EQ(n, 1);  // re-anchored: no catch-up burst
}

TEST_F(LoopTest, EventsBeforeTheStartAreDropped) {
    BBGlfwGame host;
    CountingDelegate delegate;
    host.SetDelegate(&delegate);
    // The host drops update and render calls made before StartGame.
    host.UpdateGame();
    host.RenderGame();
    EXPECT_EQ(delegate.updates + delegate.renders, 0);
    // A second StartGame does not reach the delegate again.
    host.StartGame();
    host.StartGame();
    EXPECT_EQ(delegate.starts, 1);
}

TEST_F(LoopTest, MillisecsTruncates) {
    // 1.9999 s is 1999.9 ms, and the fraction is cut off rather than rounded, giving 1999.
    g_world.now = 1.9999;
    EXPECT_EQ(host_.Millisecs(), 1999);
}

}  // namespace
