// A narrow, read-only view of the browsing connection for the window's parts that follow
// it (the transfer queue, the commands): the server and login it uses, and the records
// it has listed. They read through this instead of the engine's state itself.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/EngineGlobals.h"
#include "model/colFiles.h"

namespace engine {

class BrowsingView {
public:
    explicit BrowsingView(const EngineGlobals& g) noexcept : m_g(g) {}

    // As InternetConnectA took it ("ftpes://host:port"); empty before the first connect.
    const std::string& server() const noexcept { return m_g.sServer; }
    const std::optional<std::string>& user() const noexcept { return m_g.sUserName; }   // none: anonymous
    const std::optional<std::string>& password() const noexcept { return m_g.sPassword; }

    // The cached records of the entries listed in directory (a tree node's trimmed full
    // path), in listing order.
    // Whether the directory of the tree node with this key was listed since the connect.
    bool listed(const std::string& nodeKey) const {
        for (std::int32_t i = 1; i <= m_g.colVisited.Count(); ++i)
            if (m_g.colVisited.Item(i) == nodeKey) return true;
        return false;
    }
    std::vector<model::colFiles::Record> listedIn(const std::string& directory) const {
        std::vector<model::colFiles::Record> out;
        for (const auto& record : m_g.colFileCache)
            if (record->sPtah == directory) out.push_back(record);
        return out;
    }

private:
    const EngineGlobals& m_g;
};

}  // namespace engine
