// cos-watch: watches one card's change-of-state interrupts from a terminal,
// one line per event, until stopped.
#include "Arguments.h"
#include "CardList.h"
#include "Criteria.h"
#include "Duration.h"
#include "ProcessStart.h"
#include "RepeatedOption.h"
#include "Schemes.h"
#include "StandardStreams.h"
#include "Usage.h"
#include "Watch.h"
#include "Words.h"
#include "veldran.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

namespace {

// Never returns, which callers lean on: after a failed check they go straight on to use a pointer
// or an optional without an else branch. The exception travels up to main, which turns it into the
// refusal and the exit status.
[[noreturn]] void failUsage(const QString &what)
{
    throw UsageError{what.toStdString()};
}

// At least a microsecond, in seconds or with a unit: "0.5", "2s", "10ms",
// "500us".
std::chrono::microseconds idleTime(const QString &text)
{
    const auto time = ParseDuration(text.toStdString());
    // The empty result is tested first, so count() is read only from a parsed time. A time of zero
    // is refused as well, so an idle timeout that is set is at least one microsecond: "10ms" gives
    // 10000, "0" ends here.
    if (!time || time->count() < 1)
        failUsage(QStringLiteral("bad idle timeout '%1' (1us to 1000000s: 2s, 10ms, 500us, "
                                 "a plain number in seconds)")
                      .arg(text));
    return *time;
}

// The card list; no cards is an answer a script tells from a list (exit 1).
int listCards()
{
    // The driver's number is kept as reported. ListedCards turns it into the number of lines to
    // print and CardCountText into a note about it, so the loop, the note and the exit status all
    // start from the same value.
    const std::int32_t reported = GetNumCards();
    for (std::int32_t card = 0; card < ListedCards(reported); ++card)
        std::printf("%s\n", CardListLine(card).toUtf8().constData());
    // Goes to standard error, so that a script reading standard output gets card lines and nothing
    // else.
    if (const QString cut = CardCountText(reported); !cut.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(cut));
    if (ListedCards(reported) > 0)
        return 0;
    std::fputs("cos-watch: no cards\n", stderr);
    return 1;
}

// The window's caption in any case ("M3X", "tavo"), or the scheme's code
// ("0x10040101").
const TSchemeRow *schemeNamed(const QString &name)
{
    // Holds a value only when the whole request can be read as a number; a caption leaves it
    // empty, and the search below then goes by caption alone.
    const auto code = ParseNumber<std::uint32_t>(name.toStdString());
    // Returns the first row that matches either way, so "m3x" finds the M3X row by caption and a
    // number finds a row by its code. The test of code before *code keeps a word that is no number
    // from being compared as one.
    const auto row = std::find_if(COSSchemes.begin(), COSSchemes.end(), [&](const TSchemeRow &r) {
        return name.compare(QLatin1String(r.caption), Qt::CaseInsensitive) == 0
               || (code && *code == r.code);
    });
    // The pointer leads into the COSSchemes table itself, so the caller owns nothing; null means
    // that neither caption nor code matched.
    return row == COSSchemes.end() ? nullptr : &*row;
}

// Works in a fixed order: declare the options, parse, answer the requests that only print, then
// fill TWatchOptions and hand it to RunWatch. Every check on the command line comes before
// RunWatch, so a usage error is thrown before a watch has begun.
int run(const QStringList &arguments, bool outputClosed)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Watches one card's change-of-state interrupts through the card driver library "
        "VELDRAN, one line per event, until stopped (Ctrl-C, SIGTERM, SIGHUP)."));
    parser.addPositionalArgument(QStringLiteral("card"),
                                 QStringLiteral("The card's index (default 0)."), "[card]");
    const QCommandLineOption scheme(
        {"s", "scheme"},
        "The COS scheme: M3X or TAVO (default), in any case, or its code (0x10040300, 0x10040101).",
        "scheme", "TAVO");
    const QCommandLineOption ppis({"p", "ppis"}, "How many PPIs to watch, 1 (default) to 3.",
                                  "count", "1");
    const QCommandLineOption numEvents({"n", "num-events"}, "End after <n> events.", "n");
    const QCommandLineOption idle(
        {"i", "idle-timeout"},
        "End when no event came for <time>: seconds (decimals allowed) or with a unit: 2s, "
        "10ms, 500us.",
        "time");
    const QCommandLineOption list({"l", "list"},
                                  "Print the card list, as the window shows it, and exit.");
    const QCommandLineOption format(
        {"F", "format"},
        QStringLiteral("Output: %1 (text is the default; vcd is a waveform).")
            .arg(RecordFormatNames()),
        "format", "text");
    const QCommandLineOption realtime(
        {"r", "realtime"}, "Also the wall-clock time of each event (UTC, microseconds).");
    const QCommandLineOption quiet({"q", "quiet"}, "The summary only, nothing on standard output.");
    const QCommandLineOption summaryFile(
        "summary",
        "Also the end and the summary as JSON Lines records (\"type\": \"end\", \"summary\") "
        "to <file>, written whole at the end.",
        "file");
    const QCommandLineOption junit(
        "junit", "Also a JUnit XML report of the criteria and the watch's figures, to <file>.",
        "file");
    const QCommandLineOption gtkw(
        "gtkw",
        "With -F vcd: also a GTKWave save file, to <file>, that shows every watched port, "
        "zoomed to the whole watch (gtkwave watch.vcd <file>).",
        "file");
    // This list is also what RepeatedOption checks below, so an option that may be given once
    // belongs here. The criterion option stays out because it may be repeated.
    const QList<QCommandLineOption> options{scheme,   ppis,  numEvents,   idle,  list, format,
                                            realtime, quiet, summaryFile, junit, gtkw};
    parser.addOptions(options);
    // Any number of them: the watch is a test step (exit status 3 when one
    // fails).
    const QCommandLineOption expect(
        "expect",
        "A criterion the watch must meet, checked at its end: events>=N, rate<=R, edges>=N, "
        "edges:ppi0.A=0x0f>=1, only:ppi0.A=0x0f, same<=N, same<=P%, interval<=T, "
        "end=num-events (--list-criteria). Any number of them; exit status 3 when one fails.",
        "criterion");
    const QCommandLineOption listCriteria("list-criteria",
                                          "Print every criterion with an example and exit.");
    parser.addOptions({expect, listCriteria});
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();

    // parse() only reports a failure, where process() would print and exit by itself. That is why
    // errors are thrown here, and why help and version are answered by hand below.
    if (!parser.parse(arguments))
        failUsage(parser.errorText());
    // --help-all is Qt's name for the help with Qt's own options; a
    // QCoreApplication has none to add.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        std::fputs(qPrintable(parser.helpText().replace(QLatin1String("<executable_name>"),
                                                        QStringLiteral("cos-watch"))),
                   stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("cos-watch %s\n", COS_VERSION);
        return 0;
    }
    // Comes after help and version, so those two still answer when some other option was given
    // twice.
    if (const auto repeated = RepeatedOption(parser, options))
        failUsage(*repeated);
    const QStringList positional = parser.positionalArguments();
    if (parser.isSet(listCriteria)) {
        // optionNames() has an entry for each occurrence, this option's own included, so one entry
        // means it stood alone. "--list-criteria -q" gives two and is refused, as is the option
        // given twice.
        if (parser.optionNames().size() > 1 || !positional.isEmpty())
            failUsage(QStringLiteral("--list-criteria takes no card and no other option"));
        for (const TCriterionHelp &row : CriterionHelp)
            std::printf("%-18s %s (--expect '%s')\n", row.syntax, row.meaning, row.example);
        return 0;
    }
    if (parser.isSet(list)) {
        if (parser.optionNames().size() > 1 || !positional.isEmpty())
            failUsage(QStringLiteral("--list takes no card and no other option"));
        return listCards();
    }

    TWatchOptions watch;
    if (positional.size() > 1)
        failUsage(QStringLiteral("one card at a time"));
    // Only the range of the index is checked here, not whether such a card exists.
    watch.setup.card =
        positional.isEmpty()
            ? 0
            : NumberArgument<std::int32_t>(positional[0].toStdString(), "card", 0, INT32_MAX);
    // The default "TAVO" takes the same path as a typed name, so the code and the bytes per PPI
    // come from the table in either case.
    const TSchemeRow *const row = schemeNamed(parser.value(scheme));
    if (row == nullptr)
        failUsage(QStringLiteral("bad scheme '%1' (M3X or TAVO)").arg(parser.value(scheme)));
    watch.setup.scheme = QLatin1String(row->caption);
    watch.schemeCode = row->code;
    // Needs the scheme's row for its bytes per PPI, and must be set before the criteria are parsed
    // further down, since they are read against this layout.
    watch.setup.layout = TWatchLayout(
        NumberArgument<std::int32_t>(parser.value(ppis).toStdString(), "PPI count", 1, 3),
        row->bytesPerPPI);
    watch.setup.realtime = parser.isSet(realtime);
    // Without the option the optional stays empty, which means no limit. Zero is refused, and the
    // upper bound, half the unsigned range, also fits a signed 64-bit number.
    if (parser.isSet(numEvents))
        watch.numEvents = NumberArgument<std::uint64_t>(parser.value(numEvents).toStdString(),
                                                        "number of events", 1, UINT64_MAX / 2);
    if (parser.isSet(idle))
        watch.idleTimeout = idleTime(parser.value(idle));
    const QString chosen = parser.value(format);
    const auto named = RecordFormatNamed(chosen.toStdString());
    if (!named)
        failUsage(QStringLiteral("bad format '%1' (%2)").arg(chosen, RecordFormatNames()));
    watch.format = *named;
    watch.quiet = parser.isSet(quiet);
    if (parser.isSet(gtkw)) {
        // Reads watch.format, so the format has to be resolved first. The text default fails this
        // test too: --gtkw needs vcd to be asked for.
        if (watch.format != TRecordFormat::vcd || parser.value(gtkw).isEmpty())
            failUsage(QStringLiteral("--gtkw takes a file name, with --format vcd"));
        watch.gtkwPath = parser.value(gtkw);
    }
    // Criteria are kept in the order of the command line, and the first bad one ends the run.
    for (const QString &word : parser.values(expect)) {
        const TCriterionParse parsed = ParseCriterion(word.toStdString(), watch.setup.layout);
        if (!parsed.criterion)
            throw UsageError{"bad criterion '" + ShownBytes(word.toStdString(), 80) + "' ("
                             + ShownBytes(parsed.error, 120) + ")"};
        watch.step.criteria.push_back(*parsed.criterion);
    }
    if (parser.isSet(summaryFile)) {
        // An empty path in TWatchOptions stands for "no such file wanted", so an empty name is
        // refused here; otherwise the request would be dropped without a word.
        if (parser.value(summaryFile).isEmpty())
            failUsage(QStringLiteral("--summary takes a file name"));
        watch.summaryPath = parser.value(summaryFile);
    }
    if (parser.isSet(junit)) {
        if (parser.value(junit).isEmpty())
            failUsage(QStringLiteral("--junit takes a file name"));
        watch.step.junitPath = parser.value(junit);
        // The card's line is fetched only when a JUnit report was asked for.
        watch.step.cardLine = CardListLine(watch.setup.card);
    }
    return RunWatch(watch, outputClosed);
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to come before anything that opens a file: POSIX hands out the lowest free descriptor,
    // so a file opened earlier could take the place of a closed standard output and make it look
    // open.
    const TClosedStreams closed = ClosedStandardStreams();
    IgnoreBrokenPipes();
    QCoreApplication::setApplicationName(QStringLiteral("cos-watch"));
    QCoreApplication::setApplicationVersion(QStringLiteral(COS_VERSION));
    // Taken before the application object exists, because QCoreApplication may remove arguments it
    // recognises from argc and argv.
    const QStringList arguments = ArgumentsOf(argc, argv);
    // The event loop serves the ending signals and the output's writes.
    QCoreApplication application(argc, argv);
    // Catches usage errors alone; any other exception passes through. The application object is
    // made outside the block, so it is still there while a refusal is handled.
    try {
        return run(arguments, closed.output);
    } catch (const UsageError &error) {
        return RefuseUsage("cos-watch", error.what);
    }
}
