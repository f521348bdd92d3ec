#pragma once

#include <QString>
#include <QStringList>

// A program's command line as Qt's parsers take it, its own name first,
// each word decoded as the system's 8-bit encoding writes it; for reading
// it before the application object exists (or without one).
inline QStringList ArgumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}
