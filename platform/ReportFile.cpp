#include "ReportFile.h"

#include "FileName.h"

#ifdef _WIN32

#include <QFileInfo>
#include <QSaveFile>

// Unbuffered, so that a write the disk refuses fails at once, and the file
// is never committed with less than the report in it.
std::optional<QString> WriteReportFile(const QString &path, QByteArrayView report)
{
    const QFileInfo info(path);
    if (info.exists() && (!info.isFile() || info.isSymbolicLink())) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)
            && file.write(report.data(), report.size()) == report.size())
            return std::nullopt;
        return file.errorString();
    }
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
        && file.write(report.data(), report.size()) == report.size() && file.commit())
        return std::nullopt;
    return file.errorString();
}

#else

#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// All of data, or the errno of the write that failed.
int writeAll(int fd, QByteArrayView data)
{
    while (!data.isEmpty()) {
        const ssize_t n = ::write(fd, data.data(), static_cast<std::size_t>(data.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        data = data.sliced(n);
    }
    return 0;
}

// A name that is no regular file: written to as it is. Without blocking
// while it opens: a FIFO with no reader would hold the open for ever.
std::optional<QString> writeInPlace(const QByteArray &name, QByteArrayView report)
{
    const int fd = ::open(name.constData(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        struct stat status {};
        if (error == ENXIO && ::stat(name.constData(), &status) == 0 && S_ISFIFO(status.st_mode))
            return QStringLiteral("a FIFO that nobody reads");
        return systemError(error);
    }
    int error = ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ? errno : 0;
    if (error == 0)
        error = writeAll(fd, report);
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    return error == 0 ? std::nullopt : std::optional(systemError(error));
}

// A regular file, or none yet: a new file beside it, with the old one's
// permissions, takes its name once the report is on the disk.
std::optional<QString> replaceWhole(const QByteArray &name, const struct stat *old,
                                    QByteArrayView report)
{
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary =
            name + ".tmp-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        fd =
            ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return systemError(errno);
    int error = 0;
    if (old != nullptr && ::fchmod(fd, old->st_mode & 07777) != 0)
        error = errno;
    if (error == 0)
        error = writeAll(fd, report);
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error == 0 && ::rename(temporary.constData(), name.constData()) != 0)
        error = errno;
    if (error == 0)
        return std::nullopt;
    ::unlink(temporary.constData());
    return systemError(error);
}

} // namespace

std::optional<QString> WriteReportFile(const QString &path, QByteArrayView report)
{
    const QByteArray name = EncodedFileName(path);
    struct stat status {};
    if (::lstat(name.constData(), &status) != 0)
        return replaceWhole(name, nullptr, report);
    if (!S_ISREG(status.st_mode))
        return writeInPlace(name, report);
    return replaceWhole(name, &status, report);
}

#endif
