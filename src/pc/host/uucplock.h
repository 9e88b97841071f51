// SPDX-License-Identifier: MIT
// UUCP lock files, as minicom, cu and the other serial programs keep them:
// a file LCK..<name> in the lock folder, holding the process id of the
// program that has the device open, as ten characters right-aligned and a
// newline (an old program may have written it as a binary int).
//
// The lock folder is named by the environment variable TLMMON_LOCK_DIR;
// without it, /run/lock and /var/lock are both looked at and the first of
// them that is there holds our lock.
#pragma once

#include <string>
#include <sys/types.h>

namespace pc {

// Locks the device given as `path` under the name it was given by (its last
// path component) and under the device it resolves to.  0 when it is ours
// now (also when the lock folder cannot be written: then there is no lock
// file of ours); otherwise the id of the live process that holds it, with
// the lock file's path in `held_by`.  A lock whose process is gone is
// taken over.
pid_t uucp_lock(const std::string& path, std::string& held_by);

// Removes the lock files uucp_lock made.  Safe in any order of exit.
void uucp_unlock();

}  // namespace pc
