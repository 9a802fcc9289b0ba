/*
 * Serves the VST3 factory queries from the cached CoreInfo: every method calls coreInfo, which
 * loads the core on first use, and one audio-effect class is reported only when that load produced
 * parameters. The three class-info variants fill the same fields from the descriptor and vendor
 * record, the unicode one converting name, vendor and versions to UTF-16. createInstance builds a
 * Vst3Plugin and hands out the requested interface of it.
 */
#include "modules/vst3/factory.h"

#include <cstring>
#include <string>

#include "modules/vst3/class_id.h"
#include "modules/vst3/component.h"
#include "modules/vst3/core_link.h"
#include "modules/vst3/text_utf.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"

using namespace Steinberg;

namespace trvl::vst3 {
namespace {

// The one fixed class id, written into every class-info record and compared against in
// createInstance.
FUID classId() { return FUID(kClassIdWords[0], kClassIdWords[1], kClassIdWords[2], kClassIdWords[3]); }

// strncpy leaves no terminator when the text fills the buffer, so the last byte is set to 0;
// longer texts are cut to N - 1 bytes.
template <size_t N> void copyAscii(char (&out)[N], const std::string& text) {
    std::strncpy(out, text.c_str(), N - 1);
    out[N - 1] = 0;
}

// Empty when the descriptor or its version string is absent.
std::string versionText(const CoreInfo& core) {
    return core.descriptor && core.descriptor->version ? core.descriptor->version : "";
}

} // namespace

tresult PLUGIN_API PluginFactory::getFactoryInfo(PFactoryInfo* info) {
    // Every field starts zeroed, so any text the core does not give stays empty.
    if (!info) return kInvalidArgument;
    const CoreInfo& core = coreInfo();
    *info = PFactoryInfo{};
    copyAscii(info->vendor, core.vendor);
    copyAscii(info->url, core.url);
    copyAscii(info->email, core.email);
    info->flags = PFactoryInfo::kUnicode;
    return kResultOk;
}

int32 PLUGIN_API PluginFactory::countClasses() { return coreInfo().ok ? 1 : 0; }

tresult PLUGIN_API PluginFactory::getClassInfo(int32 index, PClassInfo* info) {
    // ok is set only after load has found a descriptor with an id, so this check guards the
    // descriptor dereference below.
    if (!info || index != 0 || !coreInfo().ok) return kInvalidArgument;
    *info = PClassInfo{};
    classId().toTUID(info->cid);
    info->cardinality = PClassInfo::kManyInstances;
    copyAscii(info->category, kVstAudioEffectClass);
    copyAscii(info->name, coreInfo().descriptor->name ? coreInfo().descriptor->name : "");
    return kResultOk;
}

tresult PLUGIN_API PluginFactory::getClassInfo2(int32 index, PClassInfo2* info) {
    if (!info || index != 0 || !coreInfo().ok) return kInvalidArgument;
    const CoreInfo& core = coreInfo();
    *info = PClassInfo2{};
    classId().toTUID(info->cid);
    info->cardinality = PClassInfo::kManyInstances;
    copyAscii(info->category, kVstAudioEffectClass);
    copyAscii(info->name, core.descriptor->name ? core.descriptor->name : "");
    info->classFlags = Vst::kSimpleModeSupported;
    copyAscii(info->subCategories, kSubCategories);
    copyAscii(info->vendor, core.vendor);
    copyAscii(info->version, versionText(core));
    copyAscii(info->sdkVersion, kVstVersionString);
    return kResultOk;
}

tresult PLUGIN_API PluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
    if (!info || index != 0 || !coreInfo().ok) return kInvalidArgument;
    const CoreInfo& core = coreInfo();
    *info = PClassInfoW{};
    classId().toTUID(info->cid);
    info->cardinality = PClassInfo::kManyInstances;
    copyAscii(info->category, kVstAudioEffectClass);
    const std::string name = core.descriptor->name ? core.descriptor->name : "";
    // The field size is passed so the conversion is bounded by the fixed array.
    utf8ToUtf16(name.data(), name.size(), info->name, PClassInfo::kNameSize);
    info->classFlags = Vst::kSimpleModeSupported;
    copyAscii(info->subCategories, kSubCategories);
    utf8ToUtf16(core.vendor.data(), core.vendor.size(), info->vendor, PClassInfo2::kVendorSize);
    const std::string version = versionText(core);
    utf8ToUtf16(version.data(), version.size(), info->version, PClassInfo2::kVersionSize);
    const std::string sdk = kVstVersionString;
    utf8ToUtf16(sdk.data(), sdk.size(), info->sdkVersion, PClassInfo2::kVersionSize);
    return kResultOk;
}

tresult PLUGIN_API PluginFactory::createInstance(FIDString cid, FIDString iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    // A null output pointer returns before anything is written; for the other failures *obj has
    // already been cleared.
    if (!cid || !iid || !coreInfo().ok) return kInvalidArgument;
    // A wrong class id is reported as kNoInterface, apart from the bad-argument cases above.
    if (!FUnknownPrivate::iidEqual(cid, classId().toTUID())) return kNoInterface;
    Vst3Plugin* plugin = nullptr;
    try {
        plugin = new Vst3Plugin();
    } catch (...) {
        return kOutOfMemory;
    }
    // queryInterface adds the reference handed to the caller; dropping the creation reference then
    // leaves the caller as owner, or destroys the instance when the interface is not offered.
    const tresult result = plugin->queryInterface(iid, obj);
    plugin->release();
    // Any failed query is reported as kNoInterface whatever code queryInterface returned.
    return result == kResultOk ? kResultOk : kNoInterface;
}

// The host context is accepted and not kept.
tresult PLUGIN_API PluginFactory::setHostContext(FUnknown*) { return kResultOk; }

} // namespace trvl::vst3
