// Fuzz target: the code page told from a listing's bytes. Any bytes give either no answer
// or one of the code pages offered, and never a crash, whatever the detector makes of them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ftpclient/Encoding.h"
#include "ftpclient/NameCharsetDetector.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto found = ftpclient::detectNameEncoding(bytes);
    if (found) {
        const auto& offered = ftpclient::commonNameEncodings();
        if (std::find(offered.begin(), offered.end(), *found) == offered.end() || *found == "UTF-8")
            __builtin_trap();
    }
    return 0;
}
