// Resource ids of klt.exe, shared by the resource script and the code.
#pragma once

#define IDI_KLT 128
#define IDB_TOOLBAR 310
#define IDD_ABOUTBOX 100
#define IDD_COMSELECT 130
#define IDD_MWAIT 131
#define IDD_FIND 132
#define IDC_PORT_LIST 1002
#define IDC_WAIT_PROMPT 1003
#define IDC_ABOUT_ICON 1004
#define IDC_ABOUT_VERSION 1005
#define IDC_ABOUT_NOTICE 1006
#define IDC_FIND_LABEL 1007
#define IDC_FIND_TEXT 1008
#define IDC_FIND_NEXT 1009
#define IDC_FIND_PREVIOUS 1010
