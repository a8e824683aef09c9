// The pages that the next issues build (Parts 6.1 to 6.7), one file each.
#pragma once

#include "testapp/pages/tables_cmds.h"
#include "testapp/pages/firmware.h"
#include "testapp/pages/memory.h"
#include "testapp/pages/buttons.h"
#include "testapp/pages/watchdog.h"
#include "testapp/pages/power_interupter.h"
