// Tarvello5 as one VST3 object: processor and edit controller in one, presenting the CLAP core
// (created through clap_entry) to a VST3 host. Host calls on the UI thread become CLAP main-thread
// calls; process() becomes one CLAP process call per host block.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

#include "core/plugin/clap_abi.h"
#include "core/plugin/factory_presets_ext.h"
#include "modules/vst3/clap_events.h"
#include "modules/vst3/core_link.h"
#include "modules/vst3/ui_ticks.h"
#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstunits.h"

namespace trvl::vst3 {

// Only pointers to the view are held here (view_, viewAttached, viewRemoved), so a forward
// declaration is enough and the view's header stays out of this one.
class PlugView;

// The VST3-only parameter that selects a factory preset (the program list's program change).
inline constexpr Steinberg::Vst::ParamID kProgramParamId = 5001;
// Id of the program list that offers the factory presets to the host; kProgramParamId changes the
// selected program within this list.
inline constexpr Steinberg::Vst::ProgramListID kFactoryProgramListId = 1;

// The Directly list gives queryInterface the five interfaces this one object answers for, and
// Indirectly adds IPluginBase, which those interfaces inherit. Reference counting comes from
// U::Implements. Because the same object is both component and controller, controller calls can
// read processing state directly without a connection between two objects.
class Vst3Plugin : public Steinberg::U::Implements<
                       Steinberg::U::Directly<Steinberg::Vst::IComponent, Steinberg::Vst::IAudioProcessor,
                                              Steinberg::Vst::IEditController, Steinberg::Vst::IUnitInfo,
                                              Steinberg::Vst::IProcessContextRequirements>,
                       Steinberg::U::Indirectly<Steinberg::IPluginBase>> {
public:
    Vst3Plugin();
    ~Vst3Plugin() override;

    // IPluginBase
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;

    // IComponent
    Steinberg::tresult PLUGIN_API getControllerClassId(Steinberg::TUID classId) override;
    Steinberg::tresult PLUGIN_API setIoMode(Steinberg::Vst::IoMode mode) override;
    Steinberg::int32 PLUGIN_API getBusCount(Steinberg::Vst::MediaType type,
                                            Steinberg::Vst::BusDirection dir) override;
    Steinberg::tresult PLUGIN_API getBusInfo(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                             Steinberg::int32 index, Steinberg::Vst::BusInfo& bus) override;
    Steinberg::tresult PLUGIN_API getRoutingInfo(Steinberg::Vst::RoutingInfo& inInfo,
                                                 Steinberg::Vst::RoutingInfo& outInfo) override;
    Steinberg::tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type,
                                              Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                              Steinberg::TBool state) override;
    // The audio-thread vectors below are sized here, so the set-up values they depend on must
    // already be in place when the host activates the plugin.
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override;

