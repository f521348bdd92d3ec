#pragma once

// Gives the window's own classes the roles assistive tools expect: the
// window (TMainForm) is a window, named by its caption, its panels (TPanel)
// are panels, and the watch view's lamps (TBitLamps) and figures
// (TFigurePanel) are groups of static text, a child per lamp or figure
// (TPartsAccessible).
// Installed once per process; idempotent.
void InstallAccessibleRoles();
