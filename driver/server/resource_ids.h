// Resource identifiers of the driver module.
#pragma once

#define IDS_NO_ERROR_DESCRIPTION 100
// Error texts: a device error code c is string 200 + c, a driver result code c is 1000 + c.
#define IDS_DEVICE_ERROR_BASE 200
#define IDS_DRIVER_ERROR_BASE 1000
