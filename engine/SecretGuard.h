// A process that holds a password keeps it out of core dumps: a dump of a crash (or one
// taken on request) would otherwise carry it in the clear to wherever dumps are kept.
#pragma once

namespace engine {

// Marks the process not dumpable (Linux: PR_SET_DUMPABLE 0), once a password is held; it
// stays so, as copies of the password may remain in freed memory. True when it holds.
bool keepSecretsOutOfCoreDumps();

}  // namespace engine
