// Command-line parsing shared by the commands: options in "--name value" or "--name=value"
// form, positionals in order, and strict number parsing (any junk is a usage error).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trvl::tool {

class ArgList {
public:
    // args: what follows the command name.
    explicit ArgList(std::vector<std::string> args) : args_(std::move(args)) {}

    bool done() const { return pos_ >= args_.size(); }

    // If the next argument is the option `name`, consumes it and returns true; its value, if
    // the option takes one, then comes from value().
    bool option(const char* name);
    bool flag(const char* name);
    std::string value();

    // The next argument is an option none of the command's options matched.
    bool atUnknownOption() const;
    std::string takePositional();
    const std::string& peek() const { return args_[pos_]; }

private:
    std::vector<std::string> args_;
    size_t pos_ = 0;
    std::optional<std::string> inlineValue_;
    std::string current_;
    bool afterDashes_ = false;
};

double parseNumber(const std::string& text, const std::string& what, double low, double high);
uint32_t parseCount(const std::string& text, const std::string& what, uint32_t low, uint32_t high);

} // namespace trvl::tool
