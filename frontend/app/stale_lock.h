// A lock file whose holder is gone, told and removed, whether or not the
// file system takes locks: Qt's lock file removes one only where flock
// works, and never one without its information, so that after a crash no
// copy would ever start again. One copy per user (single_instance.cpp)
// calls these as it takes its lock.
#pragma once

#include <QLockFile>

// Takes `lock`, removing first one whose holder is gone, and adds this
// process's start to its information, by which a later copy tells this
// process from another given its id once it ends. NoError once taken;
// LockFailedError while something stands at its name that is not removed;
// else why it could not be made.
QLockFile::LockError tryTake(QLockFile& lock);
// Removes `lock` when its holder is gone; true when it is gone now.
bool removeStale(const QLockFile& lock);
// Whether a later copy waits for `lock`'s holder, as for a player starting
// or quitting: by the same rules as its removal, but for a process that
// runs another program, which nothing tells from a holder that noted no start.
bool holderLives(const QLockFile& lock);
// What a later copy that gives up tells its user of `lock`, where it is kept
// though its holder may be no player (its process, another program, another
// machine's, no file): the file and what is behind it. Empty where a player
// is known to hold it.
QString holderDoubt(const QLockFile& lock);
