// readStateChunk on arbitrary bytes: every value it accepts lies in its domain, and the
// result must write back and read again unchanged.
#include "core/presets/state_chunk.h"
#include "tests/fuzz/fuzz_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace trvl;
    PresetRecord record;
    std::string settings;
    if (!readStateChunk(data, size, record, settings)) return 0;
    TRVL_FUZZ_CHECK(fuzz::allInDomain(record));

    const std::vector<uint8_t> chunk = writeStateChunk(record, settings);
    PresetRecord again;
    std::string settingsAgain;
    TRVL_FUZZ_CHECK(readStateChunk(chunk.data(), chunk.size(), again, settingsAgain));
    TRVL_FUZZ_CHECK(fuzz::sameRecord(record, again));
    TRVL_FUZZ_CHECK(settings == settingsAgain);
    return 0;
}
