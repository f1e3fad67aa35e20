#pragma once

#include <functional>

namespace ondara {

// Starts `work` on a thread that nobody joins: the thread ends on its own
// when the work is done (a capture thread, the local acquisition center's
// service thread). `name` (at most 15 characters) is what top and /proc show
// for it. Throws std::system_error when no thread can be started.
void startDetachedThread(std::function<void()> work, const char* name = nullptr);

// Names the calling thread (at most 15 characters), as top and /proc show it.
void nameThisThread(const char* name);

// The threads started this way that have not finished yet. Tests wait for
// it to drop to zero before they let go of what those threads use.
int runningDetachedThreads();

} // namespace ondara
