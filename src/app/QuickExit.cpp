#include "app/QuickExit.h"

#include "platform/picture/Scheduler.h"

#include <unistd.h>

namespace app {

void EndBackgroundWork(std::chrono::milliseconds bound)
{
    if (!platform::Scheduler::Shared().Stop(bound))
        _exit(0); // no destructors: they would wait for the very work that is stuck
}

} // namespace app
