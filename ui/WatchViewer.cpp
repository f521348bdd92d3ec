#include "WatchViewer.h"

#include "KeyboardHabits.h"
#include "WatchView.h"

#include <QAction>
#include <QLabel>
#include <QWidget>

QKeySequence WatchViewKey()
{
    return {Qt::CTRL | Qt::SHIFT | Qt::Key_V};
}

TWatchViewer::TWatchViewer(QWidget &window, TFrameClock &frames,
                           const std::array<QLabel *, 3> &readoutLines, const TWatchSession &watch)
    : QObject(&window), live_(watch), frames_(frames),
      open_(new QAction(QStringLiteral("Watch view"), &window))
{
    open_->setObjectName(QStringLiteral("WatchViewAction"));
    open_->setShortcut(WatchViewKey());
    open_->setShortcutContext(Qt::WindowShortcut);
    open_->setShortcutVisibleInContextMenu(true);
    connect(open_, &QAction::triggered, this, &TWatchViewer::Open);
    // One action for the key and the menus, so that the key is bound once.
    window.addAction(open_);
    // Where the view is, told where it is missed: on the lines that show
    // only the latest bytes. Their menu opens from the keyboard too.
    const QString whereTheViewIs =
        QStringLiteral("Every event in the watch view: %1, or this line's context menu")
            .arg(WatchViewKey().toString(QKeySequence::NativeText));
    for (QLabel *const line : readoutLines) {
        line->addAction(open_);
        line->setContextMenuPolicy(Qt::ActionsContextMenu);
        line->setToolTip(whereTheViewIs);
        TakeFocusByTab(*line);
    }
}

TWatchViewer::~TWatchViewer() = default;

void TWatchViewer::Wake()
{
    if (view_ != nullptr)
        view_->Wake();
}

void TWatchViewer::Open()
{
    if (view_ == nullptr)
        view_ = std::make_unique<TWatchView>(live_, frames_);
    view_->show();
    view_->raise();
    view_->activateWindow();
}
