// The Linux form of keeping secrets out of core dumps.
#include "engine/SecretGuard.h"

#include <sys/prctl.h>

namespace engine {

bool keepSecretsOutOfCoreDumps() {
    // Not dumpable also keeps other processes of the same user from attaching to read it.
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

}  // namespace engine
