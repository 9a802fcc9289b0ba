/*
 * Walks the arguments with one cursor. option and flag consume a match at the cursor; value then
 * returns either the text after "=" or the next argument. takePositional handles "--", after which
 * nothing counts as an option. The number parsers turn empty text, trailing characters, overflow
 * and out-of-range values into usage errors.
 */
#include "tools/tarvello5/options.h"

#include "tools/tarvello5/tool_error.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace trvl::tool {

bool ArgList::option(const char* name) {
    if (done() || afterDashes_) return false;
    const std::string& arg = args_[pos_];
    // For "--rate=48000", the prefix "--rate=" matches and "48000" is kept for value().
    const std::string prefix = std::string(name) + "=";
    if (arg == name) {
        current_ = name;
        // Clears any inline value left from an earlier option, so value() reads the next argument.
        inlineValue_.reset();
        ++pos_;
        return true;
    }
    if (arg.compare(0, prefix.size(), prefix) == 0) {
        current_ = name;
        inlineValue_ = arg.substr(prefix.size());
        ++pos_;
        return true;
    }
    return false;
}

bool ArgList::flag(const char* name) {
    if (done() || afterDashes_ || args_[pos_] != name) return false;
    ++pos_;
    return true;
}

std::string ArgList::value() {
    if (inlineValue_) {
        std::string v = *inlineValue_;
        inlineValue_.reset();
        return v;
    }
    // current_ names the option last matched, so the message says which option lacks its value.
    if (done()) throw usageError(current_ + " needs a value");
    return args_[pos_++];
}

bool ArgList::atUnknownOption() const {
    if (done() || afterDashes_) return false;
    const std::string& arg = args_[pos_];
    // A lone "-" and "--" are not reported as options.
    return arg.size() > 1 && arg[0] == '-' && arg != "--";
}

std::string ArgList::takePositional() {
    // Needs an argument at the cursor. When "--" is the last argument, an empty string is
    // returned.
    if (!afterDashes_ && args_[pos_] == "--") {
        afterDashes_ = true;
        ++pos_;
        if (done()) return {};
    }
    return args_[pos_++];
}

double parseNumber(const std::string& text, const std::string& what, double low, double high) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(begin, &end);
    // A non-null end character catches "12x", ERANGE catches overflow, and isfinite rejects "inf"
    // and "nan".
    if (text.empty() || end == begin || *end != '\0' || errno == ERANGE || !std::isfinite(v))
        throw usageError(what + ": \"" + text + "\" is not a number");
    if (v < low || v > high) {
        char range[96];
        std::snprintf(range, sizeof(range), " is out of range (%g to %g)", low, high);
        throw usageError(what + ": " + text + range);
    }
    return v;
}

uint32_t parseCount(const std::string& text, const std::string& what, uint32_t low, uint32_t high) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(begin, &end, 10);
    // The sign is checked explicitly because strtoull accepts "-1" and wraps it to a huge value.
    if (text.empty() || text[0] == '-' || text[0] == '+' || end == begin || *end != '\0' || errno == ERANGE)
        throw usageError(what + ": \"" + text + "\" is not a whole number");
    if (v < low || v > high)
        throw usageError(what + ": " + text + " is out of range (" + std::to_string(low) + " to " +
                         std::to_string(high) + ")");
    // The range check above keeps the value within uint32_t bounds before the cast.
    return static_cast<uint32_t>(v);
}

} // namespace trvl::tool
