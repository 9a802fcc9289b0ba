#include "core/effects/dsp_random.h"

#include <cstdint>

#ifdef _WIN32
#include <intrin.h>
#include <windows.h>
#endif

namespace trvl {

namespace {

constexpr uint32_t kSeed = 625341585u;

#ifdef _WIN32
// mingw compiles thread_local as emulated TLS, which allocates a thread's copy on its first
// access, that is inside the first block a new audio thread processes. The state lives in the
// module's native TLS block instead, which the loader gives every thread (also threads that
// existed before the module was loaded) with the seed already in place. This is the access
// sequence MSVC emits: the thread's TLS array at gs:0x58, this module's entry at _tls_index.
extern "C" ULONG _tls_index;
extern "C" const IMAGE_TLS_DIRECTORY64 _tls_used;

__attribute__((section(".tls$TRVL"), used)) uint32_t randomStateImage = kSeed;

inline uint32_t& randomState() {
    char** blocks = reinterpret_cast<char**>(__readgsqword(0x58));
    const auto offset = reinterpret_cast<uintptr_t>(&randomStateImage) - _tls_used.StartAddressOfRawData;
    return *reinterpret_cast<uint32_t*>(blocks[_tls_index] + offset);
}
#else
// Initial-exec: the state sits in the static TLS block every thread receives when it is
// created. The default model of a loaded module would allocate the thread's block on its
// first access, inside the first block a new audio thread processes.
__attribute__((tls_model("initial-exec"))) thread_local uint32_t randomStateSlot = kSeed;

inline uint32_t& randomState() { return randomStateSlot; }
#endif

} // namespace

float nextRandom() {
    uint32_t& state = randomState();
    state = state * 134775813u + 1u;
    return randomUnit(state);
}

uint32_t loadRandomState() { return randomState(); }

void storeRandomState(uint32_t state) { randomState() = state; }

} // namespace trvl
