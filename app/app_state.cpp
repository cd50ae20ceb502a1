/*
 * Defines the process-wide objects; appState starts zeroed, the settings at -1.
 */
#include "app_state.h"

AppState appState{};
Settings settings;

const WCHAR ProductName[] = TEXT("Forkline");
