// fuzz_utf8.cpp: the text decoders on arbitrary bytes.
//
// Checks: bbDecodeUtf8 never yields more units than bytes; whatever it accepts
// encodes back to text it decodes to the same units; the input read as 16-bit
// units survives bbStringToUtf8 then bbDecodeUtf8 unchanged; bbDecodeText
// agrees with bbDecodeUtf8 on unmarked valid input and otherwise falls back to
// one unit per byte.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/text.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    String decoded;
    const bool valid = bbDecodeUtf8(data, size, decoded);
    if (valid) {
        Check(decoded.size() <= size);
        const std::string again = bbStringToUtf8(decoded);
        String twice;
        Check(bbDecodeUtf8(reinterpret_cast<const uint8_t*>(again.data()), again.size(), twice));
        Check(twice == decoded);
    }

    String units;
    for (size_t i = 0; i + 1 < size; i += 2)
        units.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    const std::string encoded = bbStringToUtf8(units);
    String back;
    Check(bbDecodeUtf8(reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size(), back));
    Check(back == units);

    const String text = bbDecodeText(data, size);
    const bool marked =
        size >= 2 && ((data[0] == 0xFE && data[1] == 0xFF) || (data[0] == 0xFF && data[1] == 0xFE));
    const bool bom = size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF;
    if (marked) {
        Check(text.size() == (size - 2) / 2);
    } else if (!bom) {
        if (valid) {
            Check(text == decoded);
        } else {
            Check(text.size() == size);
            for (size_t i = 0; i < size; ++i) Check(text[i] == data[i]);
        }
    }
    Check(bbStringFromUtf8(std::string_view(reinterpret_cast<const char*>(data), size)) ==
          (valid ? decoded : bbStringFromBytes({reinterpret_cast<const char*>(data), size})));
    return 0;
}
