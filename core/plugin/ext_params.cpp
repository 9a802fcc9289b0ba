// The parameter extension: the 137 table parameters plus the host bypass.
#include "core/params/c_number.h"
#include "core/params/param_table.h"
#include "core/params/param_text.h"
#include "core/plugin/plugin_calls.h"
#include "core/plugin/plugin_instance.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace trvl {
namespace {

// Indexes 0 through kTableParamCount - 1 are table rows, and index kTableParamCount is the bypass,
// hence the extra 1.
uint32_t CLAP_ABI paramCount(const clap_plugin_t*) { return kTableParamCount + 1; }

bool CLAP_ABI paramGetInfo(const clap_plugin_t*, uint32_t index, clap_param_info_t* info) {
    // The test uses > rather than >=, so index kTableParamCount itself passes and becomes the
    // bypass entry below.
    if (!info || index > static_cast<uint32_t>(kTableParamCount)) return false;
    // Zeroing first leaves every field that is not set below, such as the cookie, at zero.
    std::memset(info, 0, sizeof *info);
    if (index == static_cast<uint32_t>(kTableParamCount)) {
        info->id = kBypassParamId;
        info->flags = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_STEPPED;
        std::snprintf(info->name, sizeof info->name, "%s", "Bypass");
        std::snprintf(info->module, sizeof info->module, "%s", "Master");
        info->min_value = 0.0;
        info->max_value = 1.0;
        info->default_value = 0.0;
        return true;
    }
    const ParamInfo& p = paramTable().rows[index];
    info->id = static_cast<clap_id>(p.id);
    info->flags = static_cast<uint32_t>(CLAP_PARAM_IS_AUTOMATABLE) |
                  (p.stepped ? static_cast<uint32_t>(CLAP_PARAM_IS_STEPPED) : 0u);
    // snprintf cuts a table name that is longer than the fixed field and always terminates it.
    std::snprintf(info->name, sizeof info->name, "%s", p.name.c_str());
    std::snprintf(info->module, sizeof info->module, "%s", p.module.c_str());
    info->min_value = p.minimum;
    info->max_value = p.maximum;
    info->default_value = p.defaultValue;
    return true;
}

bool CLAP_ABI paramGetValue(const clap_plugin_t* plugin, clap_id id, double* out) {
    PluginInstance* self = PluginInstance::from(plugin);
    if (!self || !out) return false;
    // The bypass is an atomic read with relaxed ordering, because only its own value is needed and
    // not its order against other state.
    if (id == kBypassParamId) {
        *out = self->bypass.load(std::memory_order_relaxed);
        return true;
    }
    // An id missing from the table fails here instead of reading values out of range.
    if (!findParam(id)) return false;
    *out = self->values.get(static_cast<int>(id));
    return true;
}

bool CLAP_ABI paramValueToText(const clap_plugin_t* plugin, clap_id id, double value, char* out,
                               uint32_t size) {
    PluginInstance* self = PluginInstance::from(plugin);
    if (!self || !out || size == 0) return false;
    try {
        std::string text;
        if (id == kBypassParamId) {
            // Any value at or above 0.5 reads as On.
            text = value >= 0.5 ? "On" : "Off";
        } else if (const ParamInfo* info = findParam(id)) {
            // Against a copy, so a knob's text follows its slot's current type. The value is
            // limited as a stored one would be: the texts are made for the parameter's range,
            // and an infinite one has no text at all.
            std::array<float, kParamCount> copy;
            self->values.copyTo(copy.data());
            text =
                paramText(copy.data(), static_cast<int>(id), static_cast<float>(clampToRange(*info, value)));
        } else {
            return false;
        }
        // The text is cut to size - 1 bytes and always terminated; for example, size 3 turns "Off"
        // into "Of".
        const size_t n = std::min<size_t>(text.size(), size - 1);
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
        return true;
    } catch (...) {
        return false;
    }
}

bool CLAP_ABI paramTextToValue(const clap_plugin_t*, clap_id id, const char* text, double* out) {
    if (!text || !out) return false;
    // Read as strtod reads in the "C" locale: a host may have switched to a decimal comma.
    bool converted = false;
    const double number = parseCNumber(text, &converted);
    if (!converted) return false;
    if (id == kBypassParamId) {
        *out = number >= 0.5 ? 1.0 : 0.0;
        return true;
    }
    const ParamInfo* info = findParam(id);
    if (!info) return false;
    *out = clampToRange(*info, number);
    return true;
}

void CLAP_ABI paramFlush(const clap_plugin_t* plugin, const clap_input_events_t* in,
                         const clap_output_events_t* out) {
    PluginInstance* self = PluginInstance::from(plugin);
    if (!self) return;
    // If a size or get function is missing, the input events are skipped, but host events are
    // still drained below.
    if (in && in->size && in->get) {
        const uint32_t n = in->size(in);
        // Events are handled in the host's order, and each one gets the output queue it may answer
        // on.
        for (uint32_t i = 0; i < n; ++i) handleInputEvent(*self, in->get(in, i), out);
    }
    drainHostEvents(*self, out);
}

const clap_plugin_params_t kParams = {paramCount,       paramGetInfo,     paramGetValue,
                                      paramValueToText, paramTextToValue, paramFlush};

} // namespace

const clap_plugin_params_t* paramsExtension() { return &kParams; }

} // namespace trvl
