#include "platform/thread_priority.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

void lowerThisThreadsPriority() {
#ifdef _WIN32
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
#else
    // On Linux the nice value is the thread's own: 0 names the calling thread.
    setpriority(PRIO_PROCESS, 0, 19);
#endif
}