    // IAudioProcessor
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) override;
    Steinberg::tresult PLUGIN_API getBusArrangement(Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                                    Steinberg::Vst::SpeakerArrangement& arr) override;
    Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
    Steinberg::uint32 PLUGIN_API getLatencySamples() override;
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
    Steinberg::uint32 PLUGIN_API getTailSamples() override;

    // IProcessContextRequirements
    Steinberg::uint32 PLUGIN_API getProcessContextRequirements() override;

    // IEditController
    Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;
    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32 paramIndex,
                                                   Steinberg::Vst::ParameterInfo& info) override;
    Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID id,
                                                        Steinberg::Vst::ParamValue valueNormalized,
                                                        Steinberg::Vst::String128 string) override;
    Steinberg::tresult PLUGIN_API getParamValueByString(Steinberg::Vst::ParamID id,
                                                        Steinberg::Vst::TChar* string,
                                                        Steinberg::Vst::ParamValue& valueNormalized) override;
    Steinberg::Vst::ParamValue PLUGIN_API
    normalizedParamToPlain(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::Vst::ParamValue PLUGIN_API
    plainParamToNormalized(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue plainValue) override;
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id,
                                                     Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult PLUGIN_API setComponentHandler(Steinberg::Vst::IComponentHandler* handler) override;
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;

    // IUnitInfo
    Steinberg::int32 PLUGIN_API getUnitCount() override;
    Steinberg::tresult PLUGIN_API getUnitInfo(Steinberg::int32 unitIndex,
                                              Steinberg::Vst::UnitInfo& info) override;
    Steinberg::int32 PLUGIN_API getProgramListCount() override;
    Steinberg::tresult PLUGIN_API getProgramListInfo(Steinberg::int32 listIndex,
                                                     Steinberg::Vst::ProgramListInfo& info) override;
    Steinberg::tresult PLUGIN_API getProgramName(Steinberg::Vst::ProgramListID listId,
                                                 Steinberg::int32 programIndex,
                                                 Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API getProgramInfo(Steinberg::Vst::ProgramListID listId,
                                                 Steinberg::int32 programIndex,
                                                 Steinberg::Vst::CString attributeId,
                                                 Steinberg::Vst::String128 attributeValue) override;
    Steinberg::tresult PLUGIN_API hasProgramPitchNames(Steinberg::Vst::ProgramListID listId,
                                                       Steinberg::int32 programIndex) override;
    Steinberg::tresult PLUGIN_API getProgramPitchName(Steinberg::Vst::ProgramListID listId,
                                                      Steinberg::int32 programIndex,
                                                      Steinberg::int16 midiPitch,
                                                      Steinberg::Vst::String128 name) override;
    Steinberg::Vst::UnitID PLUGIN_API getSelectedUnit() override;
    Steinberg::tresult PLUGIN_API selectUnit(Steinberg::Vst::UnitID unitId) override;
    Steinberg::tresult PLUGIN_API getUnitByBus(Steinberg::Vst::MediaType type,
                                               Steinberg::Vst::BusDirection dir, Steinberg::int32 busIndex,
                                               Steinberg::int32 channel,
                                               Steinberg::Vst::UnitID& unitId) override;
    Steinberg::tresult PLUGIN_API setUnitProgramData(Steinberg::int32 listOrUnitId,
                                                     Steinberg::int32 programIndex,
                                                     Steinberg::IBStream* data) override;

    // For the view: the core's gui extension and its host-side services.
    const clap_plugin_t* clapPlugin() const { return plugin_; }
    const clap_plugin_gui_t* clapGui() const { return gui_; }
    // Records the open editor in view_; the pointer is raw, so viewRemoved must run before that
    // view is destroyed or view_ would dangle.
    void viewAttached(PlugView* view);
    void viewRemoved(PlugView* view);
    // Forwards the core's edits that wait for the host (UI thread; the view's timer calls it).
    void deliverEdits();
    // std::thread::id compares equal only to the same thread, and a default-constructed id matches
    // no running thread, so this stays false until mainThread_ has been recorded.
    bool onMainThread() const { return std::this_thread::get_id() == mainThread_; }

private:
    struct ParamSlot;
    const ParamLayout* layoutOf(Steinberg::Vst::ParamID id) const;
    int32_t indexOf(clap_id id) const;
    void toHost(const EditEvent& e);
    void selectProgram(int32_t index);
    bool presetAvailable() const;
    void pushOutputEvent(const clap_event_header_t* event, uint32_t frameOffset);

    // CLAP host record callbacks
    static const void* CLAP_ABI hostGetExtension(const clap_host_t* host, const char* id);
    // The comment on hostCallDepth_ explains why requests like this one can be held back until the
    // next UI tick instead of reaching the host at once.
    static void CLAP_ABI hostRequestRestart(const clap_host_t* host);
    static void CLAP_ABI hostRequestProcess(const clap_host_t* host);
    static void CLAP_ABI hostRequestCallback(const clap_host_t* host);
    static void CLAP_ABI hostParamsRescan(const clap_host_t* host, clap_param_rescan_flags flags);
    static void CLAP_ABI hostParamsClear(const clap_host_t* host, clap_id id, clap_param_clear_flags flags);
    static void CLAP_ABI hostParamsRequestFlush(const clap_host_t* host);
    static void CLAP_ABI hostStateMarkDirty(const clap_host_t* host);
    static void CLAP_ABI hostLatencyChanged(const clap_host_t* host);
    static void CLAP_ABI hostTailChanged(const clap_host_t* host);
    static void CLAP_ABI hostGuiResizeHintsChanged(const clap_host_t* host);
    static bool CLAP_ABI hostGuiRequestResize(const clap_host_t* host, uint32_t width, uint32_t height);
    static bool CLAP_ABI hostGuiRequestShow(const clap_host_t* host);
    static bool CLAP_ABI hostGuiRequestHide(const clap_host_t* host);
    static void CLAP_ABI hostGuiClosed(const clap_host_t* host, bool wasDestroyed);
    static bool CLAP_ABI hostRegisterTimer(const clap_host_t* host, uint32_t periodMs, clap_id* timerId);
    static bool CLAP_ABI hostUnregisterTimer(const clap_host_t* host, clap_id timerId);
    static bool CLAP_ABI hostRegisterFd(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    static bool CLAP_ABI hostModifyFd(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    static bool CLAP_ABI hostUnregisterFd(const clap_host_t* host, int fd);
    static bool CLAP_ABI hostIsMainThread(const clap_host_t* host);
    static bool CLAP_ABI hostIsAudioThread(const clap_host_t* host);
    static void CLAP_ABI hostLog(const clap_host_t* host, clap_log_severity severity, const char* msg);
    // Two try_push callbacks, each installed in its own list below, let events pushed during a
    // process call and events pushed during a parameter flush be handled apart.
    static bool CLAP_ABI outputTryPush(const clap_output_events_t* list, const clap_event_header_t* event);
    static bool CLAP_ABI flushTryPush(const clap_output_events_t* list, const clap_event_header_t* event);

    // A reference, so the CoreInfo must outlive this object.
    const CoreInfo& core_;
    // The CLAP host record handed to the core. It lives inside this object, so the object's
    // address must stay fixed for as long as the core may use the record.
    clap_host_t host_;
    // Null until the core is created. An extension the core does not provide stays null, so every
    // use of these pointers must check them first.
    const clap_plugin_t* plugin_ = nullptr;
    const clap_plugin_params_t* params_ = nullptr;
    const clap_plugin_state_t* state_ = nullptr;
    const clap_plugin_gui_t* gui_ = nullptr;
    const trvl_plugin_factory_presets_t* presets_ = nullptr;
    std::thread::id mainThread_;
    // Atomic so a query from another thread reads a whole id. Until it is set, the default id
    // matches no thread, so no thread counts as the audio thread.
    std::atomic<std::thread::id> audioThread_{};

    Steinberg::Vst::IComponentHandler* handler_ = nullptr;
    // Optional host interface, separate from handler_; it can be null even when handler_ is set.
    Steinberg::Vst::IComponentHandler2* handler2_ = nullptr;
    // Set by viewAttached and cleared by viewRemoved; null whenever no editor is open.
    PlugView* view_ = nullptr;

    // Processing set-up
    double sampleRate_ = 44100.0;
    // Defaults that stand until the host's set-up calls supply real values.
    int32_t maxBlock_ = 1024;
    int32_t inChannels_ = 2;
    int32_t outChannels_ = 2;
    // Per-bus on/off state for the audio input, audio output and note input buses, as the host
    // sets it through activateBus.
    bool inputActive_ = true;
    bool outputActive_ = true;
    bool notesActive_ = true;
    bool active_ = false;
    // Kept apart from active_, which is what the host last asked for, because the host's request
    // and the core's actual activation need not agree.
    bool coreActive_ = false;
    // Atomic because it is read outside the thread that sets it.
    std::atomic<bool> processing_{false};
    // Index of the current factory preset, which kProgramParamId reports.
    int32_t program_ = 0;

    // Audio-thread storage, sized in setActive
    InputEventList inputEvents_;
    std::vector<float> silence_;
    std::vector<uint8_t> gestureOpen_; // by parameter index
    // Carries the core's edits from the audio thread to the UI thread, where deliverEdits forwards
    // them to the host.
    EditEventQueue toUi_;
    // Points at the host's ProcessData, which the host owns. It is only meaningful during the
    // process call that set it and must not be used after that call returns.
    Steinberg::Vst::ProcessData* block_ = nullptr;
    // Output event lists whose try_push entries are outputTryPush and flushTryPush. They live here
    // so their addresses stay valid while the core pushes into them.
    clap_output_events_t outputEvents_;
    clap_output_events_t flushEvents_;
    // Values the host gave the controller while audio runs, until the core has them (UI thread).
    std::vector<double> pendingValue_;
    // Marks which pendingValue_ entries still wait for the core. Storing uint8_t instead of
    // vector<bool> gives each flag its own byte rather than packed bits.
    std::vector<uint8_t> pending_;
    // These can be raised from host callbacks that CLAP permits on any thread, then picked up on
    // the UI thread, so they are atomics and not plain bools.
    std::atomic<bool> flushWanted_{false};
    std::atomic<bool> rescanWanted_{false};
    std::atomic<bool> dirtyWanted_{false};
    std::atomic<bool> callbackWanted_{false};
    // Inside a host call that may change values: notices to the host wait for the next UI tick
    // (hosts hold locks there; a restart from inside deadlocks some of them).
    int hostCallDepth_ = 0;
    // Increments the depth when constructed and decrements it when destroyed, so every return path
    // out of a host call restores the count.
    struct HostCall {
        explicit HostCall(Vst3Plugin& p) : plugin(p) { ++plugin.hostCallDepth_; }
        ~HostCall() { --plugin.hostCallDepth_; }
        Vst3Plugin& plugin;
    };
    // Source of the UI ticks that deferred host notices and deliverEdits wait for.
    UiTicks ticks_;
};

} // namespace trvl::vst3
