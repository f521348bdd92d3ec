#pragma once

#include "Criteria.h"
#include "RecordWriter.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

// A watch that was a test step, as a JUnit XML report, the file CI servers
// and test dashboards read (Jenkins, GitLab): one test suite for the watch,
// named by the card's line of the card list, with the watch's figures as
// properties; one test case per criterion, its measured value as the
// case's output and a failure with the line standard error got; a watch
// that ended in an error (a driver error, a driver given up, output that
// failed) one more case, "watch", with an error. Words from outside (the
// card's name) are escaped, and characters XML cannot hold at all become
// U+FFFD.
struct TJUnitWatch {
    QString cardLine; // "[0] SIM-DIO-A(00C5)"
    TWatchSetup setup;
    TWatchEnd end;   // its summary, the end message, the reason and the exit status
    QDateTime began; // UTC
    std::vector<TCriterionResult> results;
};

[[nodiscard]] QByteArray JUnitReport(const TJUnitWatch &watch);
