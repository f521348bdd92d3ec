/*
 * Prints the benchmark's figures as aligned text and gathers the JSON report in memory. The
 * constructor prints the heading and starts the JSON with the run's settings; Set adds sections to
 * it. Allocation rows are kept apart, in the order added, until Allocations prints them as one
 * table. Write saves what the JSON holds at that moment, so a section set afterwards is missing
 * from the file.
 */
#include "Report.h"

#include <QAccessible>
#include <QFile>
#include <QJsonDocument>

#include <cstdio>

Report::Report(const QString &platform, const Settings &settings)
    : json_{{"platform", platform},
            {"rounds", settings.rounds},
            {"window_ms", static_cast<double>(settings.window.count())},
            {"accessibility_active", QAccessible::isActive()}}
{
    std::printf("cos-bench on %s%s, %d interleaved rounds of %lld ms\n", qPrintable(platform),
                QAccessible::isActive() ? " with the accessibility bridge on" : "", settings.rounds,
                static_cast<long long>(settings.window.count()));
}

void Report::Row(const char *name, const Summary &summary, const char *unit, double ratio)
{
    std::printf("  %-36s %10.2f %-3s  [%9.2f .. %9.2f]", name, summary.median, unit, summary.min,
                summary.max);
    // The default ratio of 0 stands for no floor, and the column is left out.
    if (ratio > 0)
        std::printf("   %5.2fx", ratio);
    std::printf("\n");
}

void Report::AddAllocations(const QByteArray &name, const AllocationRow &row)
{
    allocationRows_.emplace_back(name, row);
}

void Report::Allocations() const
{
    std::printf("\nAllocations, medians: per event on the watcher's side (the other threads"
                " but Qt's own), on the main thread outside frames and on Qt's own threads;"
                " per frame; frames a second\n");
    for (const auto &[name, row] : allocationRows_)
        std::printf("  %-36s %6.3f / %6.3f / %6.3f   %7.1f   %6.1f\n", name.constData(),
                    row.worker.median, row.main.median, row.qtThreads.median, row.perFrame.median,
                    row.frames.median);
}

bool Report::Write(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // QFile::write returns -1 on failure.
    return file.write(QJsonDocument(json_).toJson()) >= 0;
}
