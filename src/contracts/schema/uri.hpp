// URI references as schemas use them to name one another: RFC 3986 resolution against a
// base, fragments split off, percent-decoding for JSON-pointer fragments.
#pragma once

#include <string>
#include <string_view>

namespace veldrane::contracts::schema {

// The reference resolved against the base (RFC 3986 section 5.2), dot segments removed.
std::string resolve_uri(std::string_view base, std::string_view reference);

struct SplitUri {
    std::string resource;  // the URI without its fragment
    std::string fragment;  // still percent-encoded; empty when absent or empty
};
SplitUri split_fragment(std::string_view uri);

// Decodes %XX sequences; malformed sequences are kept as written.
std::string percent_decode(std::string_view text);

}  // namespace veldrane::contracts::schema
