#pragma once

#include <QString>

class QWidget;
class TMainForm;

// The windows the measurements run, and cos-watch's scenario and output.
struct Windows {
    TMainForm &form;
    TMainForm &logged; // with an event log (cos-tester --log)
    TMainForm &viewed; // with its watch view open
    QString stormScenario;
    QString watchOutput;
};

// Where the windows go on the benchmark's screen (scripts/bench: 1920 x
// 1080), so that none covers another, as a person's windows are while they
// are watched: the X server draws all that is measured (what another window
// covers costs it nothing, and a watch view opened over the main windows
// covered them all). The main windows in a column at the left, the watch
// view beside them, the bare readouts at the right.
void PlaceWindows(const Windows &windows);
void PlaceBareReadouts(QWidget &first, QWidget &second);
// Below the watch view.
void PlaceSecondWindow(QWidget &window);
