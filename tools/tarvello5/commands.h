// The commands of the tool. Each takes the arguments after its name and returns the
// exit code; failures are thrown as ToolError and reported by main.
#pragma once

#include <string>
#include <vector>

namespace trvl::tool {

int runInfo(const std::vector<std::string>& args);
int runRender(const std::vector<std::string>& args);
int runBench(const std::vector<std::string>& args);
int runPresets(const std::vector<std::string>& args);
int runPreset(const std::vector<std::string>& args);
int runState(const std::vector<std::string>& args);
int runGui(const std::vector<std::string>& args);

extern const char* const kInfoHelp;
extern const char* const kRenderHelp;
extern const char* const kBenchHelp;
extern const char* const kPresetsHelp;
extern const char* const kPresetHelp;
extern const char* const kStateHelp;
extern const char* const kGuiHelp;

// MODULE when given, else the module beside the executable.
std::string modulePathOrDefault(const std::string& given);

// "-6.02" or "-inf" for a linear peak.
std::string decibelText(double linear);

} // namespace trvl::tool
