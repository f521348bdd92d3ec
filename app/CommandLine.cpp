/*
 * Turns an argument list into either an exit status or the options of a run. Both entry points
 * build a fresh Parser, feed it the arguments and ask for the same answer to --help and --version.
 * They differ in what a failed parse means: AnswerBeforeStart passes over it, ReadOptions refuses
 * it. A refusal prints one usage line and puts its status in exitStatus, which the caller has to
 * look at before it uses the other fields.
 */
#include "CommandLine.h"

#include "RepeatedOption.h"
#include "StandardStreams.h"
#include "Usage.h"
#include "WatchViewer.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace {

class Parser {
public:
    Parser()
        : help_(parser_.addHelpOption()), version_(parser_.addVersionOption()),
          log_(QStringLiteral("log"),
               QStringLiteral("Writes every watch to <file>: when and on which card it began, "
                              "every event shown and how it ended (CSV, as cos-watch --format "
                              "csv writes it); a <file> ending in .vcd gets the waveform of "
                              "the latest watch instead (as cos-watch --format vcd). The file "
                              "is emptied first."),
               QStringLiteral("file")),
          append_(QStringLiteral("log-append"),
                  QStringLiteral("With --log: adds to <file> instead of emptying it.")),
          view_(QStringLiteral("view"),
                QStringLiteral("Opens the watch view at start: the figures of the watch, a lamp "
                               "per input bit and a timeline. %1 in the main window, or the "
                               "readout lines' context menu, opens it at any time.")
                    .arg(WatchViewKey().toString(QKeySequence::PortableText)))
    {
        // An option has to be registered before parse, or it is reported as unknown; the members
        // are kept because isSet and value are asked with them later.
        parser_.addOption(log_);
        parser_.addOption(append_);
        parser_.addOption(view_);
        parser_.setApplicationDescription(QStringLiteral(
            "Tests the change-of-state interrupt of digital I/O cards through the card "
            "driver library VELDRAN."));
    }

    bool parse(const QStringList &arguments) { return parser_.parse(arguments); }

    // --help or --version, answered.
    std::optional<int> answer() const
    {
        // Qt registers help-all as an option of its own beside the one addHelpOption returns, so
        // help_ alone would miss it.
        if (parser_.isSet(help_) || parser_.isSet(QStringLiteral("help-all"))) {
            QString text = parser_.helpText();
            // Without an application object Qt has no program path for the usage line and can
            // leave this placeholder; the name set statically by main takes its place.
            text.replace(QLatin1String("<executable_name>"), QCoreApplication::applicationName());
            TellUser(QCoreApplication::applicationName(), text, false);
            return 0;
        }
        if (parser_.isSet(version_)) {
            TellUser(QCoreApplication::applicationName(),
                     QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                   QCoreApplication::applicationVersion()),
                     false);
            return 0;
        }
        return std::nullopt;
    }

    [[nodiscard]] QString errorText() const { return parser_.errorText(); }
    [[nodiscard]] std::optional<QString> repeated() const
    {
        // Only the two log options are handed over, so a second --view is not reported from here:
        // it merely sets the same flag again.
        return RepeatedOption(parser_, {log_, append_});
    }
    [[nodiscard]] bool logGiven() const { return parser_.isSet(log_); }
    // Empty both when --log is absent and when it was given an empty value; logGiven tells the two
    // apart.
    [[nodiscard]] QString logFile() const { return parser_.value(log_); }
    [[nodiscard]] bool appendLog() const { return parser_.isSet(append_); }
    [[nodiscard]] bool openView() const { return parser_.isSet(view_); }
    [[nodiscard]] QStringList positional() const { return parser_.positionalArguments(); }

private:
    // Must stay declared ahead of the options: members are initialised in this order, and help_
    // and version_ come from calls on parser_.
    QCommandLineParser parser_;
    QCommandLineOption help_;
    QCommandLineOption version_;
    QCommandLineOption log_;
    QCommandLineOption append_;
    QCommandLineOption view_;
};

// Hands back the status so that a caller can report the refusal and assign it to exitStatus in one
// step.
int refuse(const QString &what)
{
    const QString program = QCoreApplication::applicationName();
    TellUser(program, QString::fromStdString(UsageLine(program.toStdString(), what.toStdString())),
             true);
    return exitUsage;
}

} // namespace

std::optional<int> AnswerBeforeStart(const QStringList &arguments)
{
    // With "-platform offscreen --help" the parse fails, yet --help is still recorded as set, so
    // the answer is 0.
    Parser parser;
    parser.parse(arguments); // an unknown option may be one of Qt's: decided later
    return parser.answer();
}

TProgramOptions ReadOptions(const QStringList &arguments)
{
    Parser parser;
    TProgramOptions options;
    // The first condition that holds decides, so one line is printed at most. The repeat check
    // comes before the value checks, since value gives just the last of several --log values.
    if (!parser.parse(arguments))
        options.exitStatus = refuse(parser.errorText());
    else if (const auto answered = parser.answer())
        options.exitStatus = answered;
    else if (!parser.positional().isEmpty())
        options.exitStatus =
            refuse(QStringLiteral("unexpected argument '%1'").arg(parser.positional().first()));
    else if (const auto repeated = parser.repeated())
        options.exitStatus = refuse(*repeated);
    else if (parser.logGiven() && parser.logFile().isEmpty())
        options.exitStatus = refuse(QStringLiteral("--log needs a file name"));
    else if (parser.appendLog() && !parser.logGiven())
        options.exitStatus = refuse(QStringLiteral("--log-append goes with --log"));
    // Filled in even after a refusal; the values mean something only while exitStatus is empty.
    options.logFile = parser.logFile();
    options.appendLog = parser.appendLog();
    options.openView = parser.openView();
    return options;
}
