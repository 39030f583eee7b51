// What a user is told when no runtime folder could be made for the player's
// lock: which folder Qt refused and why, and what to do.
#pragma once

#include <QString>

// Why Qt gave no runtime folder, for the message that ends the player.
QString noRuntimeFolder();
