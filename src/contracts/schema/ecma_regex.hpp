// Regular expressions with ECMA-262 (unicode mode) meaning, run by PCRE2 in UTF mode:
// "\d" and "\w" stay ASCII, "\s" and "." follow ECMA's white space and line terminators,
// "$" matches only at the very end.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace veldrane::contracts::schema {

// The PCRE2 form of an ECMA-262 pattern; std::invalid_argument for syntax that ECMA's
// unicode mode refuses and PCRE2 would read differently (such as "\a" or "\Z").
std::string translate_ecma_pattern(std::string_view pattern);

class EcmaRegex {
public:
    // std::invalid_argument with the reason when the pattern does not compile.
    explicit EcmaRegex(std::string_view pattern);
    ~EcmaRegex();
    EcmaRegex(EcmaRegex&&) noexcept;
    EcmaRegex& operator=(EcmaRegex&&) noexcept;

    // Whether the pattern matches anywhere in the text (not anchored, as ECMA's test()).
    // A match past the bounds on backtracking throws EvaluationLimit.
    bool search(std::string_view text) const;
    const std::string& pattern() const { return pattern_; }

private:
    struct Code;
    std::string pattern_;
    std::unique_ptr<Code> code_;
};

}  // namespace veldrane::contracts::schema
