// Resource identifiers of the driver's two dialogs. Kept free of C++ so that the resource
// compiler reads it too.
#pragma once

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

#define IDD_FIND_DEVICE 103
#define IDD_CONNECTION_PROPERTIES 104

// Device search dialog 103. Its buttons keep the numbers that clients' automation knows.
#define IDC_SEARCH_ROWS 201
#define IDC_START_SEARCH 3
#define IDC_ABORT_SEARCH 4
#define IDC_CHOOSE_DEVICE 5
#define IDC_CLOSE_SEARCH 2

// Connection properties dialog 104.
#define IDC_PORT_LIST 202
#define IDC_SPEED_LIST 203
#define IDC_BYTE_TIMEOUT 204
#define IDC_COMMAND_TIMEOUT 205
#define IDC_TEST_CONNECTION 206
#define IDC_APPLY_SETTINGS 207
#define IDC_FIND_DEVICE 208
#define IDC_DEFAULTS 209
#define IDC_TEST_RESULT 210
#define IDC_LOG_FILE 211
#define IDC_ABOUT 212
#define IDC_DRIVER_VERSION 213
