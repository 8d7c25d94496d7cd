// submission.cpp: token decoding, unscrambling and the payload's layout checks.
//
// Owns no state. A Cursor walks the payload field by field; each step either
// takes its field or names what was wrong, and the first failure is the
// refusal. Depends on qv_wire for bbUnscrambleText.
#include "scores/submission.h"

namespace scored {

namespace {

// ---- constants ----

using wire::kGameKey;
using wire::kModeScores;
using wire::kScoreKey;
constexpr int kFourDigits = wire::kGameDigits;  // game number, version and mode fields
constexpr std::string_view kTrailer = wire::kPayloadTrailer;
constexpr char kSeparator = wire::kPieceSeparator;
constexpr char kFirstScrambled = 32;
constexpr char kLastScrambled = 123;

// ---- internal helpers ----

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool AllDigits(std::string_view text) {
    for (char c : text) {
        if (!IsDigit(c)) return false;
    }
    return !text.empty();
}

// Reads the payload left to right; a failed step leaves `refusal` set and
// every later step fails too, so only the first fault is reported.
class Cursor {
  public:
    explicit Cursor(std::string_view text) : text_(text) {}

    Refusal refusal() const { return refusal_; }

    // Exactly `length` characters, then the separator.
    std::string_view Fixed(size_t length, Refusal fault) {
        if (refusal_ != Refusal::kNone) return {};
        if (text_.size() - pos_ < length + 1 || text_[pos_ + length] != kSeparator) {
            refusal_ = fault;
            return {};
        }
        std::string_view field = text_.substr(pos_, length);
        pos_ += length + 1;
        return field;
    }

    // A fixed run of digits, then the separator.
    std::string_view FixedDigits(size_t length, Refusal fault) {
        std::string_view field = Fixed(length, fault);
        if (refusal_ == Refusal::kNone && !AllDigits(field)) refusal_ = fault;
        return field;
    }

    // A decimal number as the game writes it (no sign, no leading zero),
    // at most `limit`, then the separator.
    int32_t Number(int32_t limit, Refusal fault) {
        if (refusal_ != Refusal::kNone) return 0;
        size_t end = text_.find(kSeparator, pos_);
        if (end == std::string_view::npos) {
            refusal_ = fault;
            return 0;
        }
        std::string_view field = text_.substr(pos_, end - pos_);
        if (!AllDigits(field) || field.size() > kMaxNumberDigits ||
            (field.size() > 1 && field[0] == '0')) {
            refusal_ = fault;
            return 0;
        }
        int64_t value = 0;
        for (char c : field) value = value * 10 + (c - '0');
        if (value > limit) {
            refusal_ = fault;
            return 0;
        }
        pos_ = end + 1;
        return static_cast<int32_t>(value);
    }

    // The trailer, and nothing after it.
    void End(Refusal fault) {
        if (refusal_ != Refusal::kNone) return;
        if (text_.substr(pos_) != kTrailer) refusal_ = fault;
    }

    void Fail(Refusal fault) {
        if (refusal_ == Refusal::kNone) refusal_ = fault;
    }

