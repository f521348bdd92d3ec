#pragma once

#include <QJsonObject>
#include <QString>

#include <chrono>

// cos-watch in a storm (scenario) whose reader has stopped reading: its
// standard output a FIFO held open and never read, as `cos-watch | less`
// left alone. What the whole program uses of a core while it waits for the
// reader, over window, once it has filled what the FIFO and its own lines
// hold; against the floor, a plain program of its kind (yes) whose reader
// has stopped, round by round. Prints its rows; returns its figures.
QJsonObject MeasureStalledReader(const QString &program, const QString &scenario, int rounds,
                                 std::chrono::milliseconds window);
