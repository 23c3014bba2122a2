#include "ftpclient/NameCharsetDetector.h"

#include <uchardet/uchardet.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "ftpclient/Encoding.h"

namespace ftpclient {

namespace {

constexpr bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool iequal(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// The detector's answer as the code pages to try, narrowest first.
std::vector<std::string> candidatesFor(std::string_view answer)
{
    if (iequal(answer, "ISO-8859-1") || iequal(answer, "WINDOWS-1252"))
        return {"windows-1252"};
    if (iequal(answer, "GB18030") || iequal(answer, "GB2312") || iequal(answer, "GBK"))
        return {"GBK", "GB18030"};
    if (iequal(answer, "UHC") || iequal(answer, "CP949") || iequal(answer, "EUC-KR"))
        return {"EUC-KR"};
    for (const std::string& offered : commonNameEncodings())
        if (iequal(answer, offered) && !iequal(offered, "UTF-8"))
            return {offered};
    return {};
}

}  // namespace

std::optional<std::string> detectNameEncoding(std::string_view listing)
{
    std::vector<std::string_view> tokens;
    std::string sample;
    std::size_t high = 0;
    std::size_t i = 0;
    while (i < listing.size()) {
        while (i < listing.size() && isSeparator(listing[i]))
            ++i;
        const std::size_t begin = i;
        while (i < listing.size() && !isSeparator(listing[i]))
            ++i;
        const std::string_view token = listing.substr(begin, i - begin);
        if (token.empty() || isAscii(token) || isValidUtf8(token))
            continue;
        tokens.push_back(token);
        sample.append(token);
        sample += ' ';
        high += static_cast<std::size_t>(
            std::count_if(token.begin(), token.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
    }
    if (high < kMinDetectionBytes)
        return std::nullopt;

    const std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(uchardet_new(),
                                                                                           uchardet_delete);
    if (!detector || uchardet_handle_data(detector.get(), sample.data(), sample.size()) != 0)
        return std::nullopt;
    uchardet_data_end(detector.get());
    const char* answer = uchardet_get_charset(detector.get());
    if (!answer || !*answer)
        return std::nullopt;
    for (const std::string& charset : candidatesFor(answer)) {
        const NameEncoding codec(charset);
        if (codec.usable() &&
            std::all_of(tokens.begin(), tokens.end(), [&](std::string_view t) { return codec.decode(t).has_value(); }))
            return charset;
    }
    return std::nullopt;
}

}  // namespace ftpclient
