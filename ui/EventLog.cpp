#include "EventLog.h"

#include "GtkwSave.h"
#include "RegularFile.h"

#include <QDateTime>

#include <utility>

namespace {

// A storm's lines are written before they pile up, between two flushes.
constexpr qsizetype maxHeld = qsizetype{64} * 1024;

} // namespace

TEventLog::TEventLog(QString path, bool append, std::function<void(const QString &)> onFailure)
    : path_(std::move(path)),
      format_(path_.endsWith(QLatin1String(".vcd"), Qt::CaseInsensitive) ? TRecordFormat::vcd
                                                                         : TRecordFormat::csv),
      append_(append && format_ != TRecordFormat::vcd), onFailure_(std::move(onFailure))
{
    flushTimer_.setInterval(flushInterval);
    QObject::connect(&flushTimer_, &QTimer::timeout, [this] { writeHeld(); });
}

TEventLog::~TEventLog()
{
    if (records_)
        End(QStringLiteral("The window was closed during the watch."),
            QStringLiteral("window-closed"));
}

std::optional<QString> TEventLog::open()
{
    if (failed_)
        return QStringLiteral("%1 could not be written").arg(path_);
    if (file_.isOpen() && format_ == TRecordFormat::vcd)
        file_.close(); // one watch a waveform
    if (file_.isOpen())
        return std::nullopt;
    if (const auto problem = OpenRegularFileForWriting(file_, path_, append_))
        return QStringLiteral("cannot open %1: %2").arg(path_, *problem);
    // From now on this run adds to what it wrote itself.
    append_ = format_ != TRecordFormat::vcd;
    return std::nullopt;
}

std::optional<QString> TEventLog::Begin(const TWatchSetup &setup, const QString &cardLine)
{
    records_.reset();
    if (auto problem = open())
        return problem;
    records_.emplace(format_, setup);
    setup_ = setup;
    analysis_.emplace(setup.ppiCount, setup.bytesPerPPI);
    if (const qint64 size = file_.size(); size == 0) {
        held_ += records_->Header(cardLine);
    } else {
        // A line that another writer left unended is ended, never glued to.
        char last = '\n';
        QFile reader(path_);
        if (reader.open(QIODevice::ReadOnly) && reader.seek(size - 1))
            reader.getChar(&last);
        if (last != '\n')
            held_ += '\n';
    }
    began_ = Clock::now();
    events_ = 0;
    held_ += records_->Begin(QDateTime::currentDateTimeUtc(), cardLine);
    writeHeld();
    flushTimer_.start();
    return std::nullopt;
}

std::chrono::microseconds TEventLog::sinceBegin() const
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began_);
}

void TEventLog::Event(std::span<const std::uint8_t> data)
{
    if (!records_)
        return;
    const std::chrono::microseconds since = sinceBegin();
    records_->Event(line_, {++events_, since, {}, data, &analysis_->Add(since, data)});
    held_ += line_;
    if (held_.size() >= maxHeld)
        writeHeld();
}

void TEventLog::End(const QString &message, const QString &reason)
{
    if (!records_)
        return;
    const std::chrono::microseconds duration = sinceBegin();
    held_ += records_->End(duration, message);
    held_ += records_->Summary(analysis_->Summary(duration), {reason, std::nullopt});
    records_.reset();
    flushTimer_.stop();
    writeHeld();
    if (format_ == TRecordFormat::vcd && !failed_) {
        const QString save = GtkwSavePathBeside(path_);
        if (const auto problem = WriteGtkwSave(save, setup_, path_, duration))
            onFailure_(save + QLatin1String(": ") + *problem);
    }
}

void TEventLog::writeHeld()
{
    if (held_.isEmpty() || failed_ || !file_.isOpen()) {
        held_.clear();
        return;
    }
    // The end as it is now: another program may have emptied the file.
    MoveToEnd(file_);
    const qint64 before = file_.size();
    // A short write is followed by one more, which says why it was short.
    qint64 written = 0;
    for (qint64 n = 0; written < held_.size(); written += n) {
        n = file_.write(held_.constData() + written, held_.size() - written);
        if (n <= 0)
            break;
    }
    if (written == held_.size()) {
        held_.clear();
        return;
    }
    const QString reason = file_.errorString();
    // The lines written whole stay; no part of a line does.
    const qsizetype whole = written > 0 ? held_.lastIndexOf('\n', written - 1) + 1 : 0;
    held_.clear();
    file_.resize(before + whole);
    file_.close();
    failed_ = true;
    records_.reset();
    flushTimer_.stop();
    onFailure_(reason);
}
