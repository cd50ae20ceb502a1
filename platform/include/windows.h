// The platform's API, as product code includes it.
#pragma once

// A resource script sees only the constants of winuser.h.
#ifdef RC_INVOKED
#include "winuser.h"
#else
#include "windef.h"
#include "winerror.h"
#include "winbase.h"
#include "fileapi.h"
#include "commapi.h"
#include "devmgr.h"
#include "winreg.h"
#include "winuser.h"
#include "shellapi.h"
#include "wcrt.h"
#include "winfile.h"
#endif
