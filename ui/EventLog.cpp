#include "EventLog.h"

#include "GtkwSave.h"
#include "RegularFile.h"

#include <utility>

namespace {

// A storm's lines are written before they pile up, between two flushes.
constexpr qsizetype maxHeld = qsizetype{64} * 1024;

// Writes lines at the end of file as it is now (another program may have
// emptied it); after a failure the lines written whole stay and no part of
// a line does. Why it failed, if it did.
std::optional<QString> writeWhole(QFile &file, const QByteArray &lines)
{
    MoveToEnd(file);
    const qint64 before = file.size();
    // A short write is followed by one more, which says why it was short.
    qint64 written = 0;
    for (qint64 n = 0; written < lines.size(); written += n) {
        n = file.write(lines.constData() + written, lines.size() - written);
        if (n <= 0)
            break;
    }
    if (written == lines.size())
        return std::nullopt;
    const QString reason = file.errorString();
    const qsizetype whole = written > 0 ? lines.lastIndexOf('\n', written - 1) + 1 : 0;
    file.resize(before + whole);
    return reason;
}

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
    if (recorder_)
        End(QStringLiteral("The window was closed during the watch."), TEndReason::windowClosed);
}

QString TEventLog::SummaryPath(const QString &path)
{
    return path + QLatin1String(".summary.jsonl");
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
    if (format_ == TRecordFormat::csv) {
        const QString summaryPath = SummaryPath(path_);
        if (const auto problem = OpenRegularFileForWriting(summaryFile_, summaryPath, append_)) {
            file_.close();
            return QStringLiteral("cannot open %1: %2").arg(summaryPath, *problem);
        }
    }
    // From now on this run adds to what it wrote itself.
    append_ = format_ != TRecordFormat::vcd;
    return std::nullopt;
}

std::uint64_t TEventLog::lastWatch(QFile &reader, qint64 size, bool &unended) const
{
    // The last line, or as much of it as a line of the table can be.
    constexpr qint64 tail = 4096;
    if (!reader.seek(std::max<qint64>(size - tail, 0)))
        return watch_;
    QByteArray text = reader.read(tail);
    unended = !text.isEmpty() && !text.endsWith('\n');
    if (text.endsWith('\n'))
        text.chop(1);
    const QByteArray line = text.mid(text.lastIndexOf('\n') + 1);
    bool number = false;
    const std::uint64_t last = line.left(line.indexOf(',')).toULongLong(&number);
    return number ? std::max(last, watch_) : watch_;
}

std::optional<QString> TEventLog::Begin(TWatchSetup setup, const QString &cardLine)
{
    recorder_.reset();
    if (auto problem = open())
        return problem;
    setup.severalWatches = format_ == TRecordFormat::csv;
    setup.realtime = false;
    const qint64 size = file_.size();
    bool unended = false;
    if (size > 0 && format_ == TRecordFormat::csv) {
        // By its name, as another program may have changed it: whatever
        // has taken the name since (a FIFO) is refused as at the start.
        QFile reader;
        if (const auto problem = OpenRegularFileForReading(reader, path_))
            return QStringLiteral("cannot open %1: %2").arg(path_, *problem);
        watch_ = lastWatch(reader, size, unended);
    }
    if (unended)
        held_ += '\n'; // a line that another writer left unended is ended, never glued to
    recorder_.emplace(format_, setup);
    recorder_->Begin(held_, ++watch_, cardLine, size == 0);
    writeHeld();
    flushTimer_.start();
    return std::nullopt;
}

void TEventLog::Event(std::span<const std::uint8_t> data)
{
    if (!recorder_)
        return;
    recorder_->Event(held_, recorder_->Since(), {}, data);
    if (held_.size() >= maxHeld)
        writeHeld();
}

void TEventLog::End(const QString &message, TEndReason reason)
{
    if (!recorder_)
        return;
    const TWatchEnd end = recorder_->Ending(recorder_->Since(), message, reason);
    recorder_->End(held_, end);
    const QByteArray summary =
        format_ == TRecordFormat::csv ? recorder_->EndRecords(end) : QByteArray();
    const TWatchSetup setup = recorder_->Setup();
    recorder_.reset();
    flushTimer_.stop();
    writeHeld();
    if (!summary.isEmpty() && !failed_) {
        if (const auto problem = writeWhole(summaryFile_, summary))
            failed(*problem);
    }
    if (format_ == TRecordFormat::vcd && !failed_) {
        const QString save = GtkwSavePathBeside(path_);
        if (const auto problem = WriteGtkwSave(save, setup, path_, end.since))
            onFailure_(save + QLatin1String(": ") + *problem);
    }
}

void TEventLog::writeHeld()
{
    if (held_.isEmpty() || failed_ || !file_.isOpen()) {
        held_.clear();
        return;
    }
    const auto problem = writeWhole(file_, held_);
    held_.clear();
    if (problem)
        failed(*problem);
}

void TEventLog::failed(const QString &reason)
{
    file_.close();
    summaryFile_.close();
    failed_ = true;
    recorder_.reset();
    flushTimer_.stop();
    onFailure_(reason);
}
