// The file list a drag source hands over: a text/uri-list (RFC 2483).
#pragma once
#ifndef _WIN32

#include <string>
#include <string_view>
#include <vector>

namespace trvl {

// The local paths of a text/uri-list (RFC 2483): lines separated by CRLF (a bare LF too), "#"
// comment lines skipped, "file:" URIs with an empty host, "localhost" or this machine's name,
// percent-decoded; other URIs and lines that do not decode are left out.
std::vector<std::string> parseUriList(std::string_view text, std::string_view hostName = {});

} // namespace trvl

#endif
