// Name encodings through iconv. Conversions are strict: an invalid or unmappable byte
// fails the whole name rather than being dropped or replaced, so a name either round-trips
// or is known not to.
#include "ftpclient/Encoding.h"

#include <iconv.h>

#include <cerrno>

namespace ftpclient {

namespace {

// Converts names between a chosen charset and UTF-8. A NameEncoding opens one iconv descriptor per
// direction, or none when the charset is UTF-8 itself, in which case decode and encode only
// validate. Otherwise both go through convert, which changes the descriptor's state even though
// the methods are const, so two threads must not use the same direction of one object at once.
// kNone, the failure value of iconv_open, marks a direction as unavailable.
const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

bool sameCharset(std::string_view a, std::string_view b)
{
    // Case, '-' and '_' do not count, so "utf8" and "UTF_8" both equal "UTF-8".
    auto norm = [](std::string_view s) {
        std::string out;
        for (char c : s)
            if (c != '-' && c != '_')
                out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        return out;
    };
    return norm(a) == norm(b);
}

}  // namespace

bool isAscii(std::string_view s)
{
    // Without the cast, a byte such as 0xE9 would be negative where char is signed and pass as
    // ASCII.
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

bool isValidUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        char32_t cp = 0;
        if (b < 0x80) {
            ++i;
            continue;
        }
        // The lead byte gives the length and the top bits of the code point, and each later byte
        // adds six. E2 82 AC starts with 0x2, grows to 0x82 and ends as 0x20AC, the euro sign.
        if ((b & 0xE0) == 0xC0) {
            len = 2;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
            cp = b & 0x07;
        } else {
            // A continuation byte without a lead byte, or a byte from 0xF8 up.
            return false;
        }
        // Checked before the loop below, which would otherwise read past the end of a name cut off
        // in mid-character.
        if (i + len > s.size())
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms, surrogates and code points beyond Unicode are not UTF-8.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// Members are initialised in the order of their declaration, so m_charset has to be declared
// before m_utf8, which reads it. An empty charset means windows-1252.
NameEncoding::NameEncoding(std::string charset)
    : m_charset(charset.empty() ? std::string("windows-1252") : std::move(charset)),
      m_utf8(sameCharset(m_charset, "UTF-8")),
      m_toUtf8(kNone),
      m_fromUtf8(kNone)
{
    if (m_utf8)
        return;
    // iconv_open takes the target charset first. A charset it does not know raises no error here;
    // usable() then returns false.
    m_toUtf8 = iconv_open("UTF-8", m_charset.c_str());
    m_fromUtf8 = iconv_open(m_charset.c_str(), "UTF-8");
}

NameEncoding::~NameEncoding()
{
    if (m_toUtf8 != kNone)
        iconv_close(static_cast<iconv_t>(m_toUtf8));
    if (m_fromUtf8 != kNone)
        iconv_close(static_cast<iconv_t>(m_fromUtf8));
}

bool NameEncoding::usable() const { return m_utf8 || (m_toUtf8 != kNone && m_fromUtf8 != kNone); }

std::optional<std::string> NameEncoding::convert(void* handle, std::string_view in) const
{
    if (handle == kNone)
        return std::nullopt;
    auto cd = static_cast<iconv_t>(handle);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
    // A first guess of four bytes out per byte in; the extra 8 give even an empty name room for
    // the final flush.
    std::string out(in.size() * 4 + 8, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    while (srcLeft > 0) {
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1)) {
            if (errno != E2BIG)
                return std::nullopt;  // EILSEQ, EINVAL: not valid in the charset
            // resize may move the buffer, so dst is worked out again from the count of bytes
            // written. iconv has already advanced src and srcLeft, so the loop resumes where it
            // stopped.
            const std::size_t used = out.size() - dstLeft;
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = out.size() - used;
        }
    }
    // Flush a stateful encoding's return to its initial state.
    if (iconv(cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<std::size_t>(-1))
        return std::nullopt;
    // Cuts the unused tail, so the length is exactly what iconv wrote.
    out.resize(out.size() - dstLeft);
    return out;
}

std::optional<std::string> NameEncoding::decode(std::string_view bytes) const
{
    if (m_utf8)
        return isValidUtf8(bytes) ? std::optional<std::string>(bytes) : std::nullopt;
    return convert(m_toUtf8, bytes);
}

std::optional<std::string> NameEncoding::encode(std::string_view utf8) const
{
    if (m_utf8)
        return isValidUtf8(utf8) ? std::optional<std::string>(utf8) : std::nullopt;
    // Applies the same UTF-8 rules as the branch above, whatever the iconv in use would accept.
    if (!isValidUtf8(utf8))
        return std::nullopt;
    return convert(m_fromUtf8, utf8);
}

const std::vector<std::string>& commonNameEncodings()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<std::string> kList = {
        "UTF-8",       "windows-1252", "ISO-8859-1",  "ISO-8859-15", "windows-1250", "ISO-8859-2",
        "windows-1251", "KOI8-R",      "KOI8-U",      "windows-1253", "windows-1254", "windows-1255",
        "windows-1256", "windows-1257", "SHIFT_JIS",  "EUC-JP",      "GBK",         "GB18030",
        "BIG5",        "EUC-KR",       "CP437",       "CP850",       "CP866",
    };
    return kList;
}

}  // namespace ftpclient
