// The recorded boundary: what a recording keeps comes back in the same order
// on replay, and a replay that is asked for anything else stops as diverged.
#include "host/tape.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/input.h"

namespace {

class TapeTest : public ::testing::Test {
  protected:
    void TearDown() override { bbTapeStopReplay(); }
};

// One update's worth of reads, as the host's delegate and the game make them.
struct Frame {
    int clock;
    int width, height;
    int key;  // held during this update (0: none)
    float mouseX;
};

std::vector<uint8_t> Record(const std::vector<Frame>& frames) {
    bbTapeStartRecording();
    c_InputDevice device;
    for (const Frame& f : frames) {
        bbTapeStep(TapeEvent::Render);
        bbTapeStep(TapeEvent::Update);
        int w = f.width, h = f.height;
        bbTapeSize(&w, &h);
        if (f.key) device.p_KeyEvent(1, f.key);
        device.p_MouseEvent(6, -1, f.mouseX, 5);
        bbTapeInput(device);
        device.p_EndUpdate();
        if (f.key) device.p_KeyEvent(2, f.key);
        EXPECT_EQ(bbTapeClock(f.clock), f.clock);
    }
    return bbTapeStopRecording();
}

TEST_F(TapeTest, ReplayGivesBackEveryRecordedReadInOrder) {
    const std::vector<Frame> frames = {
        {1000, 640, 480, 0, 1.5f}, {1016, 640, 480, 'X', 2.5f}, {1033, 800, 600, 0, 2.5f},
        {-5, 800, 600, 39, -7.0f}, {2000000000, 1, 1, 0, 0.0f}, {2000000016, 1, 1, 0, 0.0f},
    };
    const std::vector<uint8_t> tape = Record(frames);
    bbTapeStartReplay(tape);
    c_InputDevice device;
    for (const Frame& f : frames) {
        // Whatever the device held, the tape's state wins, also in an update
        // whose input is the same as the one before.
        device.keyDown[77] = true;
        device.keyHit[5] = 3;
        device.mouseX = 99;
        ASSERT_EQ(bbTapeNextStep(), TapeEvent::Render);
        ASSERT_EQ(bbTapeNextStep(), TapeEvent::Update);
        bbTapeStep(TapeEvent::Update);
        int w = -1, h = -1;
        bbTapeSize(&w, &h);
        EXPECT_EQ(w, f.width);
        EXPECT_EQ(h, f.height);
        bbTapeInput(device);
        EXPECT_FALSE(device.keyDown[77]);
        EXPECT_EQ(device.keyHit[5], 0);
        if (f.key) {
            EXPECT_TRUE(device.p_KeyDown(f.key));
            EXPECT_EQ(device.p_KeyHit(f.key), 1);
        }
        EXPECT_EQ(device.p_MouseX(), f.mouseX);
        EXPECT_EQ(bbTapeClock(12345), f.clock);
        device.p_EndUpdate();
    }
    EXPECT_EQ(bbTapeNextStep(), TapeEvent::End);
    EXPECT_FALSE(bbTapeDiverged()) << bbTapeDivergence();
    EXPECT_EQ(bbTapeUpdates(), frames.size());
}

TEST_F(TapeTest, RepliesAndDatesComeBackAndNoneIsInvented) {
    bbTapeStartRecording();
    bbTapeStep(TapeEvent::Update);
    int32_t date[7] = {2026, 12, 12, 19, 30, 5, 0};
    bbTapeDate(date, 7);
    const String reply = u"OnlineScores{a{b\u00e9";
    bbTapeReply(&reply);
    bbTapeReply(nullptr);
    bbTapeStep(TapeEvent::Resume);
    const std::vector<uint8_t> tape = bbTapeStopRecording();

    bbTapeStartReplay(tape);
    ASSERT_EQ(bbTapeNextStep(), TapeEvent::Update);
    int32_t back[7] = {};
    bbTapeDate(back, 7);
    EXPECT_EQ(std::vector<int32_t>(back, back + 7), std::vector<int32_t>(date, date + 7));
    String text;
    bool present = false;
    ASSERT_TRUE(bbTapeNextReply(text, present));
    EXPECT_TRUE(present);
    EXPECT_EQ(text, reply);
    ASSERT_TRUE(bbTapeNextReply(text, present));
    EXPECT_FALSE(present);
    EXPECT_FALSE(bbTapeNextReply(text, present));  // the next event is a step
    EXPECT_EQ(bbTapeNextStep(), TapeEvent::Resume);
    EXPECT_EQ(bbTapeNextStep(), TapeEvent::End);
    EXPECT_FALSE(bbTapeDiverged()) << bbTapeDivergence();
}

TEST_F(TapeTest, ReadingWhatTheTapeDoesNotHoldDiverges) {
    bbTapeStartRecording();
    bbTapeStep(TapeEvent::Update);
    bbTapeClock(50);
    bbTapeStep(TapeEvent::Update);
    const std::vector<uint8_t> tape = bbTapeStopRecording();

    struct Case {
        const char* name;
        void (*run)();
        const char* says;
    };
    const Case cases[] = {
        {"a size where a clock was",
         [] {
             int w, h;
             bbTapeSize(&w, &h);
         },
         "device size"},
        {"one clock read too many",
         [] {
             bbTapeClock(0);
             bbTapeClock(0);
         },
         "a clock reading"},
        {"a step where a clock was", [] { bbTapeNextStep(); }, "clock reading"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bbTapeStartReplay(tape);
        ASSERT_EQ(bbTapeNextStep(), TapeEvent::Update);
        bbTapeStep(TapeEvent::Update);
        c.run();
        EXPECT_TRUE(bbTapeDiverged());
        EXPECT_NE(bbTapeDivergence().find(c.says), std::string::npos) << bbTapeDivergence();
        EXPECT_EQ(bbTapeNextStep(), TapeEvent::End);  // nothing more runs
        EXPECT_EQ(bbTapeUpdates(), 1u);
    }
}

TEST_F(TapeTest, TruncatedOrForgedTapesStopAsDivergedWithoutReadingPastTheEnd) {
    const std::vector<uint8_t> tape = Record({{10, 640, 480, 'Z', 3}, {26, 640, 480, 0, 4}});
    // Every shorter tape: replaying it must stop cleanly at or before its end.
    for (size_t n = 0; n + 1 < tape.size(); ++n) {
        bbTapeStartReplay(std::span(tape.data(), n));
        c_InputDevice device;
        for (TapeEvent e; (e = bbTapeNextStep()) != TapeEvent::End;) {
            if (e != TapeEvent::Update) continue;
            bbTapeStep(e);
            int w, h;
            bbTapeSize(&w, &h);
            bbTapeInput(device);
            bbTapeClock(0);
        }
        EXPECT_TRUE(bbTapeDiverged()) << "length " << n;
    }
    // An input state with a key code no device can hold is refused.
    bbTapeStartRecording();
    bbTapeStep(TapeEvent::Update);
    c_InputDevice bad;
    bad.keyHitPut = 1;
    bad.keyHitQueue[0] = 4000;
    bbTapeInput(bad);
    const std::vector<uint8_t> forged = bbTapeStopRecording();
    bbTapeStartReplay(forged);
    ASSERT_EQ(bbTapeNextStep(), TapeEvent::Update);
    c_InputDevice device;
    bbTapeInput(device);
    EXPECT_TRUE(bbTapeDiverged());
    EXPECT_NE(bbTapeDivergence().find("out of range"), std::string::npos);
    EXPECT_LT(device.keyHitQueue[0], kKeyCount);
}

// A key or button is down or up: any other byte in a forged input state is
// refused, and the device never holds it.
TEST_F(TapeTest, FlagsOtherThanDownOrUpAreOutOfRange) {
    struct Case {
        const char* what;
        bool* (*flag)(c_InputDevice&);
    };
    const Case cases[] = {
        {"a key", [](c_InputDevice& d) { return &d.keyDown[77]; }},
        {"a joystick button", [](c_InputDevice& d) { return &d.joyStates[1].buttons[3]; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto record = [&](bool down) {
            bbTapeStartRecording();
            bbTapeStep(TapeEvent::Update);
            c_InputDevice held;
            bool* flag = c.flag(held);
            // Its neighbours down too: one run of three bytes either way.
            flag[-1] = flag[1] = true;
            *flag = down;
            bbTapeInput(held);
            return bbTapeStopRecording();
        };
        std::vector<uint8_t> tape = record(true);
        const std::vector<uint8_t> up = record(false);
        ASSERT_EQ(tape.size(), up.size());
        // The flag's byte: the one place where the two tapes differ.
        size_t at = 0;
        while (at < tape.size() && tape[at] == up[at]) ++at;
        ASSERT_LT(at, tape.size());
        ASSERT_EQ(tape[at], 1);
        for (const uint8_t forged : {uint8_t{1}, uint8_t{2}, uint8_t{255}}) {
            tape[at] = forged;
            bbTapeStartReplay(tape);
            ASSERT_EQ(bbTapeNextStep(), TapeEvent::Update);
            c_InputDevice device;
            bbTapeInput(device);
            EXPECT_EQ(bbTapeDiverged(), forged != 1) << int{forged};
            EXPECT_EQ(bbTapeDivergence().find("out of range") != std::string::npos, forged != 1);
            EXPECT_EQ(*c.flag(device), forged == 1) << int{forged};
            bbTapeStopReplay();
        }
    }
}

// Sizes and dates no window system or calendar gives are refused before the
// game computes with them (a virtual screen, a user id from the date).
TEST_F(TapeTest, DeviceSizesAndDatesOutOfRangeDiverge) {
    struct Case {
        const char* what;
        int w, h;
        int32_t year;
    };
    const Case cases[] = {
        {"a negative width", -5, 480, 2026},
        {"a side past any screen", 70000, 1, 2026},
        {"a year past the calendar", 640, 480, 12345},
        {"a negative year", 640, 480, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bbTapeStartRecording();
        bbTapeStep(TapeEvent::Update);
        int w = c.w, h = c.h;
        bbTapeSize(&w, &h);
        int32_t date[7] = {c.year, 12, 13, 10, 0, 0, 0};
        bbTapeDate(date, 7);
        const std::vector<uint8_t> tape = bbTapeStopRecording();

        bbTapeStartReplay(tape);
        ASSERT_EQ(bbTapeNextStep(), TapeEvent::Update);
        bbTapeStep(TapeEvent::Update);
        int rw = 0, rh = 0;
        bbTapeSize(&rw, &rh);
        int32_t back[7];
        bbTapeDate(back, 7);
        EXPECT_TRUE(bbTapeDiverged());
        EXPECT_NE(bbTapeDivergence().find("out of range"), std::string::npos) << bbTapeDivergence();
        EXPECT_TRUE(rw >= 0 && rw <= 65535 && rh >= 0 && rh <= 65535) << rw << "x" << rh;
        EXPECT_TRUE(back[0] >= 0 && back[0] <= 9999) << back[0];
        bbTapeStopReplay();
    }
}

TEST_F(TapeTest, LiveModeKeepsNothingAndChangesNoValue) {
    ASSERT_EQ(bbTapeMode(), TapeMode::Live);
    EXPECT_EQ(bbTapeClock(777), 777);
    int w = 3, h = 4;
    bbTapeSize(&w, &h);
    EXPECT_EQ(w, 3);
    bbTapeStep(TapeEvent::Update);
    EXPECT_EQ(bbTapeUpdates(), 0u);
    EXPECT_EQ(bbTapeRecordedBytes(), 0u);
}

}  // namespace
