/*
 * Finds, loads and locks a template in the program's own module and runs it until EndDialog, so
 * appState.instanceHandle must be set before the first call.
 */
#include "dialog_resource.h"

#include "app_state.h"

INT_PTR RunDialogResource(int templateId, DLGPROC procedure) {
    HRSRC resource = FindResourceW(appState.instanceHandle, MAKEINTRESOURCE(templateId), RT_DIALOG);
    if (resource == nullptr) {
        return -1;
    }
    HGLOBAL loaded = LoadResource(appState.instanceHandle, resource);
    auto dialogTemplate = static_cast<LPCDLGTEMPLATEW>(LockResource(loaded));
    if (dialogTemplate == nullptr) {
        return -1;
    }
    return DialogBoxIndirectParamW(appState.instanceHandle, dialogTemplate, nullptr, procedure, 0);
}
