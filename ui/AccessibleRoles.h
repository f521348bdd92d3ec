#pragma once

// Gives the window's own classes the roles assistive tools expect: the
// window (TMainForm) is a window, named by its caption, and its panels
// (TPanel) are panels. Installed once per process; idempotent.
void InstallAccessibleRoles();
