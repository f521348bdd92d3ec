#include "MainUnit.h"

#include <QApplication>

#include <memory>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // FormCreate fills the card list while the window is created.
    const auto form = std::make_unique<TMainForm>();
    MainForm = form.get();
    form->show();
    // Once the loop has ended no watcher report is served any more; a watcher
    // still running is not waited for and ends with the process.
    return application.exec();
}
