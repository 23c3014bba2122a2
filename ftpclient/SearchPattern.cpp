// Search pattern splitting and mask matching.
#include "ftpclient/SearchPattern.h"

namespace ftpclient {

SearchPattern splitSearchPattern(std::string_view pattern)
{
    std::string collapsed;
    collapsed.reserve(pattern.size());
    for (char c : pattern) {
        if (c == '/' && !collapsed.empty() && collapsed.back() == '/')
            continue;
        collapsed += c;
    }
    SearchPattern out;
    const auto slash = collapsed.rfind('/');
    if (slash == std::string::npos) {
        out.mask = collapsed;
    } else {
        out.mask = collapsed.substr(slash + 1);
        out.directory = slash == 0 ? std::string("/") : collapsed.substr(0, slash);
    }
    if (out.mask.empty())
        out.mask = "*";
    return out;
}

bool matchesMask(std::string_view mask, std::string_view name)
{
    // Taken literally, "*.*" would demand a dot and miss a name like README.
    if (mask == "*" || mask == "*.*")
        return true;
    // Iterative glob with one backtrack point: linear in practice, no recursion.
    std::size_t m = 0, n = 0, starM = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || mask[m] == name[n])) {
            ++m;
            ++n;
        } else if (m < mask.size() && mask[m] == '*') {
            starM = m++;
            starN = n;
        } else if (starM != std::string_view::npos) {
            // Lets the last star take one more byte and retries what follows it: for "a*b" and
            // "acbb", starN moves from 1 to 3.
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up; stars left over match nothing, any other rest fails.
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

}  // namespace ftpclient
