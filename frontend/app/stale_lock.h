// A lock file whose holder is gone, told and removed, whether or not the
// file system takes locks: Qt's lock file removes one only where flock
// works, and never one without its information, so that after a crash no
// copy would ever start again. One copy per user (single_instance.cpp)
// calls these as it takes its lock.
#pragma once

#include <QLockFile>

// Takes `lock`, removing first one whose holder is gone, and adds this
// process's start to its information, by which a later copy tells this
// process from another given its id once it ends.
bool tryTake(QLockFile& lock);
// Removes `lock` when its holder is gone; true when it is gone now.
bool removeStale(const QLockFile& lock);
// Whether `lock` still has a holder, by the same rules as its removal.
bool holderLives(const QLockFile& lock);
