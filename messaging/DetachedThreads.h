#pragma once

#include <functional>

namespace ondara {

// Starts `work` on a thread that nobody joins: the thread ends on its own
// when the work is done (a capture thread, the local acquisition center's
// service thread). Throws std::system_error when no thread can be started.
void startDetachedThread(std::function<void()> work);

// The threads started this way that have not finished yet. Tests wait for
// it to drop to zero before they let go of what those threads use.
int runningDetachedThreads();

// Names the calling thread (at most 15 characters), as top and /proc show it.
void nameThisThread(const char* name);

} // namespace ondara
