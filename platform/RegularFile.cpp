#include "RegularFile.h"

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
                                     | (append ? QIODevice::Append : QIODevice::Truncate);
    if (!file.open(mode))
        return file.errorString();
    return std::nullopt;
}

#else

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

std::optional<QString> OpenRegularFileForWriting(QFile &file, const QString &path, bool append)
{
    const QByteArray name = QFile::encodeName(path);
    // Without blocking: a FIFO without a reader would hold the open for ever.
    const int fd = ::open(
        name.constData(),
        O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (append ? O_APPEND : 0), 0666);
    if (fd < 0) {
        struct stat status {};
        if (errno == ENXIO || errno == EISDIR
            || (::stat(name.constData(), &status) == 0 && !S_ISREG(status.st_mode)))
            return notRegular;
        return systemError();
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return notRegular;
    }
    if ((!append && ::ftruncate(fd, 0) != 0)
        || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        const QString problem = systemError();
        ::close(fd);
        return problem;
    }
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered
                                     | (append ? QIODevice::Append : QIODevice::NotOpen);
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return file.errorString();
    }
    return std::nullopt;
}

#endif
