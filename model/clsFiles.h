// One remote file entry as a listing reported it: the record kept in the listing cache.
#pragma once

#include <cstdint>
#include <string>

namespace model {

// Fields in their declared order. Records are shared (std::shared_ptr) and never changed
// once added to a colFiles.
struct clsFiles {
    std::string sPtah;          // tree path of the directory node being listed
    std::string sFile;          // the entry's name
    std::int64_t sSize = 0;     // the size in bytes
    std::string sWriteTime;     // display date text, empty when none could be formed
    bool bSizeExact = false;    // sSize is the listing's exact byte count: it checks a download
    std::uint64_t listedFileTime = 0;   // the listing's time (a file time, UTC); 0 when it gave none
    bool bSpecial = false;      // neither file nor folder (a device, pipe, socket): no size, not fetched
};

}  // namespace model
