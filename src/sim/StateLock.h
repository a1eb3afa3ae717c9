#pragma once

#include "platform/UniqueFd.h"

#include <memory>
#include <string>

namespace varnel::sim {

// What keeps one device of a state folder to one process: an exclusive lock on the folder
// itself (which cannot be unlinked from under its holder, so removing a lock file's name
// frees nothing), shared by every device of this process in that folder, and the device's
// own lock file ("NAME.lock") beside its state, which keeps two owners within one process
// apart.
struct StateLock {
    std::shared_ptr<const UniqueFd> folder;
    UniqueFd device;
    bool busy = false; // another owner holds the device: it must not be used here
};

// Takes both locks for 'lockName' in the folder open at 'dir' (named 'dirPath' in messages).
// False with 'error' for a lock that cannot be had nor shown to be another's: a lock file that
// is not a regular file, or one the folder's user may not open ("busy or not ours").
bool TakeStateLock(int dir, const std::string& dirPath, const std::string& lockName, StateLock& lock,
                   std::string& error);

// The decision for a lock file that could not be opened with 'openError': true when running
// without it loses nothing (the folder cannot be written, so nothing can be saved there).
bool MayGoWithoutLockFile(int openError, bool folderWritable);

} // namespace varnel::sim
