// replay_verdict.cpp: the strict reader of the verifier's JSON answer.
//
// A small recursive-descent reader over one flat object; every string and
// number it takes is bounded, and the whole answer is at most
// kMaxVerdictBytes. Depends on submission.h for the id and score limits.
#include "replays/replay_verdict.h"

#include <algorithm>
#include <set>

#include "scores/submission.h"

namespace scored {

namespace {

// Eighteen digits reach at most 999,999,999,999,999,999, below INT64_MAX, so value * 10 + digit in
// ReadInteger cannot overflow and negating it stays in range.
constexpr int kMaxIntegerDigits = 18;  // fits int64 with room

enum class Kind { kString, kInteger, kLiteral };

// A literal (true, false or null) keeps no content: no known key accepts one, because TakeString
// and TakeInteger refuse Kind::kLiteral.
struct Value {
    Kind kind = Kind::kLiteral;
    std::string text;     // a string's decoded bytes
    int64_t integer = 0;  // an integer's value
};

// A cursor over one text. Each Read method returns false with `why` set and leaves pos_ wherever
// it stopped, because any failure ends the whole read; pos_ never passes text_.size().
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Returns false so that callers can write `return Fail(why, ...)`.
    bool Fail(std::string& why, const char* reason) {
        why = reason;
        return false;
    }

    void SkipSpace() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                       text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }

    // Skips whitespace first, so callers never skip space before punctuation themselves.
    bool Take(char c) {
        SkipSpace();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    bool AtEnd() {
        SkipSpace();
        return pos_ == text_.size();
    }

    // With pos_ <= size the subtraction cannot wrap. Example: "00e9" gives 0xE9.
    bool ReadHex4(uint32_t& out) {
        if (text_.size() - pos_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_++];
            out <<= 4;
            if (c >= '0' && c <= '9')
                out |= c - '0';
            else if (c >= 'a' && c <= 'f')
                out |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                out |= c - 'A' + 10;
            else
                return false;
        }
        return true;
    }

