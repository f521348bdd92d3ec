#include "PlatformStart.h"

#include <QByteArray>
#include <QVector>

#include <algorithm>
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

QtMessageHandler previousHandler = nullptr;

// Qt's platform plugins say so when they cannot reach the display (xcb:
// "could not connect to display", wayland: "Failed to create wl_display"),
// before the start's fatal message; a plugin that is missing or broken says
// other things, under qt.qpa.plugin.
bool isDisplayFailure(const HeldMessage &message)
{
    return message.category.startsWith("qt.qpa.") && message.category != "qt.qpa.plugin"
           && message.text.contains(QLatin1String("display"), Qt::CaseInsensitive);
}

void replay(QtMessageHandler handler, const HeldMessage &message)
{
    const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
    if (handler != nullptr)
        handler(message.type, context, message.text);
    else
        qt_message_output(message.type, context, message.text);
}

void holdMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg) {
        if (std::any_of(held.begin(), held.end(), isDisplayFailure)) {
            std::fputs("cos-tester: no display to show the window on (is DISPLAY set?); "
                       "to run without one: QT_QPA_PLATFORM=offscreen cos-tester\n",
                       stderr);
            std::exit(1);
        }
        // Any other failure of the start in Qt's own words, and Qt's end.
        for (const HeldMessage &message : std::exchange(held, {}))
            replay(previousHandler, message);
        qInstallMessageHandler(previousHandler);
        replay(previousHandler, {type, QByteArray(context.category), text});
        return;
    }
    held.push_back({type, QByteArray(context.category), text});
}

} // namespace

PlatformStart::PlatformStart() : previous_(qInstallMessageHandler(holdMessage))
{
    previousHandler = previous_;
}

PlatformStart::~PlatformStart()
{
    qInstallMessageHandler(previous_);
    for (const HeldMessage &message : std::exchange(held, {}))
        replay(previous_, message);
}
