// Resource and control ids both Windows programs share (their .rc files
// include common_dialogs.rc), and the window messages of a run.
#pragma once

#define IDI_PROGRAM 1  // the program's icon: the first, which shortcuts show

#define IDD_ERROR_BOX 900
#define IDC_ERROR_ICON 901
#define IDC_ERROR_MESSAGE 902
#define IDC_ERROR_DETAILS_BUTTON 903
#define IDC_ERROR_DETAILS 904

// Posted to a window: the run has gathered updates (UpdateBatch) / ended.
#define WM_APP_RUN_UPDATES (0x8000 + 1)
#define WM_APP_RUN_ENDED (0x8000 + 2)
// Posted to a window: a run asks its question before the first rewrite.
#define WM_APP_RUN_ASKS (0x8000 + 3)
