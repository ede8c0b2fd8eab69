// The status line: carriage return, the text, erase to the end of the line. Time-limited so
// that a tight loop pays one clock read per update and no terminal writes.
#include "contracts/progress.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace veldrane::contracts {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto UPDATE_INTERVAL = std::chrono::milliseconds(100);

bool progress_enabled = false;
bool line_shown = false;
Clock::time_point last_update;

// What a preloaded library defines to be told of every activity; looked up once.
using PointListener = void (*)(const char* activity, std::size_t done);
PointListener point_listener() {
    static const PointListener listener =
        reinterpret_cast<PointListener>(::dlsym(RTLD_DEFAULT, "veldrane_progress_point"));
    return listener;
}

void put(const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t put = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
        if (put <= 0) return;  // a status line is not worth an error
        written += static_cast<std::size_t>(put);
    }
}

}  // namespace

void enable_progress(bool enabled) { progress_enabled = enabled; }

void progress(std::string_view activity, std::size_t done, std::size_t total) {
    if (const PointListener listener = point_listener()) listener(std::string(activity).c_str(), done);
    if (!progress_enabled) return;
    const Clock::time_point now = Clock::now();
    if (line_shown && now - last_update < UPDATE_INTERVAL) return;
    last_update = now;
    std::string text = "\r";
    text += activity;
    if (total != 0) {
        text += " " + std::to_string(done) + "/" + std::to_string(total);
    } else if (done != 0) {
        text += " " + std::to_string(done);
    }
    text += "\x1b[K";
    put(text);
    line_shown = true;
}

void clear_progress() {
    if (!line_shown) return;
    put("\r\x1b[K");
    line_shown = false;
}

}  // namespace veldrane::contracts
