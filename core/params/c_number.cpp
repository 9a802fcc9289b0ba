#include "core/params/c_number.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace trvl {
namespace {

bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// On overflow or underflow from_chars gives no value; strtod gives HUGE_VAL or 0. Which of
// the two follows from the number's order of magnitude alone.
double outOfRangeValue(const char* p, const char* end, bool hex) {
    const char exponentMark = hex ? 'p' : 'e';
    int64_t leadingDigits = 0; // digits before the point, or minus the zeros after it
    bool pointSeen = false, significantSeen = false;
    for (; p < end && (*p | 0x20) != exponentMark; ++p) {
        if (*p == '.') {
            pointSeen = true;
        } else if (!significantSeen && *p == '0') {
            if (pointSeen) --leadingDigits;
        } else {
            significantSeen = true;
            if (!pointSeen) ++leadingDigits;
        }
    }
    int64_t exponent = 0;
    if (p < end) {
        ++p;
        const bool negative = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+')) ++p;
        for (; p < end && *p >= '0' && *p <= '9'; ++p)
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p - '0');
        if (negative) exponent = -exponent;
    }
    const int64_t magnitude = hex ? 4 * leadingDigits + exponent : leadingDigits + exponent;
    return magnitude > 0 ? HUGE_VAL : 0.0;
}

} // namespace

double parseCNumber(std::string_view text, bool* converted) {
    if (converted) *converted = false;
    size_t i = 0;
    while (i < text.size() && isCSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    const bool hex = last - first >= 2 && first[0] == '0' && (first[1] | 0x20) == 'x';
    if (hex) first += 2;
    // After "0x" only hexadecimal digits continue the number ("0x-5", "0xinf" are the 0); from_chars
    // would take a second sign, or an infinity, where strtod stops.
    const auto isHexDigit = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    const bool hexDigitsFollow =
        first < last && (isHexDigit(*first) || (*first == '.' && first + 1 < last && isHexDigit(first[1])));
    if ((hex && !hexDigitsFollow) || (first < last && *first == '-')) {
        if (converted) *converted = hex;
        return 0.0;
    }
    // An exponent mark without digits after it ("1e+", "0x1p+-3") is not part of the number for
    // strtod; hexadecimal from_chars would read the second sign, so end the text before the mark.
    const char* m = first;
    while (m < last && (std::isxdigit(static_cast<unsigned char>(*m)) || *m == '.') &&
           (hex || ((*m | 0x20) != 'e')))
        ++m;
    if (m < last && (*m | 0x20) == (hex ? 'p' : 'e')) {
        const char* d = m + 1;
        if (d < last && (*d == '+' || *d == '-')) ++d;
        if (d >= last || !std::isdigit(static_cast<unsigned char>(*d))) last = m;
    }
    double value = 0.0;
    const std::from_chars_result r =
        std::from_chars(first, last, value, hex ? std::chars_format::hex : std::chars_format::general);
    if (r.ec == std::errc::invalid_argument) value = 0.0; // for "0x" alone, the 0 converts
    if (converted) *converted = hex || r.ec != std::errc::invalid_argument;
    if (r.ec == std::errc::result_out_of_range) value = outOfRangeValue(first, r.ptr, hex);
    return negative ? -value : value;
}

} // namespace trvl
