"""Asks the controller for its identity and prints the answer, with comtypes' events.

    python device_info_comtypes.py [port]

Needs comtypes (pip install comtypes) of the driver's bitness. comtypes reads the driver's
type library and builds the interfaces from it on first use.
"""
import sys
import threading
import time

import comtypes
import comtypes.client

answered = threading.Event()


class DriverEvents:
    def OnCommandSent(self, this, ary):
        print("sent   ", " ".join(f"{b:02X}" for b in bytes(ary)))

    def OnResponseReceived(self, this, cmd, ary):
        print("answer ", " ".join(f"{b:02X}" for b in bytes(ary)))
        answered.set()

    def OnError(self, this, resultCode, win32ErrorCode, errorType, cmd):
        print(f"error   result {resultCode}, system error {win32ErrorCode}, command {cmd:02X}")
        answered.set()


def main() -> int:
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    # comtypes makes the main thread a single-threaded apartment, as the driver expects.
    driver = comtypes.client.CreateObject("PeltaKestra17Drv.PeltaKestra17")
    connection = comtypes.client.GetEvents(driver, DriverEvents())
    driver.Initialize(port, 9600, 200, 500)
    driver.GetDeviceType()
    deadline = time.monotonic() + 30
    while not answered.is_set() and time.monotonic() < deadline:
        comtypes.client.PumpEvents(0.1)  # serves the apartment's messages meanwhile
    ok = answered.is_set()
    driver.Uninitialize()
    del connection
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