    // Standard UTF-8 by code point range; for example 0xE9 becomes the two bytes C3 A9.
    static void AppendUtf8(std::string& out, uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // After `\u`: one code point, a surrogate pair taking two escapes.
    bool ReadUnicodeEscape(std::string& out) {
        uint32_t cp;
        if (!ReadHex4(cp)) return false;
        // A low surrogate with no high one before it is refused.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low;
            if (text_.substr(pos_, 2) != "\\u") return false;
            pos_ += 2;
            if (!ReadHex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(out, cp);
        return true;
    }

    bool ReadString(std::string& out, std::string& why) {
        if (!Take('"')) return Fail(why, "expected a string");
        out.clear();
        for (;;) {
            if (pos_ >= text_.size()) return Fail(why, "unterminated string");
            if (out.size() > kMaxVerdictString) return Fail(why, "string too long");
            const unsigned char c = static_cast<unsigned char>(text_[pos_++]);
            if (c == '"') return true;
            // Only raw bytes below 0x20 are refused; bytes of 0x80 and above are copied without
            // any UTF-8 check.
            if (c < 0x20) return Fail(why, "control character in a string");
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (pos_ >= text_.size()) return Fail(why, "unterminated escape");
            const char e = text_[pos_++];
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u':
                    if (!ReadUnicodeEscape(out)) return Fail(why, "bad \\u escape");
                    break;
                default:
                    return Fail(why, "unknown escape");
            }
        }
    }

    // Example: "-42" sets negative, reads two digits and yields -42. A lone "-" has no digits and
    // fails with "expected a value"; "007" fails with "leading zero"; "-0" gives 0.
    bool ReadInteger(int64_t& out, std::string& why) {
        const bool negative = pos_ < text_.size() && text_[pos_] == '-';
        if (negative) ++pos_;
        const size_t start = pos_;
        int64_t value = 0;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            // Tested before each digit is taken, so the 19th digit fails.
            if (pos_ - start >= kMaxIntegerDigits) return Fail(why, "number too long");
            value = value * 10 + (text_[pos_++] - '0');
        }
        const size_t digits = pos_ - start;
        if (digits == 0) return Fail(why, "expected a value");
        if (digits > 1 && text_[start] == '0') return Fail(why, "leading zero");
        // The digit loop stops at '.', 'e' or 'E'; without this check "1.5" would leave ".5"
        // behind and fail later with a vaguer reason.
        if (pos_ < text_.size() && (text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E'))
            return Fail(why, "not an integer");
        out = negative ? -value : value;
        return true;
    }

    // The value's first character picks the reader: a quote, a minus sign or digit, or one of the
    // three literals.
    bool ReadValue(Value& value, std::string& why) {
        SkipSpace();
        if (pos_ >= text_.size()) return Fail(why, "expected a value");
        const char c = text_[pos_];
        if (c == '"') {
            value.kind = Kind::kString;
            return ReadString(value.text, why);
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            value.kind = Kind::kInteger;
            return ReadInteger(value.integer, why);
        }
        // Matched as a prefix: "trueX" takes "true", and the X then fails at the next Take.
        for (const std::string_view literal : {"true", "false", "null"}) {
            if (text_.substr(pos_, literal.size()) == literal) {
                pos_ += literal.size();
                value.kind = Kind::kLiteral;
                return true;
            }
        }
        return Fail(why, "unexpected value");
    }

  private:
    std::string_view text_;
    size_t pos_ = 0;
};

bool TakeString(const Value& v, std::string& out, std::string& why) {
    if (v.kind != Kind::kString) {
        why = "expected a string value";
        return false;
    }
    out = v.text;
    return true;
}

bool TakeInteger(const Value& v, int64_t& out, std::string& why) {
    if (v.kind != Kind::kInteger) {
        why = "expected an integer value";
        return false;
    }
    out = v.integer;
    return true;
}

// Uppercase letters give -1, so "00AB" is not a hash.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;  // the verifier writes lowercase only
}

// `digits` lowercase hex digits at `text`'s start into `out`.
bool ReadHex(std::string_view text, size_t digits, uint64_t& out) {
    if (text.size() < digits) return false;
    out = 0;
    for (size_t i = 0; i < digits; ++i) {
        const int d = HexDigit(text[i]);
        if (d < 0) return false;
        out = (out << 4) | static_cast<uint64_t>(d);
    }
    return true;
}

constexpr size_t kSeedDigits = 8;
constexpr size_t kHashDigits = 16;

// "SSSSSSSS:" then hashes of 16 digits separated by ','; at most kFingerprintMax.
bool ReadFingerprint(std::string_view text, VerifierVerdict& out, std::string& why) {
    uint64_t seed = 0;
    // The size test comes before text[kSeedDigits] is read, so "0000002a" with no colon fails
    // here. "0000002a:" alone is read as seed 42 and an empty fingerprint.
    if (!ReadHex(text, kSeedDigits, seed) || text.size() == kSeedDigits ||
        text[kSeedDigits] != ':') {
        why = "fingerprint without a seed";
        return false;
    }
    text.remove_prefix(kSeedDigits + 1);
    out.seed = static_cast<uint32_t>(seed);
    out.fingerprint.clear();
    while (!text.empty()) {
        // Tested before each hash is read, so exactly kFingerprintMax hashes pass and one more
        // fails.
        if (out.fingerprint.size() == kFingerprintMax) {
            why = "fingerprint too long";
            return false;
        }
        uint64_t hash = 0;
        // The first hash needs no comma; each later one must follow a ','. A trailing "," has its
        // comma removed, and ReadHex then fails on the empty rest.
        const bool separated = out.fingerprint.empty() || text[0] == ',';
        if (!out.fingerprint.empty()) text.remove_prefix(1);
        if (!separated || !ReadHex(text, kHashDigits, hash)) {
            why = "malformed fingerprint";
            return false;
        }
        out.fingerprint.push_back(hash);
        text.remove_prefix(kHashDigits);
    }
    return true;
}

// The longest fingerprint is one string the reader takes.
static_assert(kSeedDigits + 1 + kFingerprintMax * (kHashDigits + 1) <= kMaxVerdictString);

// Exactly kUserIdLength ASCII digits, with leading zeros allowed.
bool IsUserId(const std::string& id) {
    if (id.size() != static_cast<size_t>(kUserIdLength)) return false;
    for (const char c : id)
        if (c < '0' || c > '9') return false;
    return true;
}

// Stores one known key's value; unknown keys are skipped.
bool Assign(const std::string& key, const Value& v, VerifierVerdict& out, std::string& why) {
    int64_t n = 0;
    if (key == "verdict") return TakeString(v, out.verdict, why);
    if (key == "user_id") return TakeString(v, out.userId, why);
    if (key == "name") return TakeString(v, out.name, why);
    if (key == "message") return TakeString(v, out.message, why);
    if (key == "fingerprint") {
        std::string text;
        return TakeString(v, text, why) && ReadFingerprint(text, out, why);
    }
    if (key == "score" || key == "game_type") {
        if (!TakeInteger(v, n, why)) return false;
        // Range-checked in 64 bits before narrowing, so 2147483648 is refused here rather than
        // wrapping.
        if (n < INT32_MIN || n > INT32_MAX) {
            why = "value out of range";
            return false;
        }
        (key == "score" ? out.score : out.gameType) = static_cast<int32_t>(n);
        return true;
    }
    // Neither value has a bound here; CheckReproduced refuses negative updates, and divergedAt is
    // taken as it comes.
    if (key == "updates") return TakeInteger(v, out.updates, why);
    if (key == "diverged_at") return TakeInteger(v, out.divergedAt, why);
    return true;
}

// Presence is tested through `seen` rather than through the fields, because a field left at its
// default (score 0, empty name) cannot be told apart from one that was sent. A key that was
// present but had the wrong type has already failed in Assign.
bool CheckReproduced(const VerifierVerdict& v, const std::set<std::string>& seen,
                     std::string& why) {
    for (const char* key : {"score", "game_type", "user_id", "name", "updates", "fingerprint"}) {
        if (!seen.count(key)) {
            why = std::string("reproduced without ") + key;
            return false;
        }
    }
    if (!IsUserId(v.userId))
        why = "user id is not 17 digits";
    else if (v.gameType < 1 || v.gameType > kGameTypes)
        why = "game type out of range";
    else if (v.score < 0 || v.score > kMaxScore)
        why = "score out of range";
    else if (v.updates < 0)
        why = "updates out of range";
    else if (v.fingerprint.size() != FingerprintLength(v.updates))
        why = "fingerprint does not cover the game";
    return why.empty();
}

}  // namespace

