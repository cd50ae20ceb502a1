/*
 * Defines the shared state: appState zeroed, both settings at -1.
 */
#include "app_state.h"

AppState appState{};
Settings settings;
