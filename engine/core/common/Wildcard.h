#pragma once

#include <string_view>

namespace qvzip::engine {

// "*" matches any run of characters (also "/"), "?" exactly one.
class Wildcard {
public:
    static bool match(std::string_view pattern, std::string_view text);
    static bool hasWildcards(std::string_view pattern)
    {
        return pattern.find_first_of("*?") != std::string_view::npos;
    }
};

} // namespace qvzip::engine
