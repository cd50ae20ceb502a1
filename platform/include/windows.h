// The platform's API, as product code and resource scripts include it. Under a resource
// compiler (RC_INVOKED) every header gives only its constants.
#pragma once

#include "commapi.h"
#include "devmgr.h"
#include "fileapi.h"
#include "shellapi.h"
#include "wcrt.h"
#include "winbase.h"
#include "windef.h"
#include "winerror.h"
#include "winfile.h"
#include "winnt.h"
#include "winreg.h"
#include "winuser.h"
