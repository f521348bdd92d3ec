/*
 * Picks the accessible interface, and so the role, that assistive tools get for the program's own
 * widget classes. InstallAccessibleRoles registers roleFor with QAccessible, and Qt then calls it
 * with a class name and an object. A null answer leaves the object to other factories or to the
 * name of its next base class.
 */
#include "AccessibleRoles.h"

#include "BitLamps.h"
#include "FigurePanel.h"
#include "PartsAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace {

// Qt asks for each class of an object, most derived first.
QAccessibleInterface *roleFor(const QString &className, QObject *object)
{
    // The static_casts below check nothing at run time, so they rely on this test and on the class
    // name.
    if (object == nullptr || !object->isWidgetType())
        return nullptr;
    auto *const widget = static_cast<QWidget *>(object);
    if (className == QLatin1String("TMainForm") || className == QLatin1String("TWatchView"))
        return new QAccessibleWidget(widget, QAccessible::Window);
    if (className == QLatin1String("TPanel"))
        return new QAccessibleWidget(widget, QAccessible::Pane);
    if (className == QLatin1String("TBitLamps"))
        return new TPartsAccessible(widget, *static_cast<TBitLamps *>(widget),
                                    QAccessible::Grouping);
    if (className == QLatin1String("TFigurePanel"))
        return new TPartsAccessible(widget, *static_cast<TFigurePanel *>(widget),
                                    QAccessible::Grouping);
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
