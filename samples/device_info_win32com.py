"""Asks the controller for its identity and prints every frame, with pywin32's events.

    python device_info_win32com.py [port]

Needs pywin32 (pip install pywin32) of the driver's bitness. The driver is apartment-threaded:
the main thread is a single-threaded apartment and serves its messages while it waits.
"""
import sys
import threading
import time

import pythoncom
import win32com.client

answered = threading.Event()


class DriverEvents:
    def OnCommandSent(self, ary):
        print("sent   ", " ".join(f"{b:02X}" for b in bytes(ary)))

    def OnResponseReceived(self, cmd, ary):
        print("answer ", " ".join(f"{b:02X}" for b in bytes(ary)))
        answered.set()

    def OnError(self, resultCode, win32ErrorCode, errorType, cmd):
        print(f"error   result {resultCode}, system error {win32ErrorCode}, command {cmd:02X}")
        answered.set()


def main() -> int:
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    pythoncom.CoInitialize()
    driver = win32com.client.DispatchWithEvents("PeltaKestra17Drv.PeltaKestra17", DriverEvents)
    driver.Initialize(port, 9600, 200, 500)
    driver.GetDeviceType()
    deadline = time.monotonic() + 30
    while not answered.is_set() and time.monotonic() < deadline:
        pythoncom.PumpWaitingMessages()
        answered.wait(0.05)
    ok = answered.is_set()
    driver.Uninitialize()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
