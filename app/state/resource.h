/* Identifiers of the program's resources and controls, read by the resource script and the
   C++ code alike: only #defines, as a resource compiler reads them. OK and Exit are the
   platform's IDOK and IDCANCEL (1 and 2), so Enter and Escape reach them as well. */
#pragma once

#define IDI_PROGRAM 101
#define IDI_TRAY 103

#define IDD_ABOUT 107
#define IDD_MAIN_PORTRAIT 108
#define IDD_MAIN_LANDSCAPE 109

#define IDC_INPUT_PORT 1002
#define IDC_BAUD_RATE 1004
#define IDC_OUTPUT_LIST 1006
#define IDC_CANDIDATE_PORT 1007
#define IDC_ADD 1008
#define IDC_DELETE 1009
#define IDC_START_STOP 1010
#define IDC_ABOUT 1016
