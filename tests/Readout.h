#pragma once

#include "MainUnit.h"

#include <QLabel>
#include <QStringList>

// The three readout lines of the window, PPI by PPI.
inline QStringList readout(const TMainForm &form)
{
    return {form.PPILabel0->text(), form.PPILabel1->text(), form.PPILabel2->text()};
}
