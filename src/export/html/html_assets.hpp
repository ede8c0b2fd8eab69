// The text the html page is made of beside its data: three.js and its orbit controls from
// Debian's libjs-three, and the page's own script and style. The build reads them into a
// generated source (cmake/embed_page_assets.cmake), so the program needs no files at run time.
#pragma once

#include <string_view>

namespace veldrane::exporter {

extern const std::string_view THREE_JS;           // three.min.js, r111
extern const std::string_view ORBIT_CONTROLS_JS;  // examples/js/controls/OrbitControls.js
extern const std::string_view THREE_LICENSE;      // three.js's MIT licence, kept with its copy
extern const std::string_view PAGE_HTML;          // src/export/html/page.html, the skeleton
extern const std::string_view PAGE_JS;            // src/export/html/page.js
extern const std::string_view PAGE_CSS;           // src/export/html/page.css

}  // namespace veldrane::exporter
