// RFC 3986 reference resolution, enough for schema identifiers: http(s), file, urn and
// relative references, including the dot-segment removal of section 5.2.4.
#include "contracts/schema/uri.hpp"

#include <optional>

namespace veldrane::contracts::schema {

namespace {

// Resolves one URI reference against another by cutting both into parts, choosing each part from
// the reference or the base, and joining the result again. Paths taken from the reference, alone
// or merged with the base's directory, go through dot-segment removal before they are joined.
// Splitting off a fragment and decoding percent sequences are separate steps that resolution does
// not perform, so encoded text passes through it unchanged.
struct UriParts {
    std::optional<std::string> scheme;
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

// Cuts from the outside in: scheme, fragment, query, authority, and what remains is the path. Text
// whose prefix fails the scheme test stays whole, so "1a:b" becomes a path. Only the first colon
// counts: "urn:a:b" gives scheme "urn" and path "a:b".
UriParts parse(std::string_view text) {
    UriParts parts;
    // A scheme is letters, digits, "+", "-", "." before the first ":", starting with a letter.
    std::size_t colon = text.find(':');
    if (colon != std::string_view::npos && colon > 0) {
        bool is_scheme = (text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z');
        for (std::size_t i = 1; i < colon && is_scheme; ++i) {
            char c = text[i];
            is_scheme = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '+' || c == '-' || c == '.';
        }
        std::size_t stop = text.find_first_of("/?#");
        if (is_scheme && (stop == std::string_view::npos || colon < stop)) {
            parts.scheme = std::string(text.substr(0, colon));
            text.remove_prefix(colon + 1);
        }
    }
    // The fragment goes before the query because a "?" after "#" belongs to the fragment.
    if (std::size_t hash = text.find('#'); hash != std::string_view::npos) {
        parts.fragment = std::string(text.substr(hash + 1));
        text = text.substr(0, hash);
    }
    if (std::size_t question = text.find('?'); question != std::string_view::npos) {
        parts.query = std::string(text.substr(question + 1));
        text = text.substr(0, question);
    }
    // Query and fragment are already gone, so only a slash can end the authority. For "//host"
    // there is none, and the path becomes empty.
    if (text.starts_with("//")) {
        text.remove_prefix(2);
        std::size_t slash = text.find('/');
        parts.authority = std::string(text.substr(0, slash));
        text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
    }
    parts.path = std::string(text);
    return parts;
}

// Moves segments from input to output, and each pass shortens the input. For "/a/b/../c" the
// output grows to "/a/b", "/../" then takes "/b" back off, and "/c" is appended to give "/a/c".
std::string remove_dot_segments(std::string_view input) {
    std::string output;
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../") || input == "/..") {
            // The slash kept at the front starts the next segment; a final "/.." leaves "/", so
            // the result still ends as a directory.
            input = input.size() == 3 ? std::string_view("/") : input.substr(3);
            std::size_t last = output.rfind('/');
            // With no slash left in the output it is emptied, so "/../a" becomes "/a" and cannot
            // climb above the root.
            output.erase(last == std::string::npos ? 0 : last);
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // Searching from 1 skips the segment's own leading slash; otherwise the length would
            // be 0 and the loop would not advance.
            std::size_t next = input.find('/', input[0] == '/' ? 1 : 0);
            std::size_t length = next == std::string_view::npos ? input.size() : next;
            output.append(input.substr(0, length));
            input.remove_prefix(length);
        }
    }
    return output;
}

// Replaces what follows the base's last slash: "/s/main.json" with "defs.json" gives
// "/s/defs.json". The first case supplies the slash that would otherwise be missing between host
// and path.
std::string merge_paths(const UriParts& base, const std::string& reference_path) {
    if (base.authority && base.path.empty()) return "/" + reference_path;
    std::size_t last = base.path.rfind('/');
    if (last == std::string::npos) return reference_path;
    return base.path.substr(0, last + 1) + reference_path;
}

std::string compose(const UriParts& parts) {
    std::string text;
    if (parts.scheme) text += *parts.scheme + ":";
    if (parts.authority) text += "//" + *parts.authority;
    text += parts.path;
    if (parts.query) text += "?" + *parts.query;
    if (parts.fragment) text += "#" + *parts.fragment;
    return text;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string resolve_uri(std::string_view base_text, std::string_view reference_text) {
    UriParts reference = parse(reference_text);
    UriParts base = parse(base_text);
    UriParts target;
    // A reference with its own scheme takes nothing from the base.
    if (reference.scheme) {
        target = reference;
        target.path = remove_dot_segments(reference.path);
    } else {
        if (reference.authority) {
            target.authority = reference.authority;
            target.path = remove_dot_segments(reference.path);
            target.query = reference.query;
        } else {
            if (reference.path.empty()) {
                target.path = base.path;
                target.query = reference.query ? reference.query : base.query;
            } else {
                if (reference.path.starts_with('/'))
                    target.path = remove_dot_segments(reference.path);
                else
                    target.path = remove_dot_segments(merge_paths(base, reference.path));
                target.query = reference.query;
            }
            target.authority = base.authority;
        }
        target.scheme = base.scheme;
    }
    // The base's fragment is dropped even when the reference has none.
    target.fragment = reference.fragment;
    return compose(target);
}

SplitUri split_fragment(std::string_view uri) {
    std::size_t hash = uri.find('#');
    if (hash == std::string_view::npos) return {std::string(uri), {}};
    return {std::string(uri.substr(0, hash)), std::string(uri.substr(hash + 1))};
}

std::string percent_decode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie within the text, so a trailing "%4" is copied literally.
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_value(text[i + 1]);
            int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded.push_back(static_cast<char>(high * 16 + low));
                // Skips the two digits, and the loop skips the percent sign. Decoded output is not
                // scanned again: "%2541" becomes "%41", not "A".
                i += 2;
                continue;
            }
        }
        decoded.push_back(text[i]);
    }
    return decoded;
}

}  // namespace veldrane::contracts::schema
