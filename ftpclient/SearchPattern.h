// A directory search pattern as the find calls take it: a directory part and a mask,
// "pub/docs//*.*". Runs of "/" count as one; a leading "/" is the server's root and no
// directory part means the directory of the login. "*.*" and "*" match every name;
// otherwise "*" matches any run of bytes and "?" one byte, case-sensitively.
#pragma once

#include <string>
#include <string_view>

namespace ftpclient {

struct SearchPattern {
    std::string directory;   // "" (login directory), "/" or "a/b", "/a/b" (no trailing "/")
    std::string mask;        // never empty: "*" when the pattern ends in "/"
};

SearchPattern splitSearchPattern(std::string_view pattern);
bool matchesMask(std::string_view mask, std::string_view name);

}  // namespace ftpclient
