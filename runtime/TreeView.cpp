// The directory tree control in plain C++: node storage by key, sibling and child
// insertion, FullPath, subtree removal and the selection, with an observer that lets a
// window mirror every change.
#include "runtime/TreeView.h"

#include <algorithm>

#include "runtime/RuntimeError.h"

namespace runtime {

// The map owns the nodes through shared pointers; parent links, child lists and the root list are
// plain pointers that give the tree its shape and order. A stored node therefore stands in the map
// and in one sibling list, and adding or removing has to change both. The observer hears of an
// added node once it is linked, but of a removal beforehand, while the subtree can still be read.
// The selection and NodeRef hold weak pointers, which turn empty when the map lets a node go.
Node* Node::Root() noexcept {
    Node* node = this;
    while (node->m_parent) node = node->m_parent;
    return node;
}

std::string Node::FullPath() const {
    std::vector<const Node*> chain;
    // Collected from the node up and then read backwards: c under b under a gives the chain c, b,
    // a and the path "a/b/c".
    for (const Node* node = this; node; node = node->m_parent) chain.push_back(node);
    const std::string separator = m_tree ? m_tree->PathSeparator : std::string("/");
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin()) path += separator;
        path += (*it)->m_text;
    }
    return path;
}

void Node::setExpanded(bool expanded) {
    // The observer hears real changes only, so EnsureVisible can call this on ancestors that are
    // already open.
    if (m_expanded == expanded) return;
    m_expanded = expanded;
    if (m_tree && m_tree->m_observer) m_tree->m_observer->expandedChanged(*this);
}

void Node::EnsureVisible() {
    // The node itself keeps its state. The ancestors open first, so the observer is asked to show
    // a node whose parents are expanded.
    for (Node* ancestor = m_parent; ancestor; ancestor = ancestor->m_parent) ancestor->setExpanded(true);
    if (m_tree && m_tree->m_observer) m_tree->m_observer->ensureVisible(*this);
}

TreeView::TreeView() = default;

TreeView::~TreeView() = default;

Node& TreeView::Add(Node* relative, Relationship relationship, const std::string& key, const std::string& text,
                    int image, std::optional<int> selectedImage) {
    // Both checks come before any change, so a throw leaves the tree as it was. An empty key skips
    // the first one: any number of nodes may have none.
    if (!key.empty() && m_nodes.count(key))
        throw RuntimeError(ErrorNumber::DuplicateKey, "Key is not unique in collection");
    if (relative && relative->m_tree != this) throw RuntimeError(ErrorNumber::InvalidArgument, "Invalid relative");

    // Where the node goes: the sibling list it joins and its place there.
    Node* parent = nullptr;
    // Without a relative the node is appended to the roots, whatever the relationship says.
    std::vector<Node*>* siblings = &m_roots;
    std::size_t at = m_roots.size();
    if (relative) {
        if (relationship == Relationship::Child) {
            parent = relative;
            siblings = &relative->m_children;
            at = siblings->size();
        } else {
            parent = relative->m_parent;
            siblings = parent ? &parent->m_children : &m_roots;
            // With siblings A, B, C and relative B, pos is 1: Next inserts at 2, Previous at 1
            // (which pushes B back), First at 0 and Last at 3.
            auto pos = static_cast<std::size_t>(std::find(siblings->begin(), siblings->end(), relative) - siblings->begin());
            switch (relationship) {
                case Relationship::First: at = 0; break;
                case Relationship::Last: at = siblings->size(); break;
                case Relationship::Next: at = pos + 1; break;
                case Relationship::Previous: at = pos; break;
                case Relationship::Child: break;
            }
        }
    }

    auto node = std::make_shared<Node>();
    node->m_tree = this;
    node->m_parent = parent;
    node->m_key = key;
    node->m_text = text;
    node->m_image = image;
    node->m_selectedImage = selectedImage;
    // A node without a key is stored under an internal name that no text key can take.
    node->m_storeKey = key.empty() ? std::string("\x01#") + std::to_string(++m_anonymous) : key;
    // The map shares ownership and keeps the node alive after this method; the sibling list gets
    // just the plain pointer.
    m_nodes.emplace(node->m_storeKey, node);
    siblings->insert(siblings->begin() + static_cast<std::ptrdiff_t>(at), node.get());
    if (m_observer) m_observer->nodeAdded(*node);
    return *node;
}

void TreeView::Clear() {
    // The plain root pointers go before the map frees what they point to. The counter for internal
    // names runs on.
    m_selected.reset();
    m_roots.clear();
    m_nodes.clear();
    if (m_observer) m_observer->treeCleared();
}

std::int32_t TreeView::Count() const noexcept { return static_cast<std::int32_t>(m_nodes.size()); }

Node* TreeView::Item(const std::string& key) const {
    if (key.empty()) return nullptr;
    auto it = m_nodes.find(key);
    // A text equal to an internal name would find a keyless node in the map; its m_key is empty
    // and differs, so the answer is still "absent".
    return it == m_nodes.end() || it->second->m_key != key ? nullptr : it->second.get();
}

Node& TreeView::ItemOrThrow(const std::string& key) const {
    Node* node = Item(key);
    if (!node) throw RuntimeError(ErrorNumber::NoSuchKey, "Element not found");
    return *node;
}

void TreeView::Remove(const std::string& key) {
    Node& node = ItemOrThrow(key);
    if (m_observer) m_observer->nodeRemoving(node);
    std::vector<Node*>& siblings = node.m_parent ? node.m_parent->m_children : m_roots;
    // Unlinked before the node is freed, so no sibling list keeps a dead pointer.
    siblings.erase(std::remove(siblings.begin(), siblings.end(), &node), siblings.end());
    removeSubtree(&node);
}

// Leaves sibling lists alone: Remove has already unlinked the top node, and the lists further down
// vanish with the nodes that hold them.
void TreeView::removeSubtree(Node* node) {
    // Children first; the node's own storage goes last, since the loop reads it.
    std::vector<Node*> children = node->m_children;
    for (Node* child : children) removeSubtree(child);
    const std::string storeKey = node->m_storeKey;   // the erase frees the node
    m_nodes.erase(storeKey);
}

Node* TreeView::SelectedItem() const noexcept { return m_selected.lock().get(); }

void TreeView::setSelectedItem(Node* node) {
    if (node && node->m_tree != this) throw RuntimeError(ErrorNumber::InvalidArgument, "Invalid node");
    // Stored as a weak pointer, so removing the selected node empties the selection without a
    // selectionChanged call.
    m_selected = node ? ref(node).m_node : std::weak_ptr<Node>();
    if (m_observer) m_observer->selectionChanged(node);
}

void TreeView::Refresh() {
    if (m_observer) m_observer->refreshed();
}

const std::vector<Node*>& TreeView::Roots() const noexcept { return m_roots; }

NodeRef TreeView::ref(Node* node) const {
    if (!node || node->m_tree != this) return NodeRef();
    // Looked up by the storage key, which finds keyless nodes as well.
    auto it = m_nodes.find(node->m_storeKey);
    if (it != m_nodes.end() && it->second.get() == node) return NodeRef(it->second);
    return NodeRef();
}

}  // namespace runtime
