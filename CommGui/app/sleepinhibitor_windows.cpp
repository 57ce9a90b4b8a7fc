// The thread's execution state: the system stays awake while the thread that
// runs the bulk run says it is required.
#include <windows.h>

#include <QString>

#include "log.h"
#include "sleepinhibitor.h"

struct SleepInhibitor::Held {
    bool set = false;
};

SleepInhibitor::SleepInhibitor() : held(std::make_unique<Held>()) {
    held->set = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;
    if (!held->set)
        Log::line(
            QStringLiteral("无法阻止系统休眠（SetThreadExecutionState 错误 %1），发布照常进行")
                .arg(GetLastError()));
}

SleepInhibitor::~SleepInhibitor() {
    if (held->set) SetThreadExecutionState(ES_CONTINUOUS);
}
