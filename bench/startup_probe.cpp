// Preloaded into a Qt program (LD_PRELOAD) by the start-up benchmark: when the
// program's first window is exposed, it writes the monotonic time and the
// peak resident memory to the file descriptor in COS_PROBE_FD and ends the
// process at once.
#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

void report()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    if (const char *const fd = std::getenv("COS_PROBE_FD"))
        dprintf(std::atoi(fd), "%lld %ld\n",
                static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec,
                usage.ru_maxrss);
    _exit(0);
}

class ExposeProbe : public QObject {
protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Expose) {
            const auto *const window = qobject_cast<QWindow *>(object);
            if (window != nullptr && window->isExposed())
                report();
        }
        return false;
    }
};

void installProbe()
{
    QCoreApplication::instance()->installEventFilter(new ExposeProbe);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
