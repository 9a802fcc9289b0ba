/*
 * Keeps process-wide weak references to built font sets, so a set is found by exact scale while
 * any editor holds it, plus one strong reference to the set found or remembered last, which keeps
 * that set alive after its editors close. Lookups first drop expired entries.
 */
#include "editor/font_cache.h"

#include <algorithm>

namespace trvl {
namespace {

struct FontCache {
    std::vector<std::weak_ptr<SharedFontSet>> sets;
    std::shared_ptr<SharedFontSet> lastUsed;
    // Counts every set remembered, one per rasterization.
    long built = 0;
};
FontCache cache;

} // namespace

std::shared_ptr<SharedFontSet> findSharedFontSet(float scale) {
    std::erase_if(cache.sets, [](const std::weak_ptr<SharedFontSet>& w) { return w.expired(); });
    for (const std::weak_ptr<SharedFontSet>& w : cache.sets)
        if (std::shared_ptr<SharedFontSet> set = w.lock(); set && set->scale == scale) {
            // The previous kept set is released here, and it dies unless an editor still holds it.
            cache.lastUsed = set;
            return set;
        }
    return nullptr;
}

void rememberSharedFontSet(const std::shared_ptr<SharedFontSet>& set) {
    cache.sets.push_back(set);
    cache.lastUsed = set;
    ++cache.built;
}

long sharedFontSetsBuilt() { return cache.built; }

} // namespace trvl
