# The program GNU screen runs for the emulator tests: it copies what the test writes to its FIFO
# to the terminal screen gives it, and answers the test's questions of that terminal.
#   b HEX   the bytes, as they are
#   q       "\e[6n": the cursor report screen answers, as one line in the answers file: its hex,
#           then the columns and rows of the terminal now
# Raw mode, so that no byte is changed on its way out and the report comes back unechoed.
import fcntl
import os
import struct
import sys
import termios
import tty

fifo, answers = sys.argv[1], sys.argv[2]
tty.setraw(0)
with open(fifo, "rb", buffering=0) as commands:
    pending = b""
    while True:
        chunk = commands.read(65536)
        if not chunk:
            break
        pending += chunk
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            kind, _, arg = line.partition(b" ")
            if kind == b"b":
                os.write(1, bytes.fromhex(arg.decode()))
            elif kind == b"q":
                os.write(1, b"\x1b[6n")
                said = b""
                while not said.endswith(b"R"):
                    said += os.read(0, 1)
                rows, cols = struct.unpack("HH", fcntl.ioctl(0, termios.TIOCGWINSZ, b"\0" * 4))
                with open(answers, "ab") as out:
                    out.write(b"%s %d %d\n" % (said.hex().encode(), cols, rows))
