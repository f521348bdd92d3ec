#pragma once

// A chip of the kernel's gpio-sim, made and removed through configfs, its
// inputs driven by their simulated pulls; the tests under a real kernel
// (scripts/kernel) steer the GPIO driver with it.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

class GpioSimChip {
public:
    static QString root() { return QStringLiteral("/sys/kernel/config/gpio-sim"); }
    static bool available() { return QDir(root()).exists(); }

    // A chip of that many lines whose label is name.
    GpioSimChip(const QString &name, int lines) : dir_(root() + '/' + name), label_(name)
    {
        ok_ = QDir().mkdir(dir_) && QDir().mkdir(dir_ + "/bank0")
              && write(dir_ + "/bank0/num_lines", QByteArray::number(lines))
              && write(dir_ + "/bank0/label", name.toLatin1()) && write(dir_ + "/live", "1");
        device_ = read(dir_ + "/dev_name");
        chip_ = read(dir_ + "/bank0/chip_name");
        ok_ = ok_ && !device_.isEmpty() && !chip_.isEmpty();
    }
    ~GpioSimChip() { remove(); }
    GpioSimChip(const GpioSimChip &) = delete;
    GpioSimChip &operator=(const GpioSimChip &) = delete;

    bool ok() const { return ok_; }
    QString path() const { return "/dev/" + chip_; }
    QString label() const { return label_; }

    // The input's level, through its simulated pull.
    bool set(int line, bool high) const
    {
        return write(QStringLiteral("/sys/devices/platform/%1/%2/sim_gpio%3/pull")
                         .arg(device_, chip_)
                         .arg(line),
                     high ? "pull-up" : "pull-down");
    }

    // Takes the chip away, as a card that is unplugged or unbound.
    void remove()
    {
        if (!QDir(dir_).exists())
            return;
        write(dir_ + "/live", "0");
        QDir().rmdir(dir_ + "/bank0");
        QDir().rmdir(dir_);
    }

private:
    static bool write(const QString &path, const QByteArray &value)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(value) == value.size() && file.flush();
    }
    static QString read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().trimmed())
                                              : QString();
    }

    QString dir_;
    QString label_;
    QString device_;
    QString chip_;
    bool ok_ = false;
};
