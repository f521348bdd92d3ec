#pragma once

#include "Allocations.h"
#include "Measure.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <utility>
#include <vector>

// The one printer: each measurement's figures to the terminal and into the
// JSON report, the allocations of every measurement in one table.
class Report {
public:
    Report(const QString &platform, const Settings &settings);

    // A row of figures: its name, median [min .. max] in the unit, and the
    // ratio to its floor when there is one.
    static void Row(const char *name, const Summary &summary, const char *unit, double ratio = 0);
    // A section of the JSON report.
    void Set(const char *key, const QJsonValue &value) { json_[QLatin1String(key)] = value; }
    // A row of the allocations' table, printed by Allocations.
    void AddAllocations(const QByteArray &name, const AllocationRow &row);
    void Allocations() const;

    [[nodiscard]] bool Write(const QString &path) const;

private:
    QJsonObject json_;
    std::vector<std::pair<QByteArray, AllocationRow>> allocationRows_;
};
