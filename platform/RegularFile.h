#pragma once

#include <QFile>
#include <QString>

#include <optional>

// Opens path into file for writing, unbuffered, as a regular file only: a
// FIFO, device, socket or directory is refused at once, never waited on for
// a reader. A missing file is created; an existing one is emptied first,
// unless append. Returns why it cannot be opened.
std::optional<QString> OpenRegularFileForWriting(QFile &file, const QString &path, bool append);
