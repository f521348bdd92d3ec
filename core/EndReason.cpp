/*
 * Gives 0 for a requested end only if the driver's code is the abort's and no record is left
 * unwritten, otherwise 1.
 */
#include "EndReason.h"

#include "veldran.h"

int WatchExitStatus(TEndReason reason, std::uint32_t code, std::uint64_t unwritten)
{
    switch (reason) {
    case TEndReason::stop:
    case TEndReason::sigint:
    case TEndReason::sigterm:
    case TEndReason::sighup:
    case TEndReason::numEvents:
    case TEndReason::idleTimeout:
        return code == VELDRAN_ERROR_ABORTED && unwritten == 0 ? 0 : 1;
    // Unwritten records do not count here, since the reader they were meant for has gone.
    case TEndReason::readerClosed:
        return code == VELDRAN_ERROR_ABORTED ? 0 : 1;
    case TEndReason::outputError:
    case TEndReason::driver:
    case TEndReason::driverDidNotEnd:
    case TEndReason::schemeRefused:
    case TEndReason::threadNotStarted:
    case TEndReason::windowClosed:
        break;
    }
    return 1;
}
