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

// The name of the lock for the device given as `path`: that of the device
// it leads to, as lockdev names it: the path under /dev with its slashes
// made underscores (/dev/ttyUSB0 is ttyUSB0, /dev/pts/8 is pts_8), so that
// two links of one name in different folders are two locks and two links
// to one device are one.  A device outside /dev, or one that is not there,
// is named by its last path component.
std::string uucp_lock_name(const std::string& path);

// Locks the device given as `path` under uucp_lock_name(path).  0 when it is ours
// now (also when the lock folder cannot be written: then there is no lock
// file of ours); otherwise the id of the live process that holds it, with
// the lock file's path in `held_by`.  A lock whose process is gone is
// taken over.
pid_t uucp_lock(const std::string& path, std::string& held_by);

// Removes the lock files uucp_lock made.  Safe in any order of exit.
void uucp_unlock();

}  // namespace pc
