#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// Writes a report (a JUnit file, a summary, a GTKWave save file) to the
// file that path names, whole, and tells every failure (a full disk, the
// file-size limit, a folder it may not write to):
// - a regular file, or a name not taken yet, is replaced whole: the report
//   goes to a new file beside it, which takes the name once all of it is on
//   the disk; after any failure the old file is left as it was;
// - any other kind of name (a symbolic link, a FIFO, a device such as
//   /dev/null or /dev/stdout) is written to as it is, never replaced by a
//   file: a FIFO must have a reader already (one without is refused at
//   once), a link's regular target is emptied and written.
// path as FileName.h decodes it. Returns why the report was not written.
[[nodiscard]] std::optional<QString> WriteReportFile(const QString &path, QByteArrayView report);
