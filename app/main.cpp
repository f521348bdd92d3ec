#include "Arguments.h"
#include "CommandLine.h"
#include "FileName.h"
#include "KeyboardHabits.h"
#include "MainUnit.h"
#include "PlatformStart.h"
#include "StandardStreams.h"
#include "TerminationRequests.h"

#include <QApplication>
#include <QIcon>

#include <memory>
#include <optional>

namespace {

QIcon programIcon()
{
    QIcon icon;
    for (const char *size : {"16", "32", "64", "256"})
        icon.addFile(QStringLiteral(":/icons/%1.png").arg(QLatin1String(size)));
    return icon;
}

} // namespace

int main(int argc, char *argv[])
{
    IgnoreBrokenPipes();
    QCoreApplication::setApplicationName(QStringLiteral("cos-tester"));
    QCoreApplication::setApplicationVersion(QStringLiteral(COS_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("cos-tester"));
    if (const auto answered = AnswerBeforeStart(ArgumentsOf(argc, argv)))
        return *answered;

    std::optional<PlatformStart> start(std::in_place);
    QApplication application(argc, argv);
    start.reset();
    // The words the application object has left, as they were given.
    const TProgramOptions options = ReadOptions(ApplicationArguments(argc, argv));
    if (options.exitStatus)
        return *options.exitStatus;
    QApplication::setWindowIcon(programIcon());
    // The context-menu key and Shift+F10, in every window alike.
    const TMenuKeys menuKeys;

    // FormCreate fills the card list while the window is created.
    const auto form = std::make_unique<TMainForm>();
    MainForm = form.get();
    if (!options.logFile.isEmpty())
        form->SetLogFile(options.logFile, options.appendLog);
    // The system's request to end closes the window as its user would.
    const TerminationRequests termination([&form](const char *) { form->Close(); });
    form->show();
    if (options.openView)
        form->OpenWatchView();
    // Once the loop has ended no watcher report is served any more; a watcher
    // still running is not waited for and ends with the process.
    return application.exec();
}
