// The platform's API, as product code includes it.
#pragma once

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
