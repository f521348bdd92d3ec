#include "PlatformStart.h"

#include <QByteArray>
#include <QVector>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};

// Messages of the start, held until it is known whether it failed. Only the
// main thread starts the platform, before any other thread exists.
QVector<HeldMessage> held;

void holdMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg) {
        std::fputs("cos-tester: no display to show the window on (is DISPLAY set?); "
                   "to run without one: QT_QPA_PLATFORM=offscreen cos-tester\n",
                   stderr);
        std::exit(1);
    }
    held.push_back({type, QByteArray(context.category), text});
}

} // namespace

PlatformStart::PlatformStart() : previous_(qInstallMessageHandler(holdMessage)) {}

PlatformStart::~PlatformStart()
{
    qInstallMessageHandler(previous_);
    for (const HeldMessage &message : std::exchange(held, {})) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        qt_message_output(message.type, context, message.text);
    }
}
