#include "RegularFile.h"

#include "FileName.h"

#include <QFileInfo>

namespace {

const QString notRegular = QStringLiteral("not a regular file");

} // namespace

#ifdef _WIN32

std::optional<QString> OpenRegularFileForWriting(QFile &file, const QString &path, bool append)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return notRegular;
    file.setFileName(path);
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered
                                     | QIODevice::Append
                                     | (append ? QIODevice::NotOpen : QIODevice::Truncate);
    if (!file.open(mode))
        return file.errorString();
    return std::nullopt;
}

std::optional<QString> OpenRegularFileForReading(QFile &file, const QString &path)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return notRegular;
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    return std::nullopt;
}

// Windows has no append mode that lets the file be cut back as well: the
// position goes to the end as the file is now before each write.
void MoveToEnd(QFile &file)
{
    file.seek(file.size());
}

#else

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The text of an error code, taken by the caller right after the failed call.
QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

std::optional<QString> OpenRegularFileForWriting(QFile &file, const QString &path, bool append)
{
    const QByteArray name = EncodedFileName(path);
    // Without blocking: a FIFO without a reader would hold the open for ever.
    // Always appending: each write lands at the end of the file as it is
    // then, also after another program has emptied it (logrotate's
    // copytruncate), never at an old offset past a hole.
    const int fd = ::open(name.constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        const int error = errno;
        struct stat status {};
        if (error == ENXIO || error == EISDIR
            || (::stat(name.constData(), &status) == 0 && !S_ISREG(status.st_mode)))
            return notRegular;
        return systemError(error);
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return notRegular;
    }
    if ((!append && ::ftruncate(fd, 0) != 0)
        || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        return systemError(error);
    }
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered | QIODevice::Append,
                   QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return file.errorString();
    }
    return std::nullopt;
}

std::optional<QString> OpenRegularFileForReading(QFile &file, const QString &path)
{
    const int fd =
        ::open(EncodedFileName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return systemError(errno);
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return notRegular;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return file.errorString();
    }
    return std::nullopt;
}

// O_APPEND puts every write at the end already.
void MoveToEnd(QFile &) {}

#endif
