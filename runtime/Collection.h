// The runtime's keyed collection: items in insertion order at positions 1..Count, each
// optionally under a unique text key. Removing an item moves the later ones forward.
// Out-of-range positions, missing keys and duplicate keys raise runtime::RuntimeError.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/RuntimeError.h"

namespace runtime {

template <typename T>
class Collection {
public:
    void Add(T item, const std::string& key = {}) {
        if (!key.empty()) {
            if (m_keys.count(key)) throw RuntimeError(ErrorNumber::DuplicateKey, "Key is not unique in collection");
        }
        m_items.push_back(Entry{std::move(item), key});
        if (!key.empty()) m_keys.emplace(key, m_items.size() - 1);
    }

    std::int32_t Count() const noexcept { return static_cast<std::int32_t>(m_items.size()); }

    const T& Item(std::int32_t position) const { return m_items[index(position)].value; }
    const T& Item(const std::string& key) const { return m_items[indexOf(key)].value; }

    void Remove(std::int32_t position) { erase(index(position)); }
    void Remove(const std::string& key) { erase(indexOf(key)); }

    // Puts item at position in place of the one there, under the same key.
    void Replace(std::int32_t position, T item) { m_items[index(position)].value = std::move(item); }

    // Removes every item for which pred(item) holds, in one pass; the rest keep their
    // order. Returns how many went.
    template <typename Pred>
    std::int32_t RemoveIf(Pred pred) {
        std::vector<Entry> kept;
        kept.reserve(m_items.size());
        for (auto& entry : m_items)
            if (!pred(static_cast<const T&>(entry.value))) kept.push_back(std::move(entry));
        const auto removed = static_cast<std::int32_t>(m_items.size() - kept.size());
        m_items = std::move(kept);
        m_keys.clear();
        for (std::size_t i = 0; i < m_items.size(); ++i)
            if (!m_items[i].key.empty()) m_keys.emplace(m_items[i].key, i);
        return removed;
    }

    // Empties the collection at any size.
    void Clear() noexcept {
        m_items.clear();
        m_keys.clear();
    }

    // Range-for visits the items in order from position 1.
    class const_iterator {
    public:
        using Inner = typename std::vector<typename Collection::Entry>::const_iterator;
        explicit const_iterator(Inner it) : m_it(it) {}
        const T& operator*() const { return m_it->value; }
        const T* operator->() const { return &m_it->value; }
        const_iterator& operator++() { ++m_it; return *this; }
        bool operator==(const const_iterator& other) const { return m_it == other.m_it; }
        bool operator!=(const const_iterator& other) const { return m_it != other.m_it; }

    private:
        Inner m_it;
    };
    const_iterator begin() const { return const_iterator(m_items.begin()); }
    const_iterator end() const { return const_iterator(m_items.end()); }

private:
    struct Entry {
        T value;
        std::string key;
    };

    std::size_t index(std::int32_t position) const {
        if (position < 1 || position > Count()) throw RuntimeError(ErrorNumber::OutOfRange, "Subscript out of range");
        return static_cast<std::size_t>(position - 1);
    }
    std::size_t indexOf(const std::string& key) const {
        auto it = m_keys.find(key);
        if (it == m_keys.end()) throw RuntimeError(ErrorNumber::NoSuchKey, "Element not found");
        return it->second;
    }
    void erase(std::size_t i) {
        if (!m_items[i].key.empty()) m_keys.erase(m_items[i].key);
        m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(i));
        for (auto& [k, pos] : m_keys)
            if (pos > i) --pos;
    }

    std::vector<Entry> m_items;
    std::unordered_map<std::string, std::size_t> m_keys;
};

}  // namespace runtime
