#include "InputDiscard.h"

#include <QCoreApplication>
#include <QEvent>

TInputDiscard::TInputDiscard()
{
    // The application's filter sees every event before its receiver: input
    // goes to the window's platform window first and never reaches a
    // control. The user's input is processed and eaten here, not excluded
    // from the loop (QEventLoop::ExcludeUserInputEvents), which would keep
    // it queued until the wait is over and then act on it.
    QCoreApplication::instance()->installEventFilter(this);
}

TInputDiscard::~TInputDiscard()
{
    Serve();
    QCoreApplication::instance()->removeEventFilter(this);
}

void TInputDiscard::Serve()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
}

bool TInputDiscard::eventFilter(QObject *, QEvent *event)
{
    if (event->isInputEvent()) // keys, mouse, wheel, touch, tablet, hover, context menu
        return true;
    switch (event->type()) {
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::Gesture:
    case QEvent::GestureOverride:
        return true;
    default:
        return false;
    }
}
