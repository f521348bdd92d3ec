/*
 * Builds the names of ports and bits from a byte's place in an event, taking PPI and letter from
 * PpiOf and PortOf.
 */
#include "WatchLayout.h"

QByteArray PortName(std::size_t ppi, char letter)
{
    return "ppi" + QByteArray::number(static_cast<qulonglong>(ppi)) + '_' + letter;
}

QByteArray TWatchLayout::PortName(std::size_t byte) const
{
    // The "::" is needed: without it the member of the same name hides the free function.
    return ::PortName(PpiOf(byte), PortOf(byte));
}

QString TWatchLayout::PortTitle(std::size_t byte) const
{
    return QStringLiteral("PPI %1 port %2").arg(PpiOf(byte)).arg(QLatin1Char(PortOf(byte)));
}

QString TWatchLayout::BitTitle(std::size_t byte, int bit) const
{
    return PortTitle(byte) + QStringLiteral(" bit %1").arg(bit);
}
