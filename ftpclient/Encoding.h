// Server name encodings: the names a server lists in a legacy code page decoded to UTF-8
// for showing, and names the user types encoded for the server, through the C library's
// iconv. One object per session; not for use from two threads at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ftpclient {

bool isValidUtf8(std::string_view s);
// Every byte below 0x80: the same text in UTF-8 and in every code page a server uses.
bool isAscii(std::string_view s);

class NameEncoding {
public:
    // An iconv name ("windows-1252", "SHIFT_JIS", "GBK", ...). Empty means windows-1252,
    // the code page most servers without UTF-8 use.
    explicit NameEncoding(std::string charset = {});
    ~NameEncoding();
    NameEncoding(const NameEncoding&) = delete;
    NameEncoding& operator=(const NameEncoding&) = delete;

    const std::string& charset() const { return m_charset; }
    bool isUtf8() const { return m_utf8; }
    // False when iconv does not know the charset; decode and encode then give nullopt.
    bool usable() const;

    // UTF-8 of bytes in the charset; nullopt when they are not valid in it.
    std::optional<std::string> decode(std::string_view bytes) const;
    // The charset's bytes of UTF-8 text; nullopt when it cannot hold every character.
    std::optional<std::string> encode(std::string_view utf8) const;

private:
    std::optional<std::string> convert(void* cd, std::string_view in) const;

    std::string m_charset;
    bool m_utf8 = false;
    void* m_toUtf8;     // iconv_t, or (iconv_t)-1
    void* m_fromUtf8;
};

// The encodings offered to choose from, UTF-8 first.
const std::vector<std::string>& commonNameEncodings();

}  // namespace ftpclient
