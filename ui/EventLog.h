#pragma once

#include "EventRecord.h"

#include <QFile>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

// The window's record of its watches (cos-tester --log FILE): every event
// shown, appended to the file in cos-watch's CSV form with the card, the
// scheme and the PPI count on each line, and the end message as the watch's
// last line. Main thread only; the lines are buffered and written at the
// latest when the watch ends or the log is destroyed.
class TEventLog {
public:
    explicit TEventLog(QString path);
    ~TEventLog();
    TEventLog(const TEventLog &) = delete;
    TEventLog &operator=(const TEventLog &) = delete;

    // A watch begins: the file is opened for appending (with a header when
    // it is new). Returns why it cannot be; the watch then runs unlogged.
    std::optional<QString> Begin(const TWatchSetup &setup);
    void Event(std::span<const std::uint8_t> data);
    void End(const QString &message);

private:
    using Clock = std::chrono::steady_clock;
    [[nodiscard]] std::chrono::microseconds sinceBegin() const;

    QString path_;
    QFile file_;
    std::optional<TEventRecords> records_; // set while a logged watch runs
    Clock::time_point began_;
    std::uint64_t events_ = 0;
};
