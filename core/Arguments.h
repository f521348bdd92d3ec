#pragma once

#include "FileName.h"

#include <QString>
#include <QStringList>

// A program's command line as Qt's parsers take it, its own name first,
// each word decoded as a file name (FileName.h), so that a name that is not
// valid UTF-8 names the same file; for reading it without the application
// object's own decoding, which would change such a name for good.
inline QStringList ArgumentsOf(int argc, char *argv[])
{
    return DecodedArguments(argc, argv);
}
