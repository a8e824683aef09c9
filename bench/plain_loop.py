#!/usr/bin/env python3
"""The benchmark's work as a plain script would do it on the raw line: write a request,
read its answer, next. Standard library only (termios). Prints one line per work:
`work|milliseconds|failures`, in the order of pk_com_bench.

    plain_loop.py DEVICE_PATH [BAUD]
"""
import os
import select
import sys
import termios
import time
import tty

SPEEDS = {9600: termios.B9600, 19200: termios.B19200, 38400: termios.B38400,
          57600: termios.B57600, 115200: termios.B115200}


class Line:
    def __init__(self, path, baud):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        attrs = termios.tcgetattr(self.fd)
        attrs[4] = attrs[5] = SPEEDS[baud]
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)
        termios.tcflush(self.fd, termios.TCIOFLUSH)
        self.sequence = 0
        self.failures = 0

    def read_exact(self, count, timeout=0.5):
        data = b""
        deadline = time.monotonic() + timeout
        while len(data) < count:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                return None
            data += os.read(self.fd, count - len(data))
        return data

    def exchange(self, message):
        self.sequence = (self.sequence + 1) % 256
        frame = bytes([0x02, self.sequence, 0x00, len(message)]) + bytes(message)
        checksum = 0
        for b in frame[1:]:
            checksum ^= b
        os.write(self.fd, frame + bytes([checksum]))
        header = self.read_exact(4)
        rest = self.read_exact(header[3] + 1) if header else None
        if rest is None:
            self.failures += 1
            return None
        return header + rest


def dump(line, mem_type):
    size = line.exchange([0x17, mem_type])
    if not size:
        return
    blocks = size[6] | size[7] << 8
    with open(os.devnull, "wb") as out:
        for block in range(blocks):
            answer = line.exchange([0x18, mem_type, block & 0xFF, block >> 8])
            if answer:
                out.write(answer[8:72])


def upload(line):
    image = bytes((i * 7 + (i >> 8)) & 0xFF for i in range(16384))
    line.exchange([0x10])
    for n in range(len(image) // 64):
        line.exchange([0x11, 0x00, (n + 1) & 0xFF, (n + 1) >> 8] + list(image[n * 64:(n + 1) * 64]))
    line.exchange([0x12])


def table(line):
    for row in range(300):
        for field in range(4):
            line.exchange([0x0B, 3, row & 0xFF, row >> 8, field])


def round_trips(line):
    for _ in range(300):
        line.exchange([0x75])


def main():
    path = sys.argv[1]
    baud = int(sys.argv[2]) if len(sys.argv) > 2 else 115200
    line = Line(path, baud)
    works = [("program memory dump, 16384 B", lambda: dump(line, 0x31)),
             ("EEPROM dump, 1024 B", lambda: dump(line, 0x32)),
             ("firmware upload, 16384 B", lambda: upload(line)),
             ("300 x 4 table, one burst", lambda: table(line)),
             ("state round trips, 300", lambda: round_trips(line))]
    for name, work in works:
        line.failures = 0
        start = time.monotonic()
        work()
        print("%s|%.1f|%d" % (name, (time.monotonic() - start) * 1000.0, line.failures))


if __name__ == "__main__":
    main()