// Truncating division: 2 * kFingerprintEvery - 1 updates give one hash. The result is capped at
// kFingerprintMax, and zero or negative updates give none.
size_t FingerprintLength(int64_t updates) {
    if (updates <= 0) return 0;
    return static_cast<size_t>(std::min<int64_t>(updates / kFingerprintEvery, kFingerprintMax));
}

bool ReadVerifierVerdict(std::string_view text, VerifierVerdict& out, std::string& why) {
    // Reset first, so earlier contents never leak into this result; on failure `out` may still
    // hold the fields read before the error.
    out = VerifierVerdict{};
    why.clear();
    // Tested before any parsing, so reading costs at most kMaxVerdictBytes.
    if (text.size() > kMaxVerdictBytes) {
        why = "answer too long";
        return false;
    }
    Reader reader(text);
    if (!reader.Take('{')) return reader.Fail(why, "expected an object");
    std::set<std::string> seen;
    // "{}" skips the loop and then fails with "no verdict".
    if (!reader.Take('}')) {
        do {
            std::string key;
            if (!reader.ReadString(key, why)) return false;
            if (!reader.Take(':')) return reader.Fail(why, "expected ':'");
            Value value;
            if (!reader.ReadValue(value, why)) return false;
            // Tested after the value is read, so a syntax error in a repeated key's value is
            // reported first.
            if (seen.count(key)) return reader.Fail(why, "repeated key");
            // Tested before insert, so the (kMaxVerdictKeys + 1)th distinct key is refused;
            // unknown keys count too.
            if (seen.size() >= static_cast<size_t>(kMaxVerdictKeys))
                return reader.Fail(why, "too many keys");
            seen.insert(key);
            // Unknown keys pass through Assign without effect, but their values must still be well
            // formed.
            if (!Assign(key, value, out, why)) return false;
        } while (reader.Take(','));
        if (!reader.Take('}')) return reader.Fail(why, "expected ',' or '}'");
    }
    if (!reader.AtEnd()) return reader.Fail(why, "text after the object");
    if (!seen.count("verdict")) return reader.Fail(why, "no verdict");
    // Any verdict other than these three fails here, even when the rest of the object is well
    // formed. "diverged" and "refused" need no other key.
    if (out.verdict == "reproduced") return CheckReproduced(out, seen, why);
    if (out.verdict == "diverged" || out.verdict == "refused") return true;
    return reader.Fail(why, "unknown verdict");
}

}  // namespace scored
