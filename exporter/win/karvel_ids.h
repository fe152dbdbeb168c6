// The ids of Karvel's Windows window: its controls (named as in the Qt
// layout), commands, icons and accelerators. The window tests' driver finds
// the controls by these ids.
#pragma once

#include "ui_common/win/common_ids.h"

#define IDD_FORM1 100
#define IDA_FORM1 101

#define IDC_CHLB 1001
#define IDC_MEMO1 1002
#define IDC_RXSPEEDBUTTON1 1004  // choose a 1Cv7.MD
#define IDC_RXSPEEDBUTTON3 1005  // check all
#define IDC_RXSPEEDBUTTON4 1006  // uncheck all
#define IDC_RXSPEEDBUTTON2 1007  // export; stop while a run is on
#define IDC_CHECKBOX1 1008       // the picture option
#define IDC_PANEL1CAPTION 1009   // the status line
#define IDC_PROGRESS 1010        // "N из M"

// The shortcuts' commands (the buttons' own clicks come as their ids).
#define IDM_CHOOSE 2001
#define IDM_CHECK_ALL 2002
#define IDM_UNCHECK_ALL 2003
#define IDM_EXPORT 2004  // exports; never stops a run
#define IDM_STOP 2005

#define IDI_FOLDER 10
#define IDI_CHECK_ALL 11
#define IDI_UNCHECK_ALL 12
#define IDI_EXPORT 13
#define IDI_STOP 14

// Posted to the window: build the catalogue of the command line's file.
#define WM_APP_OPEN_START_FILE (0x8000 + 10)
