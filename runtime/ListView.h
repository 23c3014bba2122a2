// Plain C++ model of the file list control: items with a text, an icon, a small icon
// and sub-items, and a view mode. The engine fills it; the Qt window shows it through
// an item model (so 100,000 items cost no widgets).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace runtime {

class ListView;

class ListItem {
public:
    const std::string& Text() const noexcept { return m_text; }
    void setText(const std::string& text);
    int Icon() const noexcept { return m_icon; }
    int SmallIcon() const noexcept { return m_smallIcon; }
    void setIcon(int icon) noexcept { m_icon = icon; }
    void setSmallIcon(int icon) noexcept { m_smallIcon = icon; }
    // SubItems(n), n from 1: the text of column n + 1. Missing ones read as empty.
    const std::string& SubItem(int n) const;
    void setSubItem(int n, const std::string& text);
    std::int32_t Index() const noexcept { return m_index; }   // 1-based position
    // The size the size column shows, in bytes, for sorting by it; -1 when it shows none.
    std::int64_t Bytes() const noexcept { return m_bytes; }
    void setBytes(std::int64_t bytes) noexcept { m_bytes = bytes; }

private:
    friend class ListView;
    ListView* m_list = nullptr;
    std::int32_t m_index = 0;
    std::string m_text;
    int m_icon = 0, m_smallIcon = 0;
    std::int64_t m_bytes = -1;
    std::vector<std::string> m_subItems;
};

// A reference to an item that means "no item" once the list is cleared.
class ListItemRef {
public:
    ListItemRef() = default;
    ListItem* get() const noexcept { return m_item.lock().get(); }
    explicit operator bool() const noexcept { return get() != nullptr; }
    ListItem* operator->() const noexcept { return get(); }
    void reset() noexcept { m_item.reset(); }

private:
    friend class ListView;
    explicit ListItemRef(std::weak_ptr<ListItem> item) : m_item(std::move(item)) {}
    std::weak_ptr<ListItem> m_item;
};

class ListObserver {
public:
    virtual ~ListObserver() = default;
    virtual void itemsAppended(std::int32_t first, std::int32_t last) = 0;  // 1-based, inclusive
    virtual void itemChanged(std::int32_t index) = 0;
    virtual void itemRemoved(std::int32_t index) = 0;                       // 1-based, the later ones moved up
    virtual void listCleared() = 0;
    virtual void viewChanged(int view) = 0;
    virtual void refreshed() = 0;
};

class ListView {
public:
    enum View : int { LargeIcons = 0, SmallIcons = 1, List = 2, Report = 3 };

    ListItem& Add(const std::string& text, int icon = 0, int smallIcon = 0);
    // Removes the item at index (1-based); the later items move one position forward.
    // RuntimeError(OutOfRange) outside. A reference to the removed item means nothing.
    void Remove(std::int32_t index);
    void Clear();
    std::int32_t Count() const noexcept { return static_cast<std::int32_t>(m_items.size()); }
    ListItem& Item(std::int32_t index) const;   // 1-based; RuntimeError(OutOfRange) outside
    int GetView() const noexcept { return m_view; }
    void SetView(int view);                      // RuntimeError(InvalidValue) outside 0..3
    void Refresh();
    ListItemRef ref(ListItem* item) const;

    void setObserver(ListObserver* observer) noexcept { m_observer = observer; }

private:
    friend class ListItem;
    std::vector<std::shared_ptr<ListItem>> m_items;
    int m_view = Report;
    ListObserver* m_observer = nullptr;
};

}  // namespace runtime
