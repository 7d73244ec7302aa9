#!/usr/bin/env python3
"""Plays the far end of COM1 for a Windows program run under wine.

    pty_com1.py COMMAND...

Makes a pseudo-terminal, maps COM1 to it in the wine registry (wine would otherwise take the
machine's /dev/ttyS0), waits until no wine server runs, so that the next one reads the mapping,
then runs COMMAND and serves its requests until it ends; exits with its status.

Requests come as files in the folder BADGE_PEER_DIR names (for the program, as a Windows path):
the program writes "request", one line; the answer comes back in "reply".
    mapped              "yes" when wine's COM1 leads to this pseudo-terminal
    send HEX            the bytes go to the program
    take                the bytes the program sent since the last take, in hex
    attr                the line settings as the program left them: speed, bits, parity (N O E),
                        stop bits, "xon" or "noxon", "raw" or "cooked"
    setattr S B P T X   puts the line on speed S, B bits, parity P, T stop bits, XON/XOFF X
"""
import os
import subprocess
import sys
import tempfile
import termios
import time
import tty

SPEEDS = {getattr(termios, "B%d" % s): s for s in (1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200)}
SIZES = {termios.CS5: 5, termios.CS6: 6, termios.CS7: 7, termios.CS8: 8}


def attr(fd):
    iflag, oflag, cflag, lflag, ispeed, ospeed, cc = termios.tcgetattr(fd)
    parity = "N" if not cflag & termios.PARENB else ("O" if cflag & termios.PARODD else "E")
    xon = "xon" if iflag & (termios.IXON | termios.IXOFF) else "noxon"
    raw = "raw" if not (lflag & (termios.ICANON | termios.ECHO | termios.ISIG)) and not (
        oflag & termios.OPOST) and not (iflag & (termios.ICRNL | termios.ISTRIP)) else "cooked"
    return "%d %d %s %d %s %s" % (SPEEDS.get(ospeed, 0), SIZES[cflag & termios.CSIZE], parity,
                                  2 if cflag & termios.CSTOPB else 1, xon, raw)


def setattr_(fd, speed, bits, parity, stop, xon):
    iflag, oflag, cflag, lflag, ispeed, ospeed, cc = termios.tcgetattr(fd)
    code = {v: k for k, v in SPEEDS.items()}[int(speed)]
    cflag &= ~(termios.CSIZE | termios.PARENB | termios.PARODD | termios.CSTOPB)
    cflag |= {v: k for k, v in SIZES.items()}[int(bits)]
    cflag |= {"N": 0, "O": termios.PARENB | termios.PARODD, "E": termios.PARENB}[parity]
    cflag |= termios.CSTOPB if stop == "2" else 0
    iflag = (iflag | termios.IXON | termios.IXOFF) if xon == "xon" else (
        iflag & ~(termios.IXON | termios.IXOFF))
    termios.tcsetattr(fd, termios.TCSANOW, [iflag, oflag, cflag, lflag, code, code, cc])


def wine_path(path):
    return "Z:" + path.replace("/", "\\")


def main():
    master, slave = os.openpty()
    slave_name = os.ttyname(slave)
    tty.setraw(master)
    os.set_blocking(master, False)
    prefix = os.environ["WINEPREFIX"]
    env = dict(os.environ, WINEDEBUG="-all")
    subprocess.run(["wine", "reg", "add", r"HKLM\Software\Wine\Ports", "/v", "COM1", "/d",
                    slave_name, "/f"], env=env, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=env, check=True)

    folder = tempfile.mkdtemp(prefix="badge-peer-")
    request = os.path.join(folder, "request")
    reply = os.path.join(folder, "reply")
    child = subprocess.Popen(sys.argv[1:], env=dict(os.environ, BADGE_PEER_DIR=wine_path(folder)))
    received = bytearray()
    try:
        while child.poll() is None:
            try:
                received += os.read(master, 4096)
            except BlockingIOError:
                pass
            except OSError:
                pass  # nobody holds the port: nothing to read
            if not os.path.exists(request):
                time.sleep(0.002)
                continue
            with open(request) as f:
                words = f.read().split()
            os.unlink(request)
            answer = "ok"
            if words[0] == "mapped":
                link = os.path.join(prefix, "dosdevices", "com1")
                answer = "yes" if os.path.realpath(link) == os.path.realpath(slave_name) else "no"
            elif words[0] == "send":
                os.write(master, bytes.fromhex(words[1]))
            elif words[0] == "take":
                time.sleep(0.05)  # what is still on its way
                try:
                    received += os.read(master, 4096)
                except OSError:
                    pass
                answer, received = received.hex(), bytearray()
            elif words[0] == "attr":
                answer = attr(slave)
            elif words[0] == "setattr":
                setattr_(slave, *words[1:])
            else:
                answer = "unknown request"
            with open(reply + ".tmp", "w") as f:
                f.write(answer)
            os.rename(reply + ".tmp", reply)
    finally:
        if child.poll() is None:
            child.kill()
        subprocess.run(["wine", "reg", "delete", r"HKLM\Software\Wine\Ports", "/v", "COM1", "/f"],
                       env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for name in os.listdir(folder):
            os.unlink(os.path.join(folder, name))
        os.rmdir(folder)
    return child.returncode


if __name__ == "__main__":
    sys.exit(main())
