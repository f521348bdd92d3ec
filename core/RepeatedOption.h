#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>

#include <algorithm>
#include <optional>

// The usage error of an option given more than once ("--log given twice"):
// a later value would silently replace an earlier one. Null when each of
// options was given at most once.
inline std::optional<QString> RepeatedOption(const QCommandLineParser &parser,
                                             const QList<QCommandLineOption> &options)
{
    const QStringList given = parser.optionNames(); // once per occurrence
    for (const QCommandLineOption &option : options) {
        const auto times = std::count_if(given.begin(), given.end(), [&](const QString &name) {
            return option.names().contains(name);
        });
        if (times > 1)
            return QStringLiteral("--%1 given twice").arg(option.names().last());
    }
    return std::nullopt;
}
