// Loads the built Tarvello5.vst3 bundle as a VST3 host does (platform entry point, then
// GetPluginFactory) and drives one instance with real host-side objects of the SDK.
#pragma once

#include <string>
#include <vector>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "public.sdk/source/vst/hosting/eventlist.h"
#include "public.sdk/source/vst/hosting/parameterchanges.h"

namespace trvl::test {

// The bundle's binary beside the test executable.
std::string vst3BinaryPath();

class Vst3Module {
public:
    Vst3Module();
    ~Vst3Module();
    Steinberg::IPluginFactory* factory() const { return factory_; }
    void* symbol(const char* name) const;

private:
    void* handle_ = nullptr;
    Steinberg::IPluginFactory* factory_ = nullptr;
};

Vst3Module& vst3Module();

// A component handler that records what the plug-in tells the host.
struct RecordingHandler : Steinberg::Vst::IComponentHandler {
    struct Edit {
        char kind; // 'b' begin, 'p' perform, 'e' end
        Steinberg::Vst::ParamID id;
        double value;
    };
    std::vector<Edit> edits;
    std::vector<Steinberg::int32> restarts;

    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                              Steinberg::Vst::ParamValue v) override;
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override;
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
};

#ifndef _WIN32
// The host context's run loop (Linux): timers fire when the test ticks.
struct TestRunLoop : Steinberg::Linux::IRunLoop {
    std::vector<Steinberg::Linux::ITimerHandler*> timers;
    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler*,
                                                       Steinberg::Linux::FileDescriptor) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler*) override;
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval) override;
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
};
#endif

// One instance: component, processor, controller and unit info of the single object.
class Vst3Instance {
public:
    explicit Vst3Instance(bool start = true, double rate = 48000.0, Steinberg::int32 maxBlock = 512);
    ~Vst3Instance();
    Vst3Instance(const Vst3Instance&) = delete;
    Vst3Instance& operator=(const Vst3Instance&) = delete;

    bool start();
    void stop();
    // Lets the host's UI thread run: timers fire (Linux: the context's run loop; Windows: the
    // thread's messages, waiting for one timer round).
    void tick();
    // Processes frames of inLeft/inRight into outLeft/outRight (resized as needed).
    Steinberg::tresult process(Steinberg::int32 frames, Steinberg::Vst::ProcessContext* context = nullptr);

    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IUnitInfo* units = nullptr;
    RecordingHandler handler;
#ifndef _WIN32
    TestRunLoop runLoop;
#endif

    Steinberg::Vst::ParameterChanges inChanges{16};
    Steinberg::Vst::ParameterChanges outChanges{16};
    Steinberg::Vst::EventList events{64};
    std::vector<float> inLeft, inRight, outLeft, outRight;
    Steinberg::uint64 inSilence = 0;
    Steinberg::int32 channels = 2;
    double rate;
    Steinberg::int32 maxBlock;
};

// A host's UTF-16 text as UTF-8 (BMP characters; enough for the plug-in's texts).
std::string toUtf8(const Steinberg::char16* text);

// The normalised value the controller reports for a CLAP id.
double normalized(Vst3Instance& v, Steinberg::Vst::ParamID id);

} // namespace trvl::test