  private:
    std::string_view text_;
    size_t pos_ = 0;
    Refusal refusal_ = Refusal::kNone;
};

int32_t FourDigitValue(std::string_view field) {
    int32_t value = 0;
    for (char c : field) value = value * 10 + (c - '0');
    return value;
}

// Per byte: whether the game writes that character as a token, never bare.
constexpr std::array<bool, 256> kTravelsAsToken = [] {
    std::array<bool, 256> table{};
    for (const QueryToken& t : kQueryTokens) table[static_cast<unsigned char>(t.character)] = true;
    return table;
}();

Verdict Refuse(Refusal reason) {
    Verdict verdict;
    verdict.refusal = reason;
    return verdict;
}

constexpr std::array<std::string_view, static_cast<size_t>(Refusal::kCount)> kRefusalTexts = {
    "",
    "no game",
    "wrong game",
    "no score",
    "payload too long",
    "bad token encoding",
    "bad user id",
    "bad name",
    "bad game number",
    "bad version",
    "bad mode",
    "unsupported mode",
    "bad score",
    "bad count",
    "score does not match count",
    "bad trailer",
    "no name",
    "store busy",
    "not stored",
    "copied from another player's game",
};

}  // namespace

// ---- public operations ----

std::string_view RefusalText(Refusal refusal) {
    const size_t index = static_cast<size_t>(refusal);
    return index < kRefusalTexts.size() ? kRefusalTexts[index] : "?";
}

char TokenCharacter(char letter) {
    return static_cast<char>(bbQueryTokenCharacter(letter));
}

std::optional<std::string> DecodeTokens(std::string_view encoded) {
    std::string out;
    out.reserve(encoded.size());
    size_t i = 0;
    while (i < encoded.size()) {
        if (encoded.size() - i >= kQueryTokenLength && encoded[i] == '*' && encoded[i + 1] == '!' &&
            encoded[i + 3] == '!' && encoded[i + 4] == '*') {
            if (char c = TokenCharacter(encoded[i + 2]); c != 0) {
                out.push_back(c);
                i += kQueryTokenLength;
                continue;
            }
        }
        const char c = encoded[i];
        // The space and every character with a token never travel bare.
        if (c <= kFirstScrambled || c > kLastScrambled) return std::nullopt;
        if (kTravelsAsToken[static_cast<unsigned char>(c)]) return std::nullopt;
        out.push_back(c);
        ++i;
    }
    return out;
}

Verdict ParsePayload(std::string_view payload) {
    if (payload.size() > kMaxPayloadLength) return Refuse(Refusal::kPayloadTooLong);
    Cursor cursor(payload);
    Verdict verdict;
    Submission& s = verdict.submission;
    s.userId = std::string(cursor.FixedDigits(kUserIdLength, Refusal::kBadUserId));
    std::string_view name = cursor.Fixed(kNameLength, Refusal::kBadName);
    const int32_t game = FourDigitValue(cursor.FixedDigits(kFourDigits, Refusal::kBadGameNumber));
    if (cursor.refusal() == Refusal::kNone && game != kExpectedGameNumber)
        cursor.Fail(Refusal::kWrongGame);
    s.version = FourDigitValue(cursor.FixedDigits(kFourDigits, Refusal::kBadVersion));
    const int32_t mode = FourDigitValue(cursor.FixedDigits(kFourDigits, Refusal::kBadMode));
    if (cursor.refusal() == Refusal::kNone && mode != kModeScores)
        cursor.Fail(Refusal::kUnsupportedMode);
    for (Best& best : s.bests) {
        best.score = cursor.Number(kMaxScore, Refusal::kBadScore);
        best.count = cursor.Number(kMaxCount, Refusal::kBadCount);
        if (cursor.refusal() == Refusal::kNone && best.score != best.count * kPointsPerEmail) {
            cursor.Fail(Refusal::kScoreDoesNotMatchCount);
        }
    }
    cursor.End(Refusal::kBadTrailer);
    if (cursor.refusal() != Refusal::kNone) return Refuse(cursor.refusal());
    if (name == kUnsetName) return Refuse(Refusal::kNoName);
    s.name = CleanName(name);
    return verdict;
}

Verdict DecodeSubmission(std::string_view query, const ScrambleTable& table) {
    if (query.substr(0, kGameKey.size()) != kGameKey) return Refuse(Refusal::kNoGame);
    query.remove_prefix(kGameKey.size());
    std::string_view game = query.substr(0, kFourDigits);
    if (!AllDigits(game) || game.size() != kFourDigits ||
        FourDigitValue(game) != kExpectedGameNumber) {
        return Refuse(Refusal::kWrongGame);
    }
    query.remove_prefix(kFourDigits);
    if (query.substr(0, kScoreKey.size()) != kScoreKey) return Refuse(Refusal::kNoScore);
    query.remove_prefix(kScoreKey.size());
    if (query.size() > kMaxEncodedLength) return Refuse(Refusal::kPayloadTooLong);

    std::optional<std::string> scrambled = DecodeTokens(query);
    if (!scrambled) return Refuse(Refusal::kBadTokenEncoding);
    if (scrambled->size() > kMaxPayloadLength) return Refuse(Refusal::kPayloadTooLong);

    const String text = bbUnscrambleText(table, String(scrambled->begin(), scrambled->end()));
    return ParsePayload(std::string(text.begin(), text.end()));
}

std::string CleanName(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == kSeparator || u < 32 || u > 126) c = ' ';
    }
    return out;
}

}  // namespace scored
