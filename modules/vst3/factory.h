// The module's VST3 factory: one audio effect class, described from the core's CLAP descriptor
// and its "clap.plugin-factory-info-as-vst3" record.
#pragma once

#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/base/ipluginbase.h"

namespace trvl::vst3 {

// Built with the SDK's U::Implements helper, which supplies reference counting and queryInterface:
// IPluginFactory3 is implemented directly and IPluginFactory2 and IPluginFactory through it, so a
// host asking for any of the three gets this object.
class PluginFactory : public Steinberg::U::Implements<
                          Steinberg::U::Directly<Steinberg::IPluginFactory3>,
                          Steinberg::U::Indirectly<Steinberg::IPluginFactory2, Steinberg::IPluginFactory>> {
public:
    Steinberg::tresult PLUGIN_API getFactoryInfo(Steinberg::PFactoryInfo* info) override;
    // One when the core loaded with parameters, otherwise zero, so a core that fails to load shows
    // no effect class.
    Steinberg::int32 PLUGIN_API countClasses() override;
    Steinberg::tresult PLUGIN_API getClassInfo(Steinberg::int32 index, Steinberg::PClassInfo* info) override;
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::FIDString cid, Steinberg::FIDString iid,
                                                 void** obj) override;
    Steinberg::tresult PLUGIN_API getClassInfo2(Steinberg::int32 index,
                                                Steinberg::PClassInfo2* info) override;
    Steinberg::tresult PLUGIN_API getClassInfoUnicode(Steinberg::int32 index,
                                                      Steinberg::PClassInfoW* info) override;
    // Accepts any context and keeps nothing from it.
    Steinberg::tresult PLUGIN_API setHostContext(Steinberg::FUnknown* context) override;
};

// The VST3 sub-categories of the one class.
inline constexpr const char* kSubCategories = "Fx|Delay|Reverb|Distortion|Filter";

} // namespace trvl::vst3
