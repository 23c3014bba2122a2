// The ordered collection of file records behind the listing cache: positions 1..Count,
// optional unique keys, linear scans only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/clsFiles.h"
#include "runtime/Collection.h"

namespace model {

class colFiles {
public:
    using Record = std::shared_ptr<const clsFiles>;

    // Creates a record, appends it (under sKey when that is not empty) and returns it.
    // A key already present raises runtime::RuntimeError and adds nothing.
    Record Add(const std::string& sPtah, const std::string& sFile, std::int64_t sSize, const std::string& sWriteTime,
               const std::string& sKey = {}, bool bSizeExact = false, std::uint64_t listedFileTime = 0,
               bool bSpecial = false);
    const Record& Item(std::int32_t position) const { return m_col.Item(position); }
    const Record& Item(const std::string& key) const { return m_col.Item(key); }
    std::int32_t Count() const noexcept { return m_col.Count(); }
    void Remove(std::int32_t position) { m_col.Remove(position); }
    void Remove(const std::string& key) { m_col.Remove(key); }
    // The record at position becomes record (a record itself never changes).
    void Replace(std::int32_t position, Record record) { m_col.Replace(position, std::move(record)); }
    template <typename Pred>
    std::int32_t RemoveIf(Pred pred) { return m_col.RemoveIf(pred); }
    // Empties the collection whatever its size.
    void Clear() noexcept { m_col.Clear(); }

    auto begin() const { return m_col.begin(); }
    auto end() const { return m_col.end(); }

private:
    runtime::Collection<Record> m_col;
};

}  // namespace model
