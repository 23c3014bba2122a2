// How a file entry shows in the list: one place for the listing, the cache and the
// updates after a command.
#pragma once

#include <cstdint>
#include <string>

#include "model/ListingText.h"
#include "model/clsFiles.h"
#include "runtime/ListView.h"

namespace engine {

// Size and date columns of an item; a special entry (neither file nor folder) shows no size.
inline void setListItemDetails(runtime::ListItem& item, std::int64_t size, const std::string& date,
                               bool special = false) {
    item.setSubItem(1, special ? std::string() : model::FormatSize(size));
    item.setBytes(special ? -1 : size);
    item.setSubItem(2, date);
}

inline runtime::ListItem& addListItem(runtime::ListView& list, const std::string& name, std::int64_t size,
                                      const std::string& date, bool special = false) {
    const int icon = special ? model::SpecialIconIndex : model::GetIconIndex(name);
    runtime::ListItem& item = list.Add(name, icon, icon);
    setListItemDetails(item, size, date, special);
    return item;
}

// A cached entry as the list shows it.
inline runtime::ListItem& addListItem(runtime::ListView& list, const model::clsFiles& record) {
    return addListItem(list, record.sFile, record.sSize, record.sWriteTime, record.bSpecial);
}

}  // namespace engine
