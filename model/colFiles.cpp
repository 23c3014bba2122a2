// colFiles: record creation and appending.
#include "model/colFiles.h"

namespace model {

colFiles::Record colFiles::Add(const std::string& sPtah, const std::string& sFile, std::int64_t sSize,
                               const std::string& sWriteTime, const std::string& sKey, bool bSizeExact,
                               std::uint64_t listedFileTime, bool bSpecial) {
    auto record = std::make_shared<clsFiles>();
    record->sPtah = sPtah;
    record->sFile = sFile;
    record->sSize = sSize;
    record->sWriteTime = sWriteTime;
    record->bSizeExact = bSizeExact;
    record->listedFileTime = listedFileTime;
    record->bSpecial = bSpecial;
    Record shared = record;
    m_col.Add(shared, sKey);
    return shared;
}

}  // namespace model
