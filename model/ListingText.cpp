// The listing's text and path helpers.
#include "model/ListingText.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "runtime/TreeView.h"

namespace model {

std::string GetDate(std::uint64_t fileTime) {
    // 0 is how the listing says "no time"; times with the top bit set do not convert.
    if (fileTime == 0 || fileTime > 0x7FFFFFFFFFFFFFFFull) return {};
    using namespace std::chrono;
    constexpr std::uint64_t kTicksPerDay = 864'000'000'000ull;   // 100-ns ticks
    const auto dayCount = static_cast<std::int64_t>(fileTime / kTicksPerDay);
    const year_month_day date{sys_days{year{1601} / January / 1} + days{dayCount}};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

std::string GetDate(std::uint32_t lowDateTime, std::uint32_t highDateTime) {
    return GetDate((static_cast<std::uint64_t>(highDateTime) << 32) | lowDateTime);
}

std::int64_t unixSecondsOf(std::uint64_t fileTime) {
    if (fileTime == 0) return 0;
    constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;
    return static_cast<std::int64_t>(fileTime / 10'000'000ull) - kSecondsFrom1601To1970;
}

std::string TrimName(std::string_view text) {
    return std::string(text.substr(0, text.find('\0')));
}

std::string FormatSize(std::int64_t size) {
    if (size < 1024) return std::to_string(size) + " bytes";
    // Rounded to whole KB, halves away from zero, then laid into "### ### ###": digits
    // fill the places from the right, empty places show nothing, the spaces always show.
    const std::string digits = std::to_string(std::llround(static_cast<double>(size) / 1024.0));
    static constexpr std::string_view kPattern = "### ### ###";
    std::string out;
    std::size_t next = digits.size();   // digits still to place, from the right
    for (std::size_t i = kPattern.size(); i-- > 0;) {
        if (kPattern[i] == ' ') {
            out.insert(out.begin(), ' ');
        } else if (next > 0) {
            out.insert(out.begin(), digits[--next]);
        }
    }
    out.insert(0, digits.substr(0, next));   // digits beyond nine places join the first group
    return out + " KB";
}

std::int16_t GetIconIndex(std::string_view name) {
    const auto dot = name.rfind('.');
    std::string ext;
    if (dot != std::string_view::npos)
        for (char c : name.substr(dot + 1)) ext += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    for (std::string_view textual : {"txt", "htm", "html", "lst", "log", "ini", "inf", ""})
        if (ext == textual) return 3;
    return 2;
}

std::string GetRemotePath(const runtime::Node& node) {
    const std::string fullPath = node.FullPath();
    const runtime::Node* root = &node;
    while (root->Parent()) root = root->Parent();
    const std::string& rootText = root->Text();
    if (fullPath == rootText) return "/";
    const std::size_t cut = rootText.size() + 1;
    return (cut < fullPath.size() ? fullPath.substr(cut) : std::string()) + "/";
}

std::string serverPath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '/' && (out.empty() || out.back() == '/')) continue;
        out += c;
    }
    return out;
}

std::optional<std::string> resolvedServerPath(std::string_view path) {
    std::vector<std::string_view> steps;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view step = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (step.empty() || step == ".") continue;
        if (step == "..") {
            if (steps.empty()) return std::nullopt;
            steps.pop_back();
            continue;
        }
        steps.push_back(step);
    }
    std::string out;
    for (std::string_view step : steps) {
        if (!out.empty()) out += '/';
        out += step;
    }
    return out;
}

bool hasLineBreakOrNul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string singleToText(float value) {
    // General format with 7 significant digits is the single-precision number's own
    // text: 1536, 9999999, then 1E+07, 1.677722E+07. to_chars ignores the locale.
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 7);
    if (ec != std::errc()) return {};
    std::string out(text, end);
    for (char& c : out)
        if (c == 'e') c = 'E';
    return out;
}

}  // namespace model
