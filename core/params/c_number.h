// Numbers typed by people or stored in text, read as C strtod reads them in the "C" locale.
#pragma once

#include <string_view>

namespace trvl {

// The leading number of the text: white space, a sign, then a decimal or hexadecimal number,
// an infinity or a NaN; 0 when nothing converts. Hosts may switch the process locale to one
// with a decimal comma, but these texts always use a point, so strtod itself will not do.
// `converted` tells whether any character was consumed.
double parseCNumber(std::string_view text, bool* converted = nullptr);

} // namespace trvl
