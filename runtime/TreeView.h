// Plain C++ model of the directory tree control: nodes with unique keys, child
// relationship, FullPath joined by the path separator, removal of a subtree, and a
// selection. The engine changes it; the Qt window observes it and shows it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace runtime {

class TreeView;

class Node {
public:
    const std::string& Key() const noexcept { return m_key; }
    const std::string& Text() const noexcept { return m_text; }
    Node* Parent() const noexcept { return m_parent; }
    Node* Root() noexcept;
    // Texts from the root down, joined by the tree's PathSeparator.
    std::string FullPath() const;
    bool Expanded() const noexcept { return m_expanded; }
    void setExpanded(bool expanded);
    int Image() const noexcept { return m_image; }
    std::optional<int> SelectedImage() const noexcept { return m_selectedImage; }
    const std::vector<Node*>& Children() const noexcept { return m_children; }
    // Scrolls the node into view (shows its ancestors expanded).
    void EnsureVisible();

private:
    friend class TreeView;
    TreeView* m_tree = nullptr;
    Node* m_parent = nullptr;
    std::vector<Node*> m_children;
    std::string m_key, m_text;
    std::string m_storeKey;   // m_key, or an internal name for a node added without a key
    int m_image = 0;
    std::optional<int> m_selectedImage;
    bool m_expanded = false;
};

// A reference to a node that turns into "no node" once the node is removed or the
// tree cleared, never into a dangling pointer.
class NodeRef {
public:
    NodeRef() = default;
    Node* get() const noexcept { return m_node.lock().get(); }
    explicit operator bool() const noexcept { return get() != nullptr; }
    Node* operator->() const noexcept { return get(); }
    void reset() noexcept { m_node.reset(); }

private:
    friend class TreeView;
    explicit NodeRef(std::weak_ptr<Node> node) : m_node(std::move(node)) {}
    std::weak_ptr<Node> m_node;
};

// What the window needs to hear to show the tree.
class TreeObserver {
public:
    virtual ~TreeObserver() = default;
    virtual void nodeAdded(Node& node) = 0;          // already linked to its parent
    virtual void nodeRemoving(Node& node) = 0;       // before the subtree goes
    virtual void treeCleared() = 0;
    virtual void selectionChanged(Node* node) = 0;   // assigning SelectedItem raises no NodeClick
    virtual void expandedChanged(Node& node) = 0;
    virtual void ensureVisible(Node& node) = 0;
    virtual void refreshed() = 0;
};

enum class Relationship : int { First = 0, Last = 1, Next = 2, Previous = 3, Child = 4 };

class TreeView {
public:
    TreeView();
    ~TreeView();
    TreeView(const TreeView&) = delete;
    TreeView& operator=(const TreeView&) = delete;

    std::string PathSeparator = "/";

    // Nodes.Add. relative == nullptr adds a root. A key already present raises
    // RuntimeError(DuplicateKey) and adds nothing.
    Node& Add(Node* relative, Relationship relationship, const std::string& key, const std::string& text,
              int image, std::optional<int> selectedImage = std::nullopt);
    void Clear();
    std::int32_t Count() const noexcept;
    Node* Item(const std::string& key) const;        // nullptr when absent
    Node& ItemOrThrow(const std::string& key) const;  // RuntimeError(NoSuchKey) when absent
    void Remove(const std::string& key);              // the node and its subtree
    Node* SelectedItem() const noexcept;
    void setSelectedItem(Node* node);
    void Refresh();
    const std::vector<Node*>& Roots() const noexcept;
    NodeRef ref(Node* node) const;

    void setObserver(TreeObserver* observer) noexcept { m_observer = observer; }

private:
    friend class Node;
    void removeSubtree(Node* node);
    std::vector<Node*> m_roots;
    std::unordered_map<std::string, std::shared_ptr<Node>> m_nodes;
    std::weak_ptr<Node> m_selected;
    TreeObserver* m_observer = nullptr;
    std::uint64_t m_anonymous = 0;
};

}  // namespace runtime
