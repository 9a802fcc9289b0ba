// The settings-text lookups on arbitrary text with an arbitrary key (the first byte gives
// the key's length). Numbers must read as glibc's strtod reads them in the C locale; a
// found object is a slice of the text, and a settings text built around it gives back the
// same object and numbers.
#include "core/presets/state_chunk.h"
#include "tests/fuzz/fuzz_check.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace trvl;
    if (size == 0) return 0;
    const size_t keyLength = data[0] % 16 < size - 1 ? data[0] % 16 : size - 1;
    const std::string_view key(reinterpret_cast<const char*>(data + 1), keyLength);
    const std::string_view text(reinterpret_cast<const char*>(data + 1 + keyLength), size - 1 - keyLength);

    const double number = findNumber(text, key, -1.0);
    const std::string pattern = "\"" + std::string(key) + "\":";
    const size_t at = text.find(pattern);
    if (at != std::string_view::npos) {
        const std::string rest(text.substr(at + pattern.size())); // strtod stops at a zero byte too
        const double reference = std::strtod(rest.c_str(), nullptr);
        TRVL_FUZZ_CHECK((std::isnan(number) && std::isnan(reference)) || number == reference);
    } else {
        TRVL_FUZZ_CHECK(number == -1.0);
    }
    for (std::string_view k : {key, std::string_view("bypass"), std::string_view("factory")})
        (void)findNumber(text, k, 0.0);

    const std::string object = findObject(text, key.empty() ? std::string_view("editor") : key);
    if (object.empty()) return 0;
    TRVL_FUZZ_CHECK(object.front() == '{' && object.back() == '}');
    TRVL_FUZZ_CHECK(text.find(object) != std::string_view::npos);

    const int32_t factory = static_cast<int32_t>(size) - 1000;
    const std::string settings = buildSettingsText(data[0] & 1 ? 1.0f : 0.0f, factory, object);
    TRVL_FUZZ_CHECK(findObject(settings, "editor") == object);
    TRVL_FUZZ_CHECK(findNumber(settings, "factory", 0.5) == factory);
    TRVL_FUZZ_CHECK(findNumber(settings, "bypass", 0.5) == (data[0] & 1 ? 1.0 : 0.0));
    return 0;
}
