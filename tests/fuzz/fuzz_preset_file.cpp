// readPresetFile on arbitrary bytes: a result or an error, never both; values finite and in
// their domains; a program written back as .fxp reads the same values.
#include "core/presets/fxp.h"
#include "tests/fuzz/fuzz_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace trvl;
    std::string error;
    const std::vector<PresetRecord> presets = readPresetFile(data, size, &error);
    TRVL_FUZZ_CHECK(presets.empty() != error.empty());
    TRVL_FUZZ_CHECK(presets.size() <= kMaxPresetsPerFile);
    TRVL_FUZZ_CHECK(readPresetFile(data, size).size() == presets.size());
    for (const PresetRecord& p : presets) TRVL_FUZZ_CHECK(fuzz::allInDomain(p));
    if (presets.empty()) return 0;

    const std::vector<uint8_t> fxp = writeFxp(presets.front());
    TRVL_FUZZ_CHECK(fxp.size() == kFxpFileSize);
    const std::vector<PresetRecord> again = readPresetFile(fxp.data(), fxp.size());
    TRVL_FUZZ_CHECK(again.size() == 1);
    TRVL_FUZZ_CHECK(again.front().values == presets.front().values);
    return 0;
}
