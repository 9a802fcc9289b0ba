// Where the time of opening an editor goes, step by step, on the GUI thread: the opening
// benchmark reads it through editorWindowCounters(). Wall and this thread's CPU time.
#pragma once

namespace trvl {

struct EditorOpenStep {
    double wallMs = 0.0;
    double cpuMs = 0.0;
};

struct EditorOpenTimes {
    EditorOpenStep window;        // display connection, visual and child window
    EditorOpenStep context;       // GL context, or D3D device and swap chain
    EditorOpenStep backend;       // ImGui context and the renderer back-end
    EditorOpenStep fonts;         // the font set: atlas rasterized, or taken from the shared one
    EditorOpenStep deviceObjects; // first frame: shaders, atlas converted and uploaded
    EditorOpenStep firstFrame;    // first frame: drawn, rendered and presented
};

// Adds the time from construction to destruction (or stop()) to a step.
class StepTimer {
public:
    explicit StepTimer(EditorOpenStep& step);
    ~StepTimer() { stop(); }
    StepTimer(const StepTimer&) = delete;
    StepTimer& operator=(const StepTimer&) = delete;
    void stop();

private:
    EditorOpenStep* step_;
    double wall_, cpu_;
};

} // namespace trvl
