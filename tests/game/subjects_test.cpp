// subjects_test.cpp: the email subject tables and p_ReadEmail's random draw.
#include <gtest/gtest.h>

#include "framework/fw_fixture.h"
#include "game/game.h"
#include "wire/longest_game.h"

namespace {

// Each test gets its own c_MyGame; tests whose result depends on the draw set bb_random_Seed
// themselves before reading, so the order in which tests run does not matter.
class SubjectsTest : public FrameworkTest {
  protected:
    c_MyGame game;
};

TEST_F(SubjectsTest, MailAndSpamNeverGiveAnEmptySubject) {
    // A fixed seed makes the 2000 reads repeat exactly, so a failure can be reproduced from the
    // read number printed with it.
    bb_random_Seed = 12345;
    for (int i = 0; i < 2000; ++i) {
        // Each pass reads once from mail and once from spam. The generator therefore moves two
        // steps per pass, and the spam read never sees the same draw as the mail read beside it.
        EXPECT_FALSE(game.p_ReadEmail(kTableMail).empty()) << "read " << i;
        EXPECT_FALSE(game.p_ReadEmail(kTableSpam).empty()) << "read " << i;
    }
    // The draw may never land on some entries, so every entry of both tables is also checked
    // directly.
    for (int i = 0; i < kSubjectCount; ++i) {
        EXPECT_FALSE(String(kMailSubjects[i]).empty()) << "mail " << i;
        EXPECT_FALSE(String(kSpamSubjects[i]).empty()) << "spam " << i;
    }
}

// The score server's longest game counts the letters one email can release.
TEST_F(SubjectsTest, EverySubjectFitsTheLettersTheLongestGameAllowsAnEmail) {
    // Both tables are walked with kSubjectCount, which assumes they hold the same number of
    // entries.
    for (const auto* table : {kMailSubjects, kSpamSubjects}) {
        for (int i = 0; i < kSubjectCount; ++i) {
            // size() counts UTF-16 units. Because the pound sign is a single unit (see
            // PoundSignIsOneUnit163), this limit amounts to one unit per visible character.
            EXPECT_LE(String(table[i]).size(), size_t{wire::kLongestReleasedText})
                << bbStringToUtf8(String(table[i]));
        }
    }
}

TEST_F(SubjectsTest, OtherTablesGiveEmptyTextButStillDrawOnce) {
    // None of these ids is a table, negative ids included. Each pass resets the seed so that every
    // id is measured from the same start.
    for (int table : {12, 13, -1, 2}) {
        bb_random_Seed = 777;
        // An id that is not a table still yields text, but that text is empty.
        EXPECT_EQ(game.p_ReadEmail(table), u"") << "table " << table;
        // Exactly one step has passed, which shows that the draw is taken before the table is
        // chosen and is not skipped for an unknown id.
        EXPECT_EQ(bb_random_Seed, SeedAfter(777, 1)) << "table " << table;
    }
}

TEST_F(SubjectsTest, EveryReadAdvancesTheGeneratorByOneStep) {
    for (int table : {kTableMail, kTableSpam}) {
        // The seed is reset for each table so that both are compared with the same expected value,
        // SeedAfter(99, 1).
        bb_random_Seed = 99;
        game.p_ReadEmail(table);
        EXPECT_EQ(bb_random_Seed, SeedAfter(99, 1)) << "table " << table;
    }
}

TEST_F(SubjectsTest, BothTablesUseTheSameIndexFromTheSameSeed) {
    // The seeds include the largest 32-bit value, so a wrap or sign slip in the draw would show
    // up.
    for (uint32_t seed : {1u, 42u, 0xdeadbeefu, 0xffffffffu, 31337u}) {
        bb_random_Seed = seed;
        // This repeats the draw that p_ReadEmail makes: one bb_zolt_Rand over 0..kSubjectCount-1
        // from the same seed. A different range or an extra draw inside p_ReadEmail would pick
        // another entry and fail the comparisons below.
        const int index = bb_zolt_Rand(0, kSubjectCount - 1);
        bb_random_Seed = seed;
        const String mail = game.p_ReadEmail(kTableMail);
        bb_random_Seed = seed;
        const String spam = game.p_ReadEmail(kTableSpam);
        EXPECT_EQ(mail, kMailSubjects[index]) << "seed " << seed;
        EXPECT_EQ(spam, kSpamSubjects[index]) << "seed " << seed;
    }
}

TEST_F(SubjectsTest, EveryIndexIsReachedIncludingTheLast) {
    bool seen[kSubjectCount] = {};
    bb_random_Seed = 5;
    // With 20000 reads every index should come up many times. An index that never appears, most of
    // all the last one, points to a range that stops one short.
    for (int i = 0; i < 20000; ++i) {
        const String mail = game.p_ReadEmail(kTableMail);
        // Every index whose text equals the read is marked, so a subject that occurs twice counts
        // as seen at both places.
        for (int n = 0; n < kSubjectCount; ++n)
            if (mail == kMailSubjects[n]) seen[n] = true;
    }
    for (int n = 0; n < kSubjectCount; ++n) EXPECT_TRUE(seen[n]) << "index " << n;
}

TEST_F(SubjectsTest, TextsAtKnownIndexesAreExact) {
    struct Case {
        const char16_t* const* table;
        int index;
        const char16_t* text;
    };
    // Spot checks against the exact text: the double spaces and the spelling are part of the
    // stored entries.
    const Case cases[] = {
        {kMailSubjects, 0, u"Someone Retweeted You"},
        {kMailSubjects, 7, u"Haha.  LOL"},
        {kMailSubjects, 38, u"(no subject)"},
        {kMailSubjects, 39, u"'sup?"},
        {kMailSubjects, 50, u"Which one should I buy?"},
        {kSpamSubjects, 0, u"Enjoy your free Sunbed"},
        {kSpamSubjects, 10, u"Congrats!  You Win a Voucher"},
        {kSpamSubjects, 41, u"(no subject)"},
        {kSpamSubjects, 45, u"FedEx Interational N7636"},
        {kSpamSubjects, 50, u"7428456"},
    };
    // Wrapping the raw char16_t pointer in String makes EXPECT_EQ compare the text, not two
    // pointers.
    for (const Case& c : cases) EXPECT_EQ(String(c.table[c.index]), c.text) << "index " << c.index;
}

TEST_F(SubjectsTest, PoundSignIsOneUnit163) {
    struct Case {
        int index;
        size_t at;
        const char16_t* rest;
    };
    // at is the position of the pound unit and rest is everything after it. For spam 15 the pound
    // is unit 13, followed by "100 Giftcard".
    const Case cases[] = {{15, 13, u"100 Giftcard"}, {32, 5, u"1,000 TESCO gift card"}};
    for (const Case& c : cases) {
        const String text = kSpamSubjects[c.index];
        // ASSERT, not EXPECT, so that text[c.at] is never read past the end of a shorter entry.
        ASSERT_GT(text.size(), c.at) << "spam " << c.index;
        EXPECT_EQ(static_cast<int>(text[c.at]), 163) << "spam " << c.index;
        // substr(at + 1) checks that nothing between the pound and the amount was inserted or
        // lost.
        EXPECT_EQ(text.substr(c.at + 1), c.rest) << "spam " << c.index;
    }
    // Every other unit of both tables is printable ASCII.
    for (const auto* table : {kMailSubjects, kSpamSubjects})
        for (int i = 0; i < kSubjectCount; ++i)
            for (char16_t u : String(table[i]))
                if (u != 163) {
                    // Any unit other than 163 must lie in 32..126.
                    EXPECT_TRUE(u >= 32 && u < 127) << "index " << i;
                }
}

}  // namespace
