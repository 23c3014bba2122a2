// How a file entry shows in the list: one place for the listing, the cache and the
// updates after a command.
#pragma once

#include <cstdint>
#include <string>

#include "model/ListingText.h"
#include "runtime/ListView.h"

namespace engine {

// Size and date columns of an item.
inline void setListItemDetails(runtime::ListItem& item, std::int64_t size, const std::string& date) {
    item.setSubItem(1, model::FormatSize(size));
    item.setBytes(size);
    item.setSubItem(2, date);
}

inline runtime::ListItem& addListItem(runtime::ListView& list, const std::string& name, std::int64_t size,
                                      const std::string& date) {
    const int icon = model::GetIconIndex(name);
    runtime::ListItem& item = list.Add(name, icon, icon);
    setListItemDetails(item, size, date);
    return item;
}

}  // namespace engine
