// The one error the user can act on (bad input, a bad package), and the way to raise it.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace veldrane::contracts {

// A fault in the user's input or in a compiled package; one line, no final period.
class CompilerError : public std::invalid_argument {
public:
    explicit CompilerError(const std::string& message)
        : std::invalid_argument(message), message_(std::make_shared<const std::string>(message)) {}
    // The whole message. what() ends at the first NUL character, which a path taken from a
    // document may hold; the shared text keeps copies of the error from throwing.
    const std::string& message() const noexcept { return *message_; }

private:
    std::shared_ptr<const std::string> message_;
};

inline void require(bool condition, const std::string& message) {
    if (!condition) throw CompilerError(message);
}

// Overload for messages that are costly to build: the builder runs only on failure.
template <class MessageBuilder>
    requires std::is_invocable_r_v<std::string, MessageBuilder>
inline void require(bool condition, MessageBuilder&& build) {
    if (!condition) throw CompilerError(build());
}

}  // namespace veldrane::contracts
