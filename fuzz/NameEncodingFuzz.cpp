// Fuzz target: server name bytes through the code pages (single-byte, multi-byte and
// stateful ones). Whatever decodes is valid UTF-8, and what encodes back decodes again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ftpclient/Encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static ftpclient::NameEncoding kCodePages[] = {ftpclient::NameEncoding("windows-1252"),
                                                   ftpclient::NameEncoding("SHIFT_JIS"),
                                                   ftpclient::NameEncoding("GBK"),
                                                   ftpclient::NameEncoding("ISO-2022-JP")};
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const auto& enc : kCodePages) {
        const auto shown = enc.decode(bytes);
        if (!shown)
            continue;
        if (!ftpclient::isValidUtf8(*shown))
            __builtin_trap();
        const auto back = enc.encode(*shown);
        if (back && !enc.decode(*back))
            __builtin_trap();
    }
    bool ascii = true;
    for (char c : bytes)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii && kCodePages[0].encode(bytes) != bytes)
        __builtin_trap();   // ASCII is the same in every code page offered
    return 0;
}
