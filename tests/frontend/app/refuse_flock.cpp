// Preloaded into the player, it stands for a file system that refuses locks
// (some network and user-space file systems): every flock fails as there.
#include <cerrno>

extern "C" int flock(int, int) {
  errno = ENOLCK;
  return -1;
}
