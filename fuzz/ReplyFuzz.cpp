// Fuzz target: a control-connection byte stream, any bytes, cut into pieces at points the
// input chooses. The parser must give the same replies however the stream is cut, keep
// its limits, and every reply it gives must read back through the reply-field parsers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ftpclient/Reply.h"
#include "ftpclient/ReplyFields.h"

namespace {

constexpr ftpclient::ReplyParser::Limits kLimits{256, 2048, 32};

std::vector<ftpclient::Reply> parse(std::string_view stream, std::size_t chunk, bool& failed)
{
    std::vector<ftpclient::Reply> out;
    ftpclient::ReplyParser p(kLimits);
    std::string pending;
    for (std::size_t pos = 0; pos < stream.size(); pos += chunk) {
        pending.append(stream.substr(pos, chunk));
        for (;;) {
            pending.erase(0, p.feed(pending));
            if (p.error()) {
                failed = true;
                return out;
            }
            if (!p.ready())
                break;
            out.push_back(p.take());
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t chunk = 1 + data[0] % 17;
    const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
    bool failedWhole = false, failedPieces = false;
    const auto whole = parse(stream, stream.size() + 1, failedWhole);
    const auto pieces = parse(stream, chunk, failedPieces);
    if (failedWhole != failedPieces || whole.size() != pieces.size())
        __builtin_trap();
    for (std::size_t i = 0; i < whole.size(); ++i) {
        const auto& r = whole[i];
        if (r.code != pieces[i].code || r.lines != pieces[i].lines)
            __builtin_trap();
        if (r.code < 100 || r.code > 599 || r.lines.empty() || r.lines.size() > kLimits.max_lines)
            __builtin_trap();
        for (const auto& l : r.lines) {
            if (l.size() > kLimits.max_line || l.find('\n') != std::string::npos)
                __builtin_trap();
        }
        (void)ftpclient::parseFeatures(r);
        (void)ftpclient::parseEpsvPort(r);
        (void)ftpclient::parsePasvPort(r);
        (void)ftpclient::parsePwd(r);
        (void)ftpclient::parseSizeReply(r);
        (void)ftpclient::parseMdtmReply(r);
        (void)ftpclient::announcedSize(r);
        (void)r.text();
    }
    return 0;
}
