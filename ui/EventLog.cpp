#include "EventLog.h"

#include <utility>

TEventLog::TEventLog(QString path) : path_(std::move(path)) {}

TEventLog::~TEventLog() = default; // QFile writes what it holds as it closes

std::optional<QString> TEventLog::Begin(const TWatchSetup &setup)
{
    records_.reset();
    if (!file_.isOpen()) {
        file_.setFileName(path_);
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Append))
            return QStringLiteral("cannot open %1: %2").arg(path_, file_.errorString());
    }
    records_.emplace(TRecordFormat::csv, setup);
    if (file_.size() == 0)
        file_.write(records_->Header());
    began_ = Clock::now();
    events_ = 0;
    return std::nullopt;
}

std::chrono::microseconds TEventLog::sinceBegin() const
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began_);
}

void TEventLog::Event(std::span<const std::uint8_t> data)
{
    if (records_)
        file_.write(records_->Event(++events_, sinceBegin(), data));
}

void TEventLog::End(const QString &message)
{
    if (!records_)
        return;
    file_.write(records_->End(sinceBegin(), message));
    file_.flush();
    records_.reset();
}
