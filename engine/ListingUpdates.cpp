// After a command has changed the server, the tree, the list and the listing cache show
// the change at once, without listing the directory again: each command's outcome is
// known. A cache entry is only touched for a directory that counts as listed, so a
// directory listed later never holds an entry twice.
#include <chrono>
#include <memory>

#include "engine/Engine.h"
#include "engine/ListItems.h"
#include "engine/MainFormPort.h"
#include "model/ListingText.h"

namespace engine {

namespace {

// The tree key of the directory at a resolved login-relative path ("" is the top).
std::string nodeKeyOf(const std::string& path) { return path.empty() ? std::string("root") : path + "/"; }

// A file time (100-ns intervals since 1601-01-01) for a point of the clock.
std::uint64_t fileTimeOf(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    constexpr std::uint64_t kSecondsFrom1601To1970 = 11'644'473'600ull;
    const auto ticks = duration_cast<duration<std::int64_t, std::ratio<1, 10'000'000>>>(when.time_since_epoch());
    return kSecondsFrom1601To1970 * 10'000'000ull + static_cast<std::uint64_t>(ticks.count());
}

std::shared_ptr<model::clsFiles> renamedRecord(const model::clsFiles& record, const std::string& name) {
    auto renamed = std::make_shared<model::clsFiles>(record);
    renamed->sFile = name;
    return renamed;
}

// A failure while the window is brought in step leaves it as it was; the command itself
// has succeeded and is reported so.
template <class F>
void passOver(F&& step) {
    try {
        step();
    } catch (...) {
    }
}

}  // namespace

bool Engine::isVisited(const std::string& nodeKey) const {
    for (const auto& key : m_g.colVisited)
        if (key == nodeKey) return true;
    return false;
}

void Engine::showCreatedDirectory(const std::string& remotePath) {
    passOver([&] {
        const std::optional<std::string> path = model::resolvedServerPath(remotePath);
        if (!path || path->empty()) return;
        const std::size_t slash = path->rfind('/');
        const std::string parentPath = slash == std::string::npos ? std::string() : path->substr(0, slash);
        const std::string name = path->substr(slash == std::string::npos ? 0 : slash + 1);
        runtime::TreeView& tree = form().tvTreeView();
        runtime::Node* parent = tree.Item(nodeKeyOf(parentPath));
        const std::string key = *path + "/";
        // A parent the tree does not hold shows the new directory once it is listed.
        if (!parent || tree.Item(key)) return;
        tree.Add(parent, runtime::Relationship::Child, key, name, 2, 3);
        if (parent == m_g.nodCurrent.get()) parent->setExpanded(true);
    });
}

void Engine::showRemovedDirectory(const std::string& nodeKey) {
    passOver([&] {
        runtime::TreeView& tree = form().tvTreeView();
        runtime::Node* removed = tree.Item(nodeKey);
        if (!removed) return;
        const std::string fullPath = removed->FullPath();
        m_removedParent = tree.ref(removed->Parent());
        tree.Remove(nodeKey);   // its subtree goes with it
        // Nothing below it is listed any more: a directory made again under the same
        // name is listed afresh.
        const std::string below = fullPath + "/";
        m_g.colFileCache.RemoveIf([&](const model::colFiles::Record& record) {
            return record->sPtah == fullPath || record->sPtah.starts_with(below);
        });
        const bool top = nodeKey == "root";
        m_g.colVisited.RemoveIf([&](const std::string& key) { return top || key.starts_with(nodeKey); });
    });
}

void Engine::showParentOfRemovedDirectory() {
    runtime::Node* parent = m_removedParent.get();
    m_removedParent.reset();
    if (!parent) {
        // The top directory itself went: nothing is left to show.
        passOver([&] {
            form().lvListView().Clear();
            form().setTitleCaption(1, std::string());
        });
        return;
    }
    passOver([&] { form().tvTreeView().setSelectedItem(parent); });
    ShowDirectory(parent);
}

void Engine::showDeletedFile(const std::string& name) {
    passOver([&] {
        runtime::Node* node = m_g.nodCurrent.get();
        if (!node) return;
        const std::string fullPath = node->FullPath();
        runtime::ListView& list = form().lvListView();
        for (std::int32_t i = list.Count(); i >= 1; --i)
            if (list.Item(i).Text() == name) list.Remove(i);
        m_g.colFileCache.RemoveIf([&](const model::colFiles::Record& record) {
            return record->sPtah == fullPath && record->sFile == name;
        });
    });
}

void Engine::showRenamedFile(const std::string& oldName, const std::string& newName) {
    runtime::Node* node = m_g.nodCurrent.get();
    if (!node || oldName == newName) return;
    if (newName.find('/') != std::string::npos) {
        // Moved into another directory: it leaves this one, and the other one, listed
        // before, is listed again when it is next shown.
        showDeletedFile(oldName);
        passOver([&] {
            const std::string target = model::GetRemotePath(*node) + newName;
            const std::optional<std::string> path = model::resolvedServerPath(target.substr(0, target.rfind('/')));
            if (!path) return;
            runtime::Node* other = form().tvTreeView().Item(nodeKeyOf(*path));
            if (!other) return;
            const std::string otherPath = other->FullPath();
            m_g.colFileCache.RemoveIf(
                [&](const model::colFiles::Record& record) { return record->sPtah == otherPath; });
            m_g.colVisited.RemoveIf([&](const std::string& key) { return key == other->Key(); });
        });
        return;
    }
    // A file of the new name was replaced by the renamed one.
    showDeletedFile(newName);
    passOver([&] {
        const std::string fullPath = node->FullPath();
        runtime::ListView& list = form().lvListView();
        const int icon = model::GetIconIndex(newName);
        for (std::int32_t i = 1; i <= list.Count(); ++i) {
            runtime::ListItem& item = list.Item(i);
            if (item.Text() != oldName) continue;
            if (item.Icon() != model::SpecialIconIndex) {   // a device stays one under any name
                item.setIcon(icon);
                item.setSmallIcon(icon);
            }
            item.setText(newName);
        }
        for (std::int32_t i = 1; i <= m_g.colFileCache.Count(); ++i) {
            const model::colFiles::Record& record = m_g.colFileCache.Item(i);
            if (record->sPtah == fullPath && record->sFile == oldName)
                m_g.colFileCache.Replace(i, renamedRecord(*record, newName));
        }
    });
}

void Engine::showUploadedFile(const std::string& name, std::int64_t size) {
    passOver([&] {
        runtime::Node* node = m_g.nodCurrent.get();
        if (!node || name.empty()) return;
        // The server dates the file as it arrives: now, until the directory is listed again.
        const std::string date = model::GetDate(fileTimeOf(m_clock()));
        const std::string fullPath = node->FullPath();
        runtime::ListView& list = form().lvListView();
        runtime::ListItem* shown = nullptr;
        for (std::int32_t i = 1; i <= list.Count() && !shown; ++i)
            if (list.Item(i).Text() == name) shown = &list.Item(i);
        if (shown)
            setListItemDetails(*shown, size, date);   // a file replaced
        else
            addListItem(list, name, size, date);
        if (!isVisited(node->Key())) return;
        for (std::int32_t i = 1; i <= m_g.colFileCache.Count(); ++i) {
            const model::colFiles::Record& record = m_g.colFileCache.Item(i);
            if (record->sPtah == fullPath && record->sFile == name) {
                auto replaced = std::make_shared<model::clsFiles>(*record);
                replaced->sSize = size;
                replaced->sWriteTime = date;
                replaced->bSizeExact = false;   // what was sent, not what a listing says
                replaced->listedFileTime = 0;
                m_g.colFileCache.Replace(i, std::move(replaced));
                return;
            }
        }
        m_g.colFileCache.Add(model::TrimName(fullPath), name, size, date);
    });
}

void Engine::showQueuedUpload(const std::string& remotePath, bool folder, std::int64_t size) {
    if (folder) {
        showCreatedDirectory(remotePath);
        return;
    }
    passOver([&] {
        const std::optional<std::string> path = model::resolvedServerPath(remotePath);
        if (!path || path->empty()) return;
        const std::size_t slash = path->rfind('/');
        const std::string parentPath = slash == std::string::npos ? std::string() : path->substr(0, slash);
        runtime::Node* node = form().tvTreeView().Item(nodeKeyOf(parentPath));
        if (!node) return;   // listed when the tree comes to hold it
        // While an operation runs the list may be filling from a listing: adding to it
        // then could show the file twice, so the directory is listed afresh instead.
        if (node == m_g.nodCurrent.get() && m_g.nState == OperationState::stIdle) {
            showUploadedFile(path->substr(slash == std::string::npos ? 0 : slash + 1), size);
            return;
        }
        const std::string fullPath = node->FullPath();
        const std::string listed = model::TrimName(fullPath);
        m_g.colFileCache.RemoveIf(
            [&](const model::colFiles::Record& record) { return record->sPtah == fullPath || record->sPtah == listed; });
        m_g.colVisited.RemoveIf([&](const std::string& key) { return key == node->Key(); });
    });
}

}  // namespace engine
