// Runs a dialog template of the program's resources modally, with no owner window.
#pragma once

#include <windows.h>

// The dialog's result, or -1 when the template cannot be found or the dialog not shown.
INT_PTR RunDialogResource(int templateId, DLGPROC procedure);
