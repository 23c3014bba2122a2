// Field encoding of SFTP packets: RFC 4251 section 5 types (uint32, uint64, string).
#include "sftpclient/Wire.h"

namespace sftpclient {

namespace {
// Builds packets in one growing string and takes received bodies apart again. The Writer's field
// methods append to the same buffer and return the writer, so calls chain in field order until
// finish() fills in the length. The Reader's getters all draw on take(), which shortens the unread
// rest and remembers a failure, so a caller can read several fields and check ok() once.
constexpr std::uint32_t kAttrSize = 0x01;
constexpr std::uint32_t kAttrUidGid = 0x02;
constexpr std::uint32_t kAttrPermissions = 0x04;
constexpr std::uint32_t kAttrTimes = 0x08;
constexpr std::uint32_t kAttrExtended = 0x80000000u;
}  // namespace

Writer::Writer(Packet t)
{
    // Room for the length, which is known only in finish().
    m_bytes.assign(4, '\0');
    u8(static_cast<std::uint8_t>(t));
}

Writer& Writer::u8(std::uint8_t v)
{
    m_bytes.push_back(static_cast<char>(v));
    return *this;
}

Writer& Writer::u32(std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        m_bytes.push_back(static_cast<char>((v >> shift) & 0xFF));
    return *this;
}

Writer& Writer::u64(std::uint64_t v)
{
    u32(static_cast<std::uint32_t>(v >> 32));
    return u32(static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
}

Writer& Writer::str(std::string_view s)
{
    u32(static_cast<std::uint32_t>(s.size()));
    m_bytes.append(s);
    return *this;
}

Writer& Writer::attrs(std::optional<std::uint32_t> permissions)
{
    if (!permissions)
        return u32(0);
    return u32(kAttrPermissions).u32(*permissions);
}

std::string Writer::finish()
{
    // The length leaves out its own four bytes: type and one uint32 make 9 bytes here, so 5 is
    // written.
    const auto n = static_cast<std::uint32_t>(m_bytes.size() - 4);
    for (int i = 0; i < 4; ++i)
        m_bytes[static_cast<std::size_t>(i)] = static_cast<char>((n >> (24 - 8 * i)) & 0xFF);
    return std::move(m_bytes);
}

bool Reader::take(std::size_t n, std::string_view& out)
{
    // Emptying the rest makes atEnd() true after a failure too, so ok() must be checked with it.
    if (!m_ok || m_rest.size() < n) {
        m_ok = false;
        m_rest = {};
        return false;
    }
    out = m_rest.substr(0, n);
    m_rest.remove_prefix(n);
    return true;
}

std::uint8_t Reader::u8()
{
    std::string_view b;
    return take(1, b) ? static_cast<std::uint8_t>(b[0]) : 0;
}

std::uint32_t Reader::u32()
{
    std::string_view b;
    if (!take(4, b))
        return 0;
    std::uint32_t v = 0;
    // Without the unsigned cast a byte from 0x80 up could sign-extend and overwrite the higher
    // bits.
    for (char c : b)
        v = (v << 8) | static_cast<unsigned char>(c);
    return v;
}

std::uint64_t Reader::u64()
{
    // A statement of its own, because the operands of | have no fixed order of evaluation.
    const std::uint64_t hi = u32();
    return (hi << 32) | u32();
}

std::string_view Reader::str()
{
    // The result points into the body given to the Reader and is valid only as long as that is.
    const std::uint32_t n = u32();
    std::string_view b;
    return take(n, b) ? b : std::string_view{};
}

Attributes Reader::attrs()
{
    Attributes a;
    const std::uint32_t flags = u32();
    if (flags & kAttrSize)
        a.size = u64();
    // Read and dropped, to keep the later fields in step.
    if (flags & kAttrUidGid) {
        u32();
        u32();
    }
    if (flags & kAttrPermissions)
        a.permissions = u32();
    if (flags & kAttrTimes) {
        u32();   // atime
        a.mtime = u32();
    }
    if (flags & kAttrExtended) {
        const std::uint32_t count = u32();
        // Testing m_ok stops a huge count as soon as the body runs out.
        for (std::uint32_t i = 0; i < count && m_ok; ++i) {
            str();
            str();
        }
    }
    return a;
}

}  // namespace sftpclient
