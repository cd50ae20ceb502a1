// The settings every opener starts with: nothing carries over from an earlier opener.
#pragma once

#include <windows.h>

void FillDefaultDcb(DCB& dcb);
void FillDefaultTimeouts(COMMTIMEOUTS& timeouts);
void FillDefaultProperties(COMMPROP& properties);
