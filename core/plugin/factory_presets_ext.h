/*
 * Tarvello5's own plug-in extension: the factory preset bank by row, for the VST3 adapter's
 * program list (VST3 hosts browse programs by index and name; CLAP has no such call).
 *
 * Query it with get_extension(plugin, TRVL_EXT_FACTORY_PRESETS). Every call is [main-thread].
 */
#ifndef TRVL_FACTORY_PRESETS_EXT_H
#define TRVL_FACTORY_PRESETS_EXT_H

#include "core/plugin/clap_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

static const char TRVL_EXT_FACTORY_PRESETS[] = "com.velmora.tarvello5.factory-presets/1";

typedef struct trvl_plugin_factory_presets {
    /* The number of factory presets (rows 0 .. count - 1). */
    uint32_t(CLAP_ABI* count)(const clap_plugin_t* plugin);
    /* Copies the row's name (UTF-8, truncated, terminated); false for a row out of range or
     * capacity 0. */
    bool(CLAP_ABI* get_name)(const clap_plugin_t* plugin, uint32_t row, char* buffer, uint32_t capacity);
    /* Loads the row as the editor's preset menu does: values and name replaced, the host asked
     * to rescan the values, the state marked dirty. False for a row out of range. */
    bool(CLAP_ABI* load)(const clap_plugin_t* plugin, uint32_t row);
} trvl_plugin_factory_presets_t;

#ifdef __cplusplus
}
#endif

#endif /* TRVL_FACTORY_PRESETS_EXT_H */
