// Loading and saving preset files from the header and from dropped files. The dialogs and the
// file formats' use come with the preset-file work; until then the actions say so.
#include "editor/editor_ui.h"

namespace trvl {

void EditorUi::loadPresetAction() { setStatus("Loading preset files is not available yet", 3.0); }

void EditorUi::savePresetAction() { setStatus("Saving preset files is not available yet", 3.0); }

void EditorUi::loadPresetFile(const std::string&) {
    setStatus("Loading preset files is not available yet", 4.0);
}

} // namespace trvl
