#include "BitLamps.h"

#include "Lamp.h"

#include <QGridLayout>
#include <QLabel>

#include <algorithm>

TBitLamps::TBitLamps(QWidget *parent) : QWidget(parent)
{
    auto *const grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(2);
    // The bits' numbers above their columns.
    for (int bit = 7; bit >= 0; --bit)
        grid->addWidget(new QLabel(QStringLiteral("bit %1").arg(bit), this), 0, 8 - bit,
                        Qt::AlignCenter);
    for (std::size_t byte = 0; byte < maxEventBytes; ++byte) {
        const int row = static_cast<int>(byte) + 1;
        rows_.at(byte) = new QLabel(this);
        grid->addWidget(rows_.at(byte), row, 0);
        for (int bit = 7; bit >= 0; --bit) {
            auto *const lamp = new TLamp(QString(), this); // named by Show
            lamps_.at(byte * 8 + static_cast<std::size_t>(bit)) = lamp;
            grid->addWidget(lamp, row, 8 - bit);
        }
    }
    grid->setRowStretch(static_cast<int>(maxEventBytes) + 1, 1);
    grid->setColumnStretch(9, 1);
    TLiveFigures none;
    none.setup.ppiCount = 3;
    none.setup.bytesPerPPI = 3;
    Show(none);
}

void TBitLamps::Show(const TLiveFigures &figures)
{
    const TWatchSetup &setup = figures.setup;
    const auto perPPI = static_cast<std::size_t>(std::max(setup.bytesPerPPI, 1));
    if (setup.bytesPerPPI != bytesPerPPI_) {
        bytesPerPPI_ = setup.bytesPerPPI;
        for (std::size_t byte = 0; byte < maxEventBytes; ++byte) {
            const QString port = QStringLiteral("PPI %1 port %2")
                                     .arg(byte / perPPI)
                                     .arg(QLatin1Char(PortLetter(byte, setup.bytesPerPPI)));
            rows_.at(byte)->setText(port);
            for (std::size_t bit = 0; bit < 8; ++bit)
                lamps_.at(byte * 8 + bit)
                    ->setAccessibleName(port + QStringLiteral(" bit %1").arg(bit));
        }
    }
    const std::size_t watched = std::min<std::size_t>(
        static_cast<std::size_t>(std::max(setup.ppiCount, 0)) * perPPI, maxEventBytes);
    if (watched != shownRows_) {
        shownRows_ = watched;
        for (std::size_t byte = 0; byte < maxEventBytes; ++byte) {
            rows_.at(byte)->setVisible(byte < watched);
            for (std::size_t bit = 0; bit < 8; ++bit)
                lamps_.at(byte * 8 + bit)->setVisible(byte < watched);
        }
    }
    for (std::size_t i = 0; i < watched * 8; ++i)
        lamps_.at(i)->Show({(figures.inputs.at(i / 8) >> (i % 8) & 1) != 0,
                            figures.summary.risingEdges.at(i), figures.summary.fallingEdges.at(i)});
}
