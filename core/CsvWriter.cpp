/*
 * Writes events as CSV rows from a column list fixed at construction. The constructor builds that
 * list and the header line in one loop, so that names and values stay in step, and Event walks the
 * list for each row. Begin must come before a watch's events, since it sets the number that the
 * watch column shows.
 */
#include "CsvWriter.h"

#include "RecordText.h"

#include <algorithm>

TCsvWriter::TCsvWriter(const TWatchSetup &setup)
{
    const TWatchLayout &layout = setup.layout;
    const std::size_t watched = layout.WatchedBytes();
    // The ports in the table: those watched, or in a file of several
    // watches every port of any scheme (each watch fills its own).
    struct TPort {
        QByteArray name;
        std::size_t byte;
        bool watched;
    };
    std::vector<TPort> ports;
    if (setup.severalWatches) {
        for (std::size_t ppi = 0; ppi < 3; ++ppi)
            for (std::size_t port = 0; port < 3; ++port) {
                // All nine ports get a column, but one outside this watch is marked unwatched:
                // with two bytes per PPI, port C of each PPI stays empty.
                const std::size_t byte = layout.ByteOf(ppi, port);
                ports.push_back({PortName(ppi, static_cast<char>('A' + port)), byte,
                                 port < layout.BytesPerPPI() && byte < watched});
            }
    } else {
        for (std::size_t byte = 0; byte < watched; ++byte)
            ports.push_back({layout.PortName(byte), byte, true});
    }
    for (const TCsvColumn &column : csvColumns) {
        if ((column.field == TCsvField::watch && !setup.severalWatches)
            || (column.field == TCsvField::realtime && !setup.realtime))
            continue;
        if (!column.perPort) {
            // Marked as watched with byte 0, because Event would otherwise leave the column empty.
            columns_.push_back({column.field, 0, true});
            header_ += (header_.isEmpty() ? "" : ",") + QByteArray(column.name);
            continue;
        }
        for (const TPort &port : ports) {
            columns_.push_back({column.field, port.byte, port.watched});
            header_ += (header_.isEmpty() ? "" : ",") + port.name + column.name;
        }
    }
}

void TCsvWriter::Begin(QByteArray &out, const TWatchBegin &begin)
{
    // Taken for an appended watch too, while the header goes out only at the start of a file.
    watch_ = begin.watch;
    if (begin.newFile)
        out += header_ + '\n';
}

void TCsvWriter::Event(QByteArray &out, const TEventRecord &event)
{
    // The change is dereferenced without a test, so each event must carry one.
    const TEventChange &change = *event.change;
    bool next = false;
    for (const TColumn &column : columns_) {
        if (next)
            out += ',';
        // Set before the skip below, so an empty column still gets its comma and later values keep
        // their places.
        next = true;
        if (!column.watched)
            continue; // empty: a port this watch does not watch
        switch (column.field) {
        case TCsvField::watch:
            AppendNumber(out, watch_);
            break;
        case TCsvField::time:
            AppendSeconds(out, event.since);
            break;
        case TCsvField::realtime:
            AppendWallClock(out, event.wallClock);
            break;
        case TCsvField::event:
            AppendNumber(out, event.number);
            break;
        case TCsvField::value:
            // Data shorter than the layout leaves the field empty instead of reading past its end.
            if (column.byte < event.data.size())
                AppendNumber(out, event.data[column.byte]);
            break;
        case TCsvField::rising:
            AppendNumber(out, change.rising.at(column.byte));
            break;
        case TCsvField::falling:
            AppendNumber(out, change.falling.at(column.byte));
            break;
        case TCsvField::same:
            out += change.same ? '1' : '0';
            break;
        }
    }
    out += '\n';
}

void TCsvWriter::End(QByteArray &, const TWatchEnd &) {}
