// cos-watch: watches one card's change-of-state interrupts from a terminal,
// one line per event, until stopped.
#include "CardList.h"
#include "Schemes.h"
#include "StandardStreams.h"
#include "Usage.h"
#include "Watch.h"
#include "Words.h"
#include "veldran.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

struct UsageError {
    QString what;
};

template <class Number>
Number number(const QString &text, const char *what, Number min, Number max)
{
    const std::string word = text.toStdString();
    const auto value = ParseNumber<Number>(word);
    if (!value || *value < min || *value > max)
        throw UsageError{QStringLiteral("bad %1 '%2'").arg(QLatin1String(what), text)};
    return *value;
}

// Seconds with decimals, at least a millisecond: "0.5", "2", "1e-3"; no
// sign, no space.
std::chrono::milliseconds idleTime(const QString &text)
{
    const std::string word = text.toStdString();
    double seconds = 0;
    const char *const end = word.data() + word.size();
    const auto [stop, error] = std::from_chars(word.data(), end, seconds);
    const bool digitFirst = !word.empty() && ((word[0] >= '0' && word[0] <= '9') || word[0] == '.');
    if (!digitFirst || error != std::errc() || stop != end || !(seconds >= 0.001) || seconds > 1e6)
        throw UsageError{
            QStringLiteral("bad idle timeout '%1' (0.001 to 1000000 seconds)").arg(text)};
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

int listCards()
{
    const std::int32_t reported = GetNumCards();
    for (std::int32_t card = 0; card < ListedCards(reported); ++card)
        std::printf("%s\n", CardListLine(card).toUtf8().constData());
    if (const QString cut = CardCountText(reported); !cut.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(cut));
    return 0;
}

int run(const QStringList &arguments, bool outputClosed)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Watches one card's change-of-state interrupts through the card driver library "
        "VELDRAN, one line per event, until stopped (Ctrl-C, SIGTERM, SIGHUP)."));
    parser.addPositionalArgument(QStringLiteral("card"),
                                 QStringLiteral("The card's index (default 0)."), "[card]");
    const QCommandLineOption scheme("scheme", "The COS scheme: m3x or tavo (default).", "scheme",
                                    "tavo");
    const QCommandLineOption ppis("ppis", "How many PPIs to watch, 1 (default) to 3.", "count",
                                  "1");
    const QCommandLineOption numEvents("num-events", "End after <n> events.", "n");
    const QCommandLineOption idle(
        "idle-timeout", "End when no event came for <seconds> (decimals allowed, at least 0.001).",
        "seconds");
    const QCommandLineOption list("list", "Print the card list, as the window shows it, and exit.");
    const QCommandLineOption format("format", "Output: text (default), csv or json.", "format",
                                    "text");
    const QCommandLineOption realtime("realtime", "Also the wall-clock time of each event.");
    const QCommandLineOption quiet("quiet", "The summary only, no event lines.");
    const QList<QCommandLineOption> options{scheme, ppis,   numEvents, idle,
                                            list,   format, realtime,  quiet};
    parser.addOptions(options);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();

    if (!parser.parse(arguments))
        throw UsageError{parser.errorText()};
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText().replace(QLatin1String("<executable_name>"),
                                                        QStringLiteral("cos-watch"))),
                   stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("cos-watch %s\n", COS_VERSION);
        return 0;
    }
    for (const QCommandLineOption &option : options) {
        if (parser.values(option).size() > 1
            || (option.valueName().isEmpty()
                && parser.optionNames().count(option.names().first()) > 1))
            throw UsageError{QStringLiteral("--%1 given twice").arg(option.names().first())};
    }
    const QStringList positional = parser.positionalArguments();
    if (parser.isSet(list)) {
        if (parser.optionNames().size() > 1 || !positional.isEmpty())
            throw UsageError{QStringLiteral("--list takes no card and no other option")};
        return listCards();
    }

    TWatchOptions watch;
    if (positional.size() > 1)
        throw UsageError{QStringLiteral("one card at a time")};
    watch.setup.card =
        positional.isEmpty() ? 0 : number<std::int32_t>(positional[0], "card", 0, INT32_MAX);
    // The window's captions, in lower case on the command line.
    const auto row = std::find_if(COSSchemes.begin(), COSSchemes.end(), [&](const TSchemeRow &r) {
        return parser.value(scheme) == QString::fromLatin1(r.caption).toLower();
    });
    if (row == COSSchemes.end())
        throw UsageError{QStringLiteral("bad scheme '%1' (m3x or tavo)").arg(parser.value(scheme))};
    watch.setup.scheme = QLatin1String(row->caption);
    watch.schemeCode = row->code;
    watch.setup.bytesPerPPI = row->bytesPerPPI;
    watch.setup.ppiCount = number<std::int32_t>(parser.value(ppis), "PPI count", 1, 3);
    watch.setup.realtime = parser.isSet(realtime);
    if (parser.isSet(numEvents))
        watch.numEvents =
            number<std::uint64_t>(parser.value(numEvents), "number of events", 1, UINT64_MAX / 2);
    if (parser.isSet(idle))
        watch.idleTimeout = idleTime(parser.value(idle));
    const QString chosen = parser.value(format);
    if (chosen == QLatin1String("text"))
        watch.format = TRecordFormat::text;
    else if (chosen == QLatin1String("csv"))
        watch.format = TRecordFormat::csv;
    else if (chosen == QLatin1String("json"))
        watch.format = TRecordFormat::json;
    else
        throw UsageError{QStringLiteral("bad format '%1' (text, csv or json)").arg(chosen)};
    watch.quiet = parser.isSet(quiet);
    return RunWatch(watch, outputClosed);
}

} // namespace

int main(int argc, char *argv[])
{
    // Before the first driver call: the driver may open files of its own.
    const TClosedStreams closed = OpenClosedStandardStreams();
    IgnoreBrokenPipes();
    QCoreApplication::setApplicationName(QStringLiteral("cos-watch"));
    QCoreApplication::setApplicationVersion(QStringLiteral(COS_VERSION));
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // The event loop serves the ending signals and the output's writes.
    QCoreApplication application(argc, argv);
    try {
        return run(arguments, closed.output);
    } catch (const UsageError &error) {
        return RefuseUsage("cos-watch", error.what.toStdString());
    }
}
