// The pages of the main window that live in their own files, one page each.
#pragma once

#include "testapp/pages/tables_cmds.h"
#include "testapp/pages/firmware.h"
#include "testapp/pages/memory.h"
#include "testapp/pages/buttons.h"
#include "testapp/pages/watchdog.h"
#include "testapp/pages/power_interupter.h"
