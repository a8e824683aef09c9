// Resource and control numbers of the test program (Parts 5.1, 5.3, 5.4, 6.x).
#pragma once

// Dialogs.
#define IDD_PELTAKESTRA17TEST_DIALOG 102
#define IDD_COMMON_PAGE 129
#define IDD_COMMON_CMDS 130
#define IDD_TABLES_CMDS 131
#define IDD_FIRMWARE 132
#define IDD_MEMORY 133
#define IDD_BUTTONS 135
#define IDD_WATCHDOG 140
#define IDD_POWER_INTERUPTER 143

#define IDR_APPID_REGISTRY 101
#define IDI_MAINFRAME 128

// Main window (dialog 102).
#define IDC_CONNECT 1000
#define IDC_DISCONNECT 1001
#define IDC_PAGE_LIST 1004
#define IDC_RECEIVED 1008
// DpiChanged also uses this number as a PostLatest key in the queue where the output fields use
// theirs, so it must differ from those.
#define IDC_PAGE_PLACE 1009
#define IDC_SENT 1010
#define IDC_RESULT 1011
#define IDC_DRIVER_VERSION 1012

// Common commands page (dialog 129).
#define IDC_GET_DEVICE_TYPE 1000
// Control numbers are unique only within one dialog: 1001 is also IDC_DISCONNECT in the main
// window, so a lookup must use the handle of the dialog that owns the control.
#define IDC_GET_PORT_SETTINGS 1001
#define IDC_SET_PORT_SETTINGS 1002
#define IDC_GET_DEVICE_MODE 1003
#define IDC_RESET 1004
#define IDC_GET_STATE 1005
#define IDC_SPEED 1006
#define IDC_TIMEOUT 1008

// Messages page (dialog 130).
#define IDC_ADD_MESSAGE 1000
#define IDC_SEND_MESSAGE 1001
#define IDC_DELETE_MESSAGES 1002
#define IDC_SEND_LIST 1003
#define IDC_MESSAGE_LIST 1004
#define IDC_MESSAGE 1008
#define IDC_COMPLETE_MESSAGE 1021

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
