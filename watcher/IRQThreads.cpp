#include "IRQThreads.h"

#include "LastError.h"
#include "Schemes.h"
#include "Texts.h"
#include "veldran.h"

#include <algorithm>

TIRQThread::~TIRQThread()
{
    TerminateAndWait();
}

void TIRQThread::Execute()
{
    // Room for the largest scheme's bytes: see maxBytesPerPPI.
    COSData.assign(static_cast<std::size_t>(std::max(PPICount * maxBytesPerPPI, 0)), 0);
    LastError = WaitLoop();
    Synchronize(&TIRQThread::ReportEnd);
}

// The code that ends the watch: the failed wait's, or the aborted-operation
// code when the owner ended it between two waits.
std::uint32_t TIRQThread::WaitLoop()
{
    while (!Terminated()) {
        if (COSWaitForIRQ(CardIndex, PPICount, COSData.data()) == 0)
            return GetLastError();
        Synchronize(&TIRQThread::DeliverData);
    }
    return VELDRAN_ERROR_ABORTED;
}

void TIRQThread::WhileWaitingForEnd()
{
    if (MainForm != nullptr)
        MainForm->RepeatAbort(CardIndex);
    else
        AbortRequest(CardIndex);
}

void TIRQThread::DeliverData()
{
    if (MainForm != nullptr) {
        MainForm->ShowCOSData(PPICount, BytesPerPPI, COSData);
        MainForm->LogCOSData(COSData);
    }
}

void TIRQThread::ReportEnd()
{
    if (MainForm != nullptr)
        MainForm->ShowEnd(EndMessage(LastError));
}
