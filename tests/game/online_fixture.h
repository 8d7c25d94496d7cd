// online_fixture.h: a clean framework set up for online scores as the game's
// start-up sets it up: profile and boards reset, no sockets left from earlier
// tests, the game's number and scrambling keyword, and player names allowed.
#pragma once

#include "framework/fw_fixture.h"
#include "framework/profile.h"
#include "framework/scoreboard.h"
#include "wire/keyword.h"
#include "net/net.h"

class OnlineFixture : public FrameworkTest {
  protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        bbInitZoltProfile();
        bbInitZoltScoreboard();
        bbInitNet();
        bb_zolt_SetGameNumber(kQuorvaneGameNumber);
        bb_zolt_SetKeyword(kQuorvaneKeyword);
        bb_zolt_AllowName(1);
    }
};
