#include "AccessibleRoles.h"

#include "FigureLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace {

// A figure: static text, its value as the description, read when asked.
class TFigureAccessible : public QAccessibleWidget {
public:
    explicit TFigureAccessible(TFigureLabel *figure)
        : QAccessibleWidget(figure, QAccessible::StaticText), figure_(figure)
    {
    }

    [[nodiscard]] QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Description ? figure_->Text() : QAccessibleWidget::text(kind);
    }

private:
    TFigureLabel *figure_;
};

// Qt asks for each class of an object, most derived first.
QAccessibleInterface *roleFor(const QString &className, QObject *object)
{
    if (object == nullptr || !object->isWidgetType())
        return nullptr;
    auto *const widget = static_cast<QWidget *>(object);
    if (className == QLatin1String("TMainForm") || className == QLatin1String("TWatchView"))
        return new QAccessibleWidget(widget, QAccessible::Window);
    if (className == QLatin1String("TPanel"))
        return new QAccessibleWidget(widget, QAccessible::Pane);
    if (className == QLatin1String("TFigureLabel"))
        return new TFigureAccessible(static_cast<TFigureLabel *>(widget));
    return nullptr;
}

} // namespace

void InstallAccessibleRoles()
{
    static const bool installed = [] {
        QAccessible::installFactory(roleFor);
        return true;
    }();
    (void)installed;
}
