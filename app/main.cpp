#include "MainUnit.h"
#include "PlatformStart.h"
#include "TerminationRequests.h"

#include <QApplication>

#include <memory>
#include <optional>

int main(int argc, char *argv[])
{
    std::optional<PlatformStart> start(std::in_place);
    QApplication application(argc, argv);
    start.reset();
    // FormCreate fills the card list while the window is created.
    const auto form = std::make_unique<TMainForm>();
    MainForm = form.get();
    // The system's request to end closes the window as its user would.
    const TerminationRequests termination([&form] { form->Close(); });
    form->show();
    // Once the loop has ended no watcher report is served any more; a watcher
    // still running is not waited for and ends with the process.
    return application.exec();
}
