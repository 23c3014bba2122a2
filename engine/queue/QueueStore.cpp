// Saving and reading the queue file.
#include "engine/queue/QueueStore.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace engine::queue {

namespace {

// Must match the file's first line exactly, so a text with any other first line is refused whole
// by parseQueue.
constexpr std::string_view kHeader = "tarnwick-queue 1";

// Leaves no raw tab, newline or carriage return in a field, which is what lets parseQueue split
// lines and fields before it unescapes. The backslash is doubled too, or a value holding a real
// backslash followed by t would come back as a tab.
std::string escape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// Reverses escape and gives nullopt for text that escape could not have written: an unknown letter
// after a backslash, or a lone backslash at the end.
std::optional<std::string> unescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (++i == s.size()) return std::nullopt;
        switch (s[i]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: return std::nullopt;
        }
    }
    return out;
}

// Empty fields are kept, since the callers go by position: two tabs in a row give three fields
// with an empty middle one. The views point into line and last only as long as its text.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    for (std::size_t begin = 0;;) {
        const std::size_t tab = line.find('\t', begin);
        out.push_back(line.substr(begin, tab == std::string_view::npos ? std::string_view::npos : tab - begin));
        if (tab == std::string_view::npos) return out;
        begin = tab + 1;
    }
}

// The whole field must be the number: for "12x" the parse ends at the x, short of the end, and the
// result is false. Empty and out of range fields fail as well.
template <class T>
bool number(std::string_view s, T& out) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

std::optional<QueueItem> parseItem(const std::vector<std::string_view>& f) {
    // The twelfth field, the remote path as shown, is there only where it differs.
    if ((f.size() != 11 && f.size() != 12) || f[0] != "item") return std::nullopt;
    QueueItem item;
    int state = 0;
    if (!number(f[1], item.id) || !number(f[2], item.after) || !number(f[5], state) || !number(f[6], item.size) ||
        !number(f[7], item.depth))
        return std::nullopt;
    // The state is range-checked as an int before the cast. These numbers are the ItemState values
    // as written to disk, so reordering the enum would change what saved files mean.
    if ((f[3] != "d" && f[3] != "u") || (f[4] != "f" && f[4] != "d") || state < 0 || state > 4) return std::nullopt;
    item.direction = f[3] == "d" ? Direction::Download : Direction::Upload;
    item.kind = f[4] == "f" ? ItemKind::File : ItemKind::Folder;
    item.state = static_cast<ItemState>(state);
    auto local = unescape(f[8]), remote = unescape(f[9]), reason = unescape(f[10]);
    // An empty remote path is accepted, because addLocalFolder queues one for the login directory;
    // an empty local path is not.
    if (!local || !remote || !reason || local->empty()) return std::nullopt;
    item.localPath = std::move(*local);
    item.remotePath = std::move(*remote);
    item.reason = std::move(*reason);
    if (f.size() == 12) {
        auto shown = unescape(f[11]);
        if (!shown) return std::nullopt;
        item.remoteShown = std::move(*shown);
    }
    return item;
}

}  // namespace

std::string formatQueue(const SavedQueue& queue) {
    std::string out(kHeader);
    // A missing user is written as an empty field, which parseQueue reads back as no user.
    out += "\nserver\t" + escape(queue.server) + "\t" + escape(queue.user.value_or(std::string())) + "\n";
    for (const QueueItem& item : queue.items) {
        // What is done, or failed so that it would fail again, is not offered again.
        if (item.state == ItemState::Done || (item.state == ItemState::Failed && item.failedForGood)) continue;
        // No transfer outlives the process, so a moving item is saved as one that has yet to
        // start.
        const ItemState state = item.state == ItemState::Moving ? ItemState::Waiting : item.state;
        // An item without remoteShown gets 11 fields and one with it 12, the two counts parseItem
        // accepts.
        out += "item\t" + std::to_string(item.id) + "\t" + std::to_string(item.after) + "\t" +
               (item.direction == Direction::Download ? "d" : "u") + "\t" + (item.kind == ItemKind::File ? "f" : "d") +
               "\t" + std::to_string(static_cast<int>(state)) + "\t" + std::to_string(item.size) + "\t" +
               std::to_string(item.depth) + "\t" + escape(item.localPath) + "\t" + escape(item.remotePath) + "\t" +
               escape(item.reason) + (item.remoteShown.empty() ? "" : "\t" + escape(item.remoteShown)) + "\n";
    }
    return out;
}

std::optional<SavedQueue> parseQueue(std::string_view text) {
    SavedQueue queue;
    bool header = false, server = false;
    for (std::size_t begin = 0; begin < text.size();) {
        std::size_t end = text.find('\n', begin);
        // A last line without a newline still counts.
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(begin, end - begin);
        begin = end + 1;
        if (!header) {
            if (line != kHeader) return std::nullopt;
            header = true;
            continue;
        }
        const auto f = fields(line);
        // Only the first server line is taken; a later one goes to parseItem, which drops it
        // because it does not begin with "item".
        if (!server && f.size() == 3 && f[0] == "server") {
            auto address = unescape(f[1]), user = unescape(f[2]);
            if (!address || !user) return std::nullopt;
            queue.server = std::move(*address);
            if (!user->empty()) queue.user = std::move(*user);
            server = true;
        } else if (auto item = parseItem(f)) {
            queue.items.push_back(std::move(*item));
        }
    }
    if (!header || !server) return std::nullopt;
    return queue;
}

bool saveQueueFile(const std::string& path, const SavedQueue& queue) {
    const std::string text = formatQueue(queue);
    std::error_code ec;
    // Counts as empty when formatQueue wrote no item line, even if queue.items holds finished
    // ones. The search cannot hit inside a path, as escape leaves no raw newline there.
    if (text.find("\nitem\t") == std::string::npos) {
        // Removing a file that is not there sets no error, so saving an empty queue twice still
        // succeeds.
        std::filesystem::remove(path, ec);
        return !ec;
    }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // The process id keeps two running programs from writing the same temporary file.
    const std::string temp = path + ".new-" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushing brings a write error, such as a full disk, into the stream's state before the
        // check, so a short file does not replace the previous queue.
        out.flush();
        if (!out) {
            std::filesystem::remove(temp, ec);
            return false;
        }
    }
    std::filesystem::rename(temp, path, ec);
    if (!ec) return true;
    std::filesystem::remove(temp, ec);
    return false;
}

// A file that cannot be opened and one that does not parse both give nullopt. Binary mode matches
// the writing side and keeps the bytes of the paths unchanged.
std::optional<SavedQueue> loadQueueFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    return parseQueue(text);
}

}  // namespace engine::queue
