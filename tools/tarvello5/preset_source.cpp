#include "tools/tarvello5/preset_source.h"

#include "tools/tarvello5/platform.h"

#include <cstdlib>

namespace trvl::tool {

PresetRequest parsePresetArgument(const std::string& text) {
    PresetRequest request;
    request.text = text;
    const bool digits =
        !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
    if (digits) {
        request.kind = PresetRequest::Kind::FactoryRow;
        request.row = std::strtol(text.c_str(), nullptr, 10);
    } else if (isRegularFile(text)) {
        request.kind = PresetRequest::Kind::File;
    } else {
        request.kind = PresetRequest::Kind::FactoryName;
    }
    return request;
}

// Factory rows and names need the factory bank's names from the plug-in, and files go
// through the state extension's load; each becomes one loader here when it is supported.
PresetLoader presetLoader(PresetRequest::Kind kind) {
    switch (kind) {
    case PresetRequest::Kind::FactoryRow:
    case PresetRequest::Kind::FactoryName:
    case PresetRequest::Kind::File:
        return nullptr;
    }
    return nullptr;
}

} // namespace trvl::tool
