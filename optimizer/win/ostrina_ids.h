// The ids of Ostrina's Windows window and its question box: controls (named
// as in the Qt layout), commands, icons. The window tests' driver finds the
// controls by these ids.
#pragma once

#include "ui_common/win/common_ids.h"

#define IDD_FORM1 100
#define IDA_FORM1 101
#define IDD_RUN_QUESTION 102

#define IDC_MEMO1 1001
#define IDC_RXSPEEDBUTTON1 1002  // choose a folder and run; stop while a run is on
#define IDC_ANYCASEBOX 1003
#define IDC_PANEL1CAPTION 1004  // the status line
#define IDC_PROGRESS 1005       // "N из M"

#define IDC_QUESTION_ICON 1101
#define IDC_QUESTION_TEXT 1102
#define IDC_KEEP_COPIES 1103

#define IDM_CHOOSE 2001  // starts a run; never stops one
#define IDM_STOP 2002

#define IDI_FOLDER_OPEN 10
#define IDI_STOP 11

// Posted to the window: the run over the command line's folder.
#define WM_APP_RUN_START_FOLDER (0x8000 + 10)
