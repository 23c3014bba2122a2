// The SFTP version 3 wire format (draft-ietf-secsh-filexfer-02, the version OpenSSH and
// most servers speak): packet types, status codes, file attributes, and a writer and a
// reader of the big-endian fields a packet is made of. A packet is a uint32 length, a
// type byte and its fields; every request after INIT carries a uint32 request id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sftpclient {

enum class Packet : std::uint8_t {
    Init = 1,
    Version = 2,
    Open = 3,
    Close = 4,
    Read = 5,
    Write = 6,
    Lstat = 7,
    Fstat = 8,
    Setstat = 9,
    Fsetstat = 10,
    Opendir = 11,
    Readdir = 12,
    Remove = 13,
    Mkdir = 14,
    Rmdir = 15,
    Realpath = 16,
    Stat = 17,
    Rename = 18,
    Readlink = 19,
    Symlink = 20,
    Status = 101,
    Handle = 102,
    Data = 103,
    Name = 104,
    Attrs = 105,
    Extended = 200,
    ExtendedReply = 201,
};

// SSH_FX_* of a STATUS reply.
enum class Status : std::uint32_t {
    Ok = 0,
    Eof = 1,
    NoSuchFile = 2,
    PermissionDenied = 3,
    Failure = 4,
    BadMessage = 5,
    NoConnection = 6,
    ConnectionLost = 7,
    OpUnsupported = 8,
};

// SSH_FXF_* open flags.
inline constexpr std::uint32_t kOpenRead = 0x01;
inline constexpr std::uint32_t kOpenWrite = 0x02;
inline constexpr std::uint32_t kOpenAppend = 0x04;
inline constexpr std::uint32_t kOpenCreate = 0x08;
inline constexpr std::uint32_t kOpenTruncate = 0x10;

inline constexpr std::uint32_t kProtocolVersion = 3;
// Larger packets are refused: OpenSSH's own limit (256 KiB) with room to spare.
inline constexpr std::uint32_t kMaxPacket = 1024 * 1024;

struct Attributes {
    std::optional<std::uint64_t> size;
    std::optional<std::uint32_t> permissions;   // st_mode, file type bits included
    std::optional<std::uint32_t> mtime;         // seconds since 1970 UTC
    bool isDirectory() const { return permissions && (*permissions & 0170000u) == 0040000u; }
    bool isLink() const { return permissions && (*permissions & 0170000u) == 0120000u; }
    // A device, pipe, socket or door: a file type that is neither file, folder nor link.
    bool isSpecial() const
    {
        const std::uint32_t type = permissions ? (*permissions & 0170000u) : 0;
        return type != 0 && type != 0100000u && type != 0040000u && type != 0120000u;
    }
};

class Writer {
public:
    // Starts a packet of type t; request ids are written as the first field by the caller.
    explicit Writer(Packet t);
    Writer& u8(std::uint8_t v);
    Writer& u32(std::uint32_t v);
    Writer& u64(std::uint64_t v);
    Writer& str(std::string_view s);
    // Attributes with only the given fields (permissions for a new directory or file).
    Writer& attrs(std::optional<std::uint32_t> permissions);
    // The packet with its length in front.
    std::string finish();

private:
    std::string m_bytes;
};

// Reads fields of one packet's body; after a short or bad field ok() stays false and
// every further read gives zero or empty.
class Reader {
public:
    explicit Reader(std::string_view body) : m_rest(body) {}
    std::uint8_t u8();
    std::uint32_t u32();
    std::uint64_t u64();
    std::string_view str();
    Attributes attrs();
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_rest.empty(); }

private:
    bool take(std::size_t n, std::string_view& out);
    std::string_view m_rest;
    bool m_ok = true;
};

}  // namespace sftpclient
