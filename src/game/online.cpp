// online.cpp: the online scores: submitting the best local scores to the
// score server and reading the top five of each game type from its reply.
//
// Owns bbQuorvaneScoreHost (the server's "host[:port]", a build setting that
// tests may point at a loopback server) and c_MyGame's submission,
// request, reply and board operations. One submission runs at a time:
// bb_zolt_ZOLT_CanSend is 0 from the send until the reply. Depends on the
// profile (name, user id, scrambling), the scoreboard's online arrays and
// the HTTP client.
#include <algorithm>
#include <vector>

#include "framework/framework.h"
#include "wire/scramble.h"  // the query tokens
#include "game/game.h"
#include "game/upload.h"
#include "host/tape.h"
#include "host/text.h"
#include "net/http.h"

#ifndef QUORVANE_SCORE_HOST
#define QUORVANE_SCORE_HOST "localhost:8512"
#endif

// Constants

namespace {

constexpr char16_t kUnnamedPlayer[] = u"Enter Name   ";  // never entered a name
constexpr char16_t kReplyStart[] = u"OnlineScores";
constexpr int kReplyStartLength = 12;
constexpr int kPiecesPerType = 22;  // reply pieces of one game type
constexpr int kFirstScorePiece = 3;
constexpr int kPiecesPerEntry = 4;
constexpr int kOnlineRanks = 5;
constexpr int kNumberDigitsRead = 63;  // a score is read from its first 63 characters
constexpr char16_t kPieceSeparator = u'{';

// Internal helpers

// The payload with every character the query cannot carry as its token.
String EncodeTokens(const String& text) {
    String out;
    out.reserve(text.size());
    for (char16_t unit : text) {
        const String token = bbQueryToken(unit);
        if (token.empty())
            out += unit;
        else
            out += token;
    }
    return out;
}

std::vector<String> SplitPieces(const String& text) {
    std::vector<String> pieces(1);
    for (char16_t unit : text) {
        if (unit == kPieceSeparator)
            pieces.emplace_back();
        else
            pieces.back() += unit;
    }
    return pieces;
}

// Game types whose best score fits the local table (the menu sets three).
int SubmittedTypes() {
    const int fitting = (kZoltScoreEntries - kZoltScoreBlock) / kZoltScoreBlock;
    return std::clamp(bb_zolt_ZOLT_Levels, 0, fitting);
}

}  // namespace

// Globals

String bbQuorvaneScoreHost = u"" QUORVANE_SCORE_HOST;

// Public operations

String bbFourDigits(int n) {
    return bb_zolt_Right(u"0000" + bbStringFromInt(n), 4);
}

void c_MyGame::p_SendScores(int mode) {
    if (bb_zolt_ZOLT_AllowName == 0 || bb_zolt_ZOLT_CanSend != 1) return;
    if (bb_zolt_MyName() == kUnnamedPlayer) return;
    bb_zolt_ZOLT_CanSend = 0;

    const String sep(1, kPieceSeparator);
    String payload = bb_zolt_MyUserID() + sep + bb_zolt_MyName() + sep +
                     bbFourDigits(bb_zolt_ZOLT_GameNum) + sep +
                     bbFourDigits(bb_zolt_ZOLT_GameVersion) + sep + bbFourDigits(mode) + sep;
    if (mode == 0) {
        for (int t = 1; t <= SubmittedTypes(); ++t) {
            const int block = kZoltScoreBlock * t;
            payload += bbStringFromInt(bb_zolt_ZOLT_Score[block]) + sep;
            payload += bbStringFromInt(bb_zolt_ZOLT_Score[block + 10]) + sep;
        }
    }
    payload += u"ZOLT" + sep;

    const String url = u"http://" + bbQuorvaneScoreHost + u"/Scores.php?Game=" +
                       bbFourDigits(bb_zolt_ZOLT_GameNum) + u"&Score=";
    p_GetURL(url, bb_zolt_Scramble(payload), 1);
}

void c_MyGame::p_GetURL(const String& url, const String& payload, int encode) {
    // A replayed game talks to nobody: its replies come from the tape.
    if (bbTapeReplaying()) return;
    const String query = encode == 1 ? EncodeTokens(payload) : payload;
    m_request = c_HttpRequest::m_new2(u"GET", url + query, this);
    m_request->p_Send();
}

void c_MyGame::p_OnHttpRequestComplete(c_HttpRequest* request) {
    const String* text = request ? &request->p_ResponseText() : nullptr;
    bbTapeReply(text);
    p_OnReply(text);
    bbUploadAnswered(request);
}

void c_MyGame::p_OnReply(const String* text) {
    bb_zolt_ZOLT_CanSend = 1;
    if (text == nullptr) return;
    if (text->compare(0, kReplyStartLength, kReplyStart) == 0) p_ManageOnline(*text);
}

void c_MyGame::p_ManageOnline(const String& text) {
    bb_zolt_ZOLT_CanSend = 1;
    bb_zolt_ZOLT_OnlineBoard = 1;
    const std::vector<String> pieces = SplitPieces(text);
    if (pieces[0] != kReplyStart) {
        bb_zolt_ZOLT_OnlineBoard = 0;
        return;
    }
    // A short reply reads its missing pieces as empty: score 0, no name.
    auto piece = [&pieces](size_t i) { return i < pieces.size() ? pieces[i] : String(); };
    for (int t = 1; t <= SubmittedTypes(); ++t) {
        for (int k = 0; k < kOnlineRanks; ++k) {
            const size_t i = kFirstScorePiece + kPiecesPerType * (t - 1) + kPiecesPerEntry * k;
            const int entry = kZoltScoreBlock * t + k;
            bb_zolt_ZOLT_OnScore[entry] = bbStringToInt(bb_zolt_Left(piece(i), kNumberDigitsRead));
            bb_zolt_ZOLT_OnName[entry] = piece(i - 1);
        }
    }
}
