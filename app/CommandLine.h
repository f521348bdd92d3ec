#pragma once

#include <QStringList>

#include <optional>

// The program's command line: --help, --version, --log FILE, --log-append,
// --view, and nothing else (Qt's own options, such as -platform, are taken by the application
// object).
//
// Before the application object exists: --help and --version are answered at
// once, so they work without a display; the exit status is returned. After
// it (Qt's options removed): anything left over is refused in one line on
// standard error, with exit status 2. Otherwise the program runs, with its
// options.
struct TProgramOptions {
    std::optional<int> exitStatus; // set: end at once with it
    QString logFile;               // empty: no event log
    bool appendLog = false;        // add to the log file instead of emptying it
    bool openView = false;         // the watch view opens at start
};
std::optional<int> AnswerBeforeStart(const QStringList &arguments);
TProgramOptions ReadOptions(const QStringList &arguments);
