// Member names as text: UTF-8 when the member says so (flag bit 11), code page 437
// otherwise, decoded the way libzip's strict encoding mode does.
#pragma once

#include <string>
#include <string_view>

namespace veldrane::bundle {

// The name as UTF-8. A name flagged UTF-8 that is not valid UTF-8 is a ZipFormatError.
std::string decode_member_name(std::string_view raw, bool utf8_flag);

}  // namespace veldrane::bundle
