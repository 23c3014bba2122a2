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

// ISO-8859-2 and windows-1250 share most letters and differ where one has a letter and
// the other a symbol or a control; short names leave the detector unsure which. Bytes
// 0x80-0x9F are controls in ISO-8859-2 (letters such as š, ś, ž in windows-1250); ą, Ą,
// ľ, Ś, Š, Ť, Ž, ś, ť in ISO-8859-2 are ˇ, ±, µ, ¦, ©, «, ®, ¶, » in windows-1250. Names
// hold letters, so such a byte settles it; otherwise the detector's answer stands.
std::string_view centralEuropean(std::string_view sample, std::string_view answer)
{
    constexpr std::string_view kLatin2Letters = "\xA1\xA6\xA9\xAB\xAE\xB1\xB5\xB6\xBB";
    bool cp1250 = false, latin2 = false;
    for (char c : sample) {
        const auto b = static_cast<unsigned char>(c);
        cp1250 = cp1250 || (b >= 0x80 && b <= 0x9F);
        latin2 = latin2 || kLatin2Letters.find(c) != std::string_view::npos;
    }
    if (cp1250 != latin2)
        return cp1250 ? "windows-1250" : "ISO-8859-2";
    return answer;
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
    const char* charset = uchardet_get_charset(detector.get());
    if (!charset || !*charset)
        return std::nullopt;
    std::string_view answer = charset;
    if (iequal(answer, "WINDOWS-1250") || iequal(answer, "ISO-8859-2"))
        answer = centralEuropean(sample, answer);
    for (const std::string& charset : candidatesFor(answer)) {
        const NameEncoding codec(charset);
        if (codec.usable() &&
            std::all_of(tokens.begin(), tokens.end(), [&](std::string_view t) { return codec.decode(t).has_value(); }))
            return charset;
    }
    return std::nullopt;
}

}  // namespace ftpclient
