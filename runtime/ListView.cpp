// The file list control in plain C++: items with text, icons and sub-items, the view
// mode, and an observer that lets a window mirror every change.
#include "runtime/ListView.h"

#include "runtime/RuntimeError.h"

namespace runtime {

namespace {
// Items sit in a vector of shared pointers in display order, and each carries its own 1-based
// position and a pointer back to the list. A change goes into the model first and is then
// announced to the observer, if one is set, so a handler that reads the list finds the new state.
// Add, Remove and Clear keep positions and back pointers in step with the vector. Item and Remove
// throw for a position out of range, while SubItem and ref answer a miss with an empty value.
const std::string kEmpty;
}

void ListItem::setText(const std::string& text) {
    m_text = text;
    // A removed item has no list any more: its text still changes, but nobody is told.
    if (m_list && m_list->m_observer) m_list->m_observer->itemChanged(m_index);
}

const std::string& ListItem::SubItem(int n) const {
    // kEmpty lives as long as the program, so a miss can return a reference too.
    if (n < 1 || static_cast<std::size_t>(n) > m_subItems.size()) return kEmpty;
    return m_subItems[static_cast<std::size_t>(n - 1)];
}

void ListItem::setSubItem(int n, const std::string& text) {
    // Sub-items stand for the list's further columns; a few are plenty.
    constexpr int kMaxSubItems = 64;
    if (n < 1 || n > kMaxSubItems) throw RuntimeError(ErrorNumber::OutOfRange, "Invalid property array index");
    // The gap is filled with empty texts: setting sub-item 3 on an item that has none makes three,
    // and 1 and 2 read as empty. A lower n never shortens the list.
    if (static_cast<std::size_t>(n) > m_subItems.size()) m_subItems.resize(static_cast<std::size_t>(n));
    m_subItems[static_cast<std::size_t>(n - 1)] = text;
    if (m_list && m_list->m_observer) m_list->m_observer->itemChanged(m_index);
}

ListItem& ListView::Add(const std::string& text, int icon, int smallIcon) {
    auto item = std::make_shared<ListItem>();
    item->m_list = this;
    item->m_text = text;
    item->m_icon = icon;
    item->m_smallIcon = smallIcon;
    m_items.push_back(item);
    // Counted after the push, so the first item gets 1.
    item->m_index = Count();
    if (m_observer) m_observer->itemsAppended(item->m_index, item->m_index);
    return *item;
}

void ListView::Remove(std::int32_t index) {
    if (index < 1 || index > Count()) throw RuntimeError(ErrorNumber::OutOfRange, "Index out of bounds");
    // The back pointer is cut before the erase, which may free the item.
    const auto at = m_items.begin() + (index - 1);
    (*at)->m_list = nullptr;
    m_items.erase(at);
    // Removing 2 of 4 starts at i = 1, where the old third item now sits and becomes 2.
    for (auto i = static_cast<std::size_t>(index - 1); i < m_items.size(); ++i)
        m_items[i]->m_index = static_cast<std::int32_t>(i + 1);
    if (m_observer) m_observer->itemRemoved(index);
}

void ListView::Clear() {
    for (auto& item : m_items) item->m_list = nullptr;
    m_items.clear();
    if (m_observer) m_observer->listCleared();
}

ListItem& ListView::Item(std::int32_t index) const {
    if (index < 1 || index > Count()) throw RuntimeError(ErrorNumber::OutOfRange, "Index out of bounds");
    return *m_items[static_cast<std::size_t>(index - 1)];
}

void ListView::SetView(int view) {
    if (view < LargeIcons || view > Report) throw RuntimeError(ErrorNumber::InvalidValue, "Invalid property value");
    m_view = view;
    if (m_observer) m_observer->viewChanged(view);
}

void ListView::Refresh() {
    if (m_observer) m_observer->refreshed();
}

ListItemRef ListView::ref(ListItem* item) const {
    // The item itself is read here, so the pointer must be null or point to a live item.
    if (!item || item->m_list != this || item->m_index < 1 || item->m_index > Count()) return ListItemRef();
    const auto& stored = m_items[static_cast<std::size_t>(item->m_index - 1)];
    return stored.get() == item ? ListItemRef(stored) : ListItemRef();
}

}  // namespace runtime
