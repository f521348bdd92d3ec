#pragma once

#include <QFile>
#include <QString>

#include <optional>

// Opens path into file for writing, unbuffered, as a regular file only: a
// FIFO, device, socket or directory is refused at once, never waited on for
// a reader. A missing file is created; an existing one is emptied first,
// unless append. Every write lands at the end of the file as it is then (an
// append mode), also after another program has emptied it; the file can
// still be cut back with resize. Returns why it cannot be opened.
// path as FileName.h decodes it.
std::optional<QString> OpenRegularFileForWriting(QFile &file, const QString &path, bool append);

// Opens path into file for reading, as a regular file only, refused at once
// as OpenRegularFileForWriting refuses one: a FIFO put in a file's place is
// never waited on for a writer.
std::optional<QString> OpenRegularFileForReading(QFile &file, const QString &path);

// Before each write to a file opened so: where the system's append mode does
// not put writes at the end (Windows), moves the position there.
void MoveToEnd(QFile &file);
