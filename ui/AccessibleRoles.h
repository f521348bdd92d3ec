#pragma once

// Gives the window's own classes the roles assistive tools expect: the
// window (TMainForm) is a window, named by its caption, its panels (TPanel)
// are panels, and the watch view's figures (TFigureLabel) are static text.
// Installed once per process; idempotent.
void InstallAccessibleRoles();
