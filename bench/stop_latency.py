#!/usr/bin/python3
"""How long the console's emergency stop ("ESTOP") and stop ("Start Scan" pressed while scanning)
take to reach a head's control socket, measured from outside: the real console (nerio-gui) under
Xvfb, both heads played by stand-in heads of this script (standard library only, in threads of
this process, on 127.0.71.1 and 127.0.71.2), the buttons pressed through XTest at their screen
positions (found once through the accessibility bus). Latency = the arrival of the 36-byte scan
configuration at the stand-in head's control socket minus the moment just before the press was
sent, both on this process's monotonic clock.

Scenarios (each press is bounded: one not answered within --timeout seconds is a time-out):
  1 idle           both heads connected and healthy
  2 withheld       head 1 withholds the status reply the press falls into (up to 12 s)
  3 trickled       head 1 sends that status reply one byte every 200 ms
  4 calibration    head 1 withholds the calibration reply of the START the press falls into
  5 deaf           head 1 never reads its control socket (small receive buffer) and keeps
                   sending status; the console's sends to it back up until they block; then
                   ESTOP is pressed (measured on both heads, whatever connection it comes on)
  6 flood          head 2 sends 10,000 scan lines/s whose time stamps alternate valid/invalid,
                   archiving on, the accessibility bridge on (session bus, bus launcher,
                   registryd) with a client that asks for a screen reader's events; ESTOP and
                   STOP measured on head 1, the console's own "Requesting ..." lines looked for
                   in the day log
  7 slow medium    archiving on, fdatasync/fsync of the console delayed 1.5 s (a preloaded shim
                   built from bench/slow_sync.c); each press falls into a sync

Run as root (or where unprivileged user namespaces work), the whole measurement runs in a network
namespace of its own, so that its fixed head ports never meet another program's and scenario 5 can
shrink the TCP buffers of that namespace (the machine's own settings are never touched).

    stop_latency.py BUILD_DIR [--scenarios 1,2,...] [--presses 5] [--timeout 30] [--json FILE]

Needs /usr/bin/python3 with python3-xlib and gir1.2-atspi-2.0, Xvfb, dbus-daemon, at-spi2-core,
cc and iproute2 (bash scripts/setup bench installs them).
"""
import argparse
import collections
import glob
import json
import os
import select
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

# ---- the head protocol (protocol/, comm/HeadPorts.h) ----------------------------------------

HEADER = struct.Struct("<HHHI")  # id, version 1, header size 10, payload size
PKT_ACK = 0x0A03
PKT_LASER_DATA = 0x0B03
PKT_GUI_CFG = 0x0B06
PKT_GUI_CFG_ACK = 0x0B07
PKT_STATUS_REQ = 0x0B0A
PKT_STATUS_ACK = 0x0B0B
PKT_CAL_REQ = 0x0B0C
PKT_CAL_ACK = 0x0B0D
GUI_CONFIG_SIZE = 36
STATUS_SIZE = 180
CALIBRATION_SIZE = 450
PARM_INFO = struct.Struct("<HHBIfffdBffffff")  # the 54-byte parameter block of a laser packet
# Years since 1900, month 0..11, day, day of year, hour, minute, second, nanoseconds.
TIME_STAMP = struct.Struct("<HBBHHBBI")
MAX_SKIPPED_PAYLOAD = 65536

HEAD_ADDRESSES = {1: "127.0.71.1", 2: "127.0.71.2"}


def packet(packet_id, payload=b""):
    return HEADER.pack(packet_id, 1, HEADER.size, len(payload)) + payload


def config_kind(config):
    """The kind of a received 36-byte scan configuration, as the heads name it."""
    if config[0] != 0:
        return "ESTOP"
    return "START" if config[1] == 1 else "STOP"


def status_payload(number, packet_number):
    """A healthy head's 180-byte status: initialised, both connections, time and CTD present."""
    s = bytearray(STATUS_SIZE)
    s[0] = 3  # gain
    s[1] = 1  # initialised
    s[10:15] = bytes([1, 1, 1, 1, 1])  # control, data, PPS, time message, CTD
    struct.pack_into("<I", s, 18, packet_number)
    struct.pack_into("<8f", s, 22, 31.0, 22.0, 5.0, 3.3, 11.5, 34.9, 20.0 + number, 1.34)
    s[94] = 1  # OCB initialised
    struct.pack_into("<f", s, 101, 20.0)
    struct.pack_into("<5f", s, 113, 30.0, 30.0, 35.0, 35.0, 40.0)
    s[155:158] = bytes([3, 30, 20])  # OCB gain, temperature, humidity
    return bytes(s)


def scan_line_body(los, points):
    """One raw scan line after its time stamp: azimuths, ranges, intensities, time offsets."""
    azimuth = b"".join(struct.pack("<f", -1.0 + 2.0 * i / max(1, los - 1)) for i in range(los))
    ranges = struct.pack("<f", 5.0) * (los * points)
    intensities = struct.pack("<H", 1000) * (los * points)
    offsets = struct.pack("<f", 0.0) * los
    return azimuth + ranges + intensities + offsets


def time_stamp(invalid=False):
    """The head's time stamp of now (local time); an invalid one says second 99."""
    now = time.time()
    t = time.localtime(now)
    return TIME_STAMP.pack(t.tm_year - 1900, t.tm_mon - 1, t.tm_mday, t.tm_yday, t.tm_hour,
                           t.tm_min, 99 if invalid else t.tm_sec,
                           int((now % 1.0) * 1e9))


# ---- the stand-in head ---------------------------------------------------------------------

class Reply:
    """A reply owed on the control socket, sent in request order. A hostile one is withheld
    until `until`, or trickled one byte every `trickle` seconds, unless released."""

    def __init__(self, data, what, hostile=None, until=0.0, trickle=0.0):
        self.data = data
        self.what = what
        self.hostile = hostile
        self.until = until
        self.trickle = trickle
        self.next_byte = 0.0
        self.sent = 0
        self.released = False


class StandInHead:
    """One head on its own loopback address: its control, data and text sockets, each served in
    a thread. Healthy unless the measurement arms a hostile behaviour. Every scan configuration
    received is recorded with its arrival time."""

    def __init__(self, number, address, rcvbuf=None, maxseg=None, deaf_connections=0):
        self.number = number
        self.address = address
        self.ports = {"data": 2000 + number, "control": 2002 + number, "text": 2004 + number}
        self.rcvbuf = rcvbuf
        self.maxseg = maxseg
        self.cond = threading.Condition()
        self.stopping = threading.Event()
        # Under cond.
        self.configs = []  # (arrival, kind, control connection number)
        self.control_connections = 0
        self.live_control = 0  # the connection served last, 0 when none is open
        self.replies_on_live = 0
        self.hangups = []  # (time, connection number) of every control connection that ended
        self.data_connected = False
        self.text_connected = False
        self.armed = None  # (what, mode, seconds) for the next status or calibration request
        self.episodes = []  # (start, what, mode, connection number)
        self.deaf_connections = deaf_connections
        self.deaf_live = 0
        self.outstanding_hostile = 0
        # Data socket (read by its thread without the lock: plain values swapped whole).
        self.data_rate = 0.0
        self.data_shape = (1, 1)
        self.alternate_stamps = False
        self.lines_sent = 0
        self.packets_sent = 0
        self.threads = []
        self.listeners = []
        self.packet_number = 0

    # -- set-up --

    def start(self):
        for name in ("control", "data", "text"):
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            if name == "control" and self.rcvbuf is not None:
                # Taken over by every accepted socket, and fixes the window offered in the SYN.
                listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, self.rcvbuf)
            if name == "control" and self.maxseg is not None:
                listener.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, self.maxseg)
            listener.bind((self.address, self.ports[name]))
            listener.listen(4)
            listener.settimeout(0.1)
            self.listeners.append(listener)
            thread = threading.Thread(target=self._accept_loop, args=(listener, name),
                                      name=f"head{self.number}-{name}", daemon=True)
            thread.start()
            self.threads.append(thread)

    def stop(self):
        self.stopping.set()
        for thread in list(self.threads):
            thread.join(timeout=5)
        for listener in self.listeners:
            listener.close()

    def set_data(self, rate, los=1, points=1, alternate_stamps=False):
        self.data_shape = (los, points)
        self.alternate_stamps = alternate_stamps
        self.data_rate = float(rate)

    def arm(self, what, mode, seconds):
        """The next request for `what` ("status" or "calibration") is answered late: withheld
        up to `seconds`, or trickled one byte every `seconds`; released when a stop arrives."""
        with self.cond:
            self.armed = (what, mode, seconds)

    # -- what the measurement reads --

    def healthy(self):
        with self.cond:
            return (self.live_control != 0 and self.replies_on_live >= 2 and self.data_connected
                    and self.text_connected and self.outstanding_hostile == 0)

    def describe(self):
        with self.cond:
            return (f"control {'up' if self.live_control else 'down'} "
                    f"({self.control_connections} connections, {self.replies_on_live} replies), "
                    f"data {'up' if self.data_connected else 'down'}, "
                    f"text {'up' if self.text_connected else 'down'}")

    def last_config_time(self):
        with self.cond:
            return self.configs[-1][0] if self.configs else 0.0

    def wait_config(self, kind, after, deadline):
        """Arrival time of the first configuration of `kind` after `after`, or None."""
        with self.cond:
            while True:
                for arrival, got, _ in self.configs:
                    if got == kind and arrival > after:
                        return arrival
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(min(left, 0.2))

    def wait_episode(self, after, deadline):
        with self.cond:
            while True:
                for start, *_ in self.episodes:
                    if start > after:
                        return start
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(min(left, 0.2))

    def configs_after(self, after):
        with self.cond:
            return [(t, k, c) for t, k, c in self.configs if t > after]

    # -- sockets --

    def _accept_loop(self, listener, name):
        while not self.stopping.is_set():
            try:
                conn, _ = listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            conn.settimeout(5.0)
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            target = {"control": self._serve_control, "data": self._serve_data,
                      "text": self._serve_text}[name]
            thread = threading.Thread(target=target, args=(conn,), daemon=True,
                                      name=f"head{self.number}-{name}-conn")
            thread.start()
            self.threads.append(thread)

    def _status_reply(self):
        self.packet_number += 1
        return packet(PKT_STATUS_ACK, status_payload(self.number, self.packet_number))

    def _serve_control(self, conn):
        with self.cond:
            self.control_connections += 1
            number = self.control_connections
            self.live_control = number
            self.replies_on_live = 0
            deaf = self.deaf_connections > 0
            if deaf:
                self.deaf_connections -= 1
                self.deaf_live = number
            self.cond.notify_all()
        try:
            if deaf:
                self._serve_deaf(conn, number)
            else:
                self._serve_requests(conn, number)
        except OSError:
            pass
        finally:
            conn.close()
            with self.cond:
                self.hangups.append((time.monotonic(), number))
                if self.live_control == number:
                    self.live_control = 0
                if self.deaf_live == number:
                    self.deaf_live = 0
                self.cond.notify_all()

    def _count_reply(self, number):
        with self.cond:
            if self.live_control == number:
                self.replies_on_live += 1
            self.cond.notify_all()

    def _serve_requests(self, conn, number):
        owed = collections.deque()
        try:
            self._answer_requests(conn, number, owed)
        finally:
            # A hostile reply the console hung up on is over as well.
            with self.cond:
                self.outstanding_hostile -= sum(1 for reply in owed if reply.hostile)
                self.cond.notify_all()

    def _answer_requests(self, conn, number, owed):
        inbox = bytearray()
        while not self.stopping.is_set():
            now = time.monotonic()
            wait = 0.05
            while owed:
                reply = owed[0]
                if reply.hostile and not reply.released and reply.trickle == 0.0 \
                        and now < reply.until:
                    wait = min(wait, reply.until - now)
                    break
                if reply.hostile and not reply.released and reply.trickle > 0.0 \
                        and reply.sent < len(reply.data):
                    if now >= reply.next_byte:
                        conn.sendall(reply.data[reply.sent:reply.sent + 1])
                        reply.sent += 1
                        reply.next_byte = now + reply.trickle
                    if reply.sent < len(reply.data):
                        wait = min(wait, max(0.0, reply.next_byte - now))
                        break
                conn.sendall(reply.data[reply.sent:])
                owed.popleft()
                if reply.hostile:
                    with self.cond:
                        self.outstanding_hostile -= 1
                        self.cond.notify_all()
                if reply.what == "status":
                    self._count_reply(number)
            readable, _, _ = select.select([conn], [], [], wait)
            if not readable:
                continue
            chunk = conn.recv(65536)
            arrival = time.monotonic()
            if not chunk:
                return
            inbox += chunk
            while len(inbox) >= HEADER.size:
                packet_id, _, _, size = HEADER.unpack_from(inbox)
                if packet_id == PKT_GUI_CFG:
                    # The id fixes the payload size, whatever the header says.
                    if len(inbox) < HEADER.size + GUI_CONFIG_SIZE:
                        break
                    config = bytes(inbox[HEADER.size:HEADER.size + GUI_CONFIG_SIZE])
                    del inbox[:HEADER.size + GUI_CONFIG_SIZE]
                    kind = config_kind(config)
                    with self.cond:
                        self.configs.append((arrival, kind, number))
                        self.cond.notify_all()
                    if kind != "START":
                        # The stop has been measured: the withheld reply goes out now, in order.
                        for reply in owed:
                            reply.released = True
                    owed.append(Reply(packet(PKT_GUI_CFG_ACK), "ack"))
                    continue
                if size > MAX_SKIPPED_PAYLOAD:
                    return
                if len(inbox) < HEADER.size + size:
                    break
                del inbox[:HEADER.size + size]
                if packet_id == PKT_STATUS_REQ:
                    owed.append(self._maybe_hostile(
                        Reply(self._status_reply(), "status"), "status", arrival, number))
                elif packet_id == PKT_CAL_REQ:
                    owed.append(self._maybe_hostile(
                        Reply(packet(PKT_CAL_ACK, bytes(CALIBRATION_SIZE)), "calibration"),
                        "calibration", arrival, number))

    def _maybe_hostile(self, reply, what, arrival, number):
        with self.cond:
            if self.armed is None or self.armed[0] != what:
                return reply
            _, mode, seconds = self.armed
            self.armed = None
            reply.hostile = mode
            if mode == "withhold":
                reply.until = arrival + seconds
            else:
                reply.trickle = seconds
            self.outstanding_hostile += 1
            self.episodes.append((arrival, what, mode, number))
            self.cond.notify_all()
        return reply

    def _serve_deaf(self, conn, number):
        """Never reads: status replies go out every 0.5 s whatever the console sends, until the
        console hangs up."""
        poller = select.poll()
        poller.register(conn.fileno(), select.POLLRDHUP | select.POLLHUP | select.POLLERR)
        next_status = time.monotonic()
        while not self.stopping.is_set():
            if poller.poll(50):
                return
            if time.monotonic() >= next_status:
                next_status += 0.5
                conn.sendall(self._status_reply())
                self._count_reply(number)

    def _serve_data(self, conn):
        with self.cond:
            self.data_connected = True
            self.cond.notify_all()
        awaiting_ack = False
        sent_at = 0.0
        ack_bytes = 0
        owed_lines = 0.0
        last = time.monotonic()
        stamp_tick = None
        valid_line = invalid_line = b""
        shape = None
        body = b""
        try:
            while not self.stopping.is_set():
                rate = self.data_rate
                readable, _, _ = select.select([conn], [], [], 0.005 if rate else 0.1)
                if readable:
                    chunk = conn.recv(65536)
                    if not chunk:
                        return
                    ack_bytes += len(chunk)
                    if ack_bytes >= HEADER.size:
                        ack_bytes -= HEADER.size * (ack_bytes // HEADER.size)
                        awaiting_ack = False
                now = time.monotonic()
                owed_lines = min(owed_lines + rate * (now - last), 2 * 5000)
                last = now
                if awaiting_ack and now - sent_at > 10.0:
                    awaiting_ack = False
                if rate == 0.0 or awaiting_ack or owed_lines < 1.0:
                    continue
                if shape != self.data_shape:
                    shape = self.data_shape
                    body = scan_line_body(*shape)
                    stamp_tick = None
                tick = int(time.time() * 10)  # new stamps ten times a second
                if tick != stamp_tick:
                    stamp_tick = tick
                    valid_line = time_stamp() + body
                    invalid_line = time_stamp(invalid=True) + body
                count = min(int(owed_lines), 5000)
                owed_lines -= count
                if self.alternate_stamps:
                    lines = (valid_line + invalid_line) * (count // 2) + \
                        (valid_line if count % 2 else b"")
                else:
                    lines = valid_line * count
                los, points = shape
                parm = PARM_INFO.pack(los * points, count, points, len(lines), 0.0, 7.5, 7.5,
                                      1.34, 3, 40.0, 11.5, 34.9, 20.0, 1.5, 10.0)
                conn.sendall(packet(PKT_LASER_DATA, parm + lines))
                awaiting_ack = True
                sent_at = now
                self.lines_sent += count
                self.packets_sent += 1
        except OSError:
            pass
        finally:
            conn.close()
            with self.cond:
                self.data_connected = False
                self.cond.notify_all()

    def _serve_text(self, conn):
        with self.cond:
            self.text_connected = True
            self.cond.notify_all()
        try:
            while not self.stopping.is_set():
                readable, _, _ = select.select([conn], [], [], 0.1)
                if readable and not conn.recv(65536):
                    return
        except OSError:
            pass
        finally:
            conn.close()
            with self.cond:
                self.text_connected = False
                self.cond.notify_all()


# ---- the console and its surroundings --------------------------------------------------------

def start_group(cmd, env, **kw):
    """A child in a process group of its own, so that it and whatever it starts end together."""
    return subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL, start_new_session=True, **kw)


def end_group(process, grace=10.0):
    if process is None or process.poll() is not None:
        return
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        process.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()


class ConsoleRun:
    """nerio-gui in a home folder of its own under its own Xvfb (with the accessibility stack
    when asked), configured for the two stand-in heads."""

    def __init__(self, build, work, name, archive=False, accessibility=False, preload=None,
                 extra_env=None):
        self.build = build
        self.home = tempfile.mkdtemp(prefix=f"home-{name}-", dir=work)
        self.accessibility = accessibility
        self.xvfb = self.bus = self.launcher = self.gui = None
        for sub in ("OV/CFG", "OV/LOG", "Data/Stop"):
            os.makedirs(os.path.join(self.home, sub), exist_ok=True)
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS",
                            "QT_ACCESSIBILITY", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "LD_PRELOAD")}
        env["HOME"] = self.home
        self.env = env
        # The loopback configuration is written before the console ever starts.
        cfg = [os.path.join(build, "tools", "nerio-cfg")]
        subprocess.run(cfg + ["defaults"], env=env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        subprocess.run(cfg + ["set", f"strEcIpAddress1={HEAD_ADDRESSES[1]}",
                              f"strEcIpAddress2={HEAD_ADDRESSES[2]}", "bConnectHead1=1",
                              "bConnectHead2=1", "bAutoConnect=1",
                              f"bAutoArchive={1 if archive else 0}", "nOperationMode=0",
                              "strDataFolder=C:\\Data", "strJobFolder=Stop", "nGraphType=0"],
                       env=env, check=True, stdout=subprocess.DEVNULL)
        self.gui_env = dict(env)
        if preload:
            self.gui_env["LD_PRELOAD"] = preload
        self.gui_env.update(extra_env or {})

    def start(self):
        read, write = os.pipe()
        self.xvfb = start_group(["Xvfb", "-displayfd", str(write), "-screen", "0",
                                 "1920x1080x24", "-nolisten", "tcp"], self.env, pass_fds=(write,),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        display = os.read(read, 64).decode().strip()
        os.close(read)
        self.display = ":" + display
        self.env["DISPLAY"] = self.gui_env["DISPLAY"] = self.display
        if self.accessibility:
            bus_path = os.path.join(self.home, "session-bus")
            self.bus = start_group(["dbus-daemon", "--session", "--nofork",
                                    f"--address=unix:path={bus_path}"], self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            address = f"unix:path={bus_path}"
            wait_until(lambda: os.path.exists(bus_path), 10)
            self.env["DBUS_SESSION_BUS_ADDRESS"] = self.gui_env["DBUS_SESSION_BUS_ADDRESS"] = \
                address
            self.launcher = start_group(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately",
                                         "--a11y=1"], self.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
            time.sleep(1.0)
            self.gui_env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
            self.gui_env["QT_ACCESSIBILITY"] = "1"
        else:
            # No session bus at all: nothing for the console to find or to start.
            self.gui_env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/bus"
        self.gui_log = open(os.path.join(self.home, "console-output.txt"), "w")
        self.gui = start_group([os.path.join(self.build, "nerio-gui")], self.gui_env,
                               stdout=self.gui_log, stderr=subprocess.STDOUT)

    def registry_running(self):
        """Whether an at-spi2-registryd of this run's accessibility bus is running."""
        for comm in glob.glob("/proc/[0-9]*/comm"):
            try:
                with open(comm) as f:
                    if not f.read().startswith("at-spi2-regis"):
                        continue
                with open(comm.replace("comm", "environ"), "rb") as f:
                    if self.home.encode() in f.read():
                        return True
            except OSError:
                continue
        return False

    def what_ended(self):
        states = []
        for name, process in (("console", self.gui), ("Xvfb", self.xvfb)):
            code = process.poll() if process is not None else None
            states.append(f"{name} " + ("running" if code is None else f"ended with {code}"))
        return ", ".join(states)

    def output_tail(self, size=300):
        try:
            with open(os.path.join(self.home, "console-output.txt"), errors="replace") as f:
                return f.read()[-size:]
        except OSError:
            return ""

    def alive(self):
        return self.gui is not None and self.gui.poll() is None

    def close(self):
        # SIGTERM closes the console without confirmation, as at the end of a session.
        end_group(self.gui, grace=20)
        for process in (self.launcher, self.bus, self.xvfb):
            end_group(process)
        if getattr(self, "gui_log", None):
            self.gui_log.close()

    def day_log(self):
        lines = []
        for path in sorted(glob.glob(os.path.join(self.home, "OV", "LOG", "*.txt"))):
            with open(path, errors="replace") as f:
                lines += f.read().splitlines()
        return lines

    def archive_bytes(self):
        total = 0
        for path in glob.glob(os.path.join(self.home, "Data", "Stop", "**", "*"),
                              recursive=True):
            if os.path.isfile(path):
                total += os.path.getsize(path)
        return total


LOCATE = r"""
import json, sys, time
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
wanted = {"Start Scan", "ESTOP"}
found = {}
def walk(node, depth):
    if depth > 12 or len(found) == len(wanted):
        return
    try:
        if node.get_role() == Atspi.Role.PUSH_BUTTON and node.get_description() in wanted:
            box = node.get_extents(Atspi.CoordType.SCREEN)
            if box.width > 0 and box.height > 0:
                found[node.get_description()] = [box.x + box.width // 2, box.y + box.height // 2]
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None:
                walk(child, depth + 1)
    except Exception:
        pass
end = time.monotonic() + float(sys.argv[1])
while time.monotonic() < end and len(found) < len(wanted):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == "Nerio GUI":
            walk(app, 0)
    if len(found) < len(wanted):
        time.sleep(0.5)
print(json.dumps(found))
"""


LISTEN = r"""
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib
count = [0]
def seen(event):
    count[0] += 1
listener = Atspi.EventListener.new(seen)
for name in ("object:property-change:accessible-name", "object:text-changed",
             "object:state-changed", "object:children-changed", "object:visible-data-changed"):
    listener.register(name)
def report():
    print(count[0], flush=True)
    return True
GLib.timeout_add(1000, report)
Atspi.event_main()
"""


def listen_like_a_screen_reader(run):
    """A client of the accessibility bus that asks for the events a screen reader asks for, so
    that the console's bridge sends them; prints the count once a second."""
    return start_group(["/usr/bin/python3", "-c", LISTEN], run.env, stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, text=True)


def locate_buttons(run, seconds=20):
    """Screen centres of "Start Scan" and "ESTOP", by their descriptions on the accessibility
    bus (the panel's buttons show pictures and have no names)."""
    out = subprocess.run(["/usr/bin/python3", "-c", LOCATE, str(seconds)], env=run.env,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                         timeout=seconds + 15)
    found = json.loads(out.stdout or "{}")
    if set(found) != {"Start Scan", "ESTOP"}:
        return None
    return {name: tuple(xy) for name, xy in found.items()}


class Panel:
    """Presses the panel's buttons through XTest, as a mouse would."""

    def __init__(self, display_name, positions):
        from Xlib import X, XK, display
        from Xlib.ext import xtest
        from Xlib.support import unix_connect
        self.X, self.XK, self.xtest = X, XK, xtest

        # The server's abstract socket, which belongs to this network namespace: the socket
        # file under /tmp is shared with the whole machine and may be another server's by now.
        def own_server(_name, _protocol, _host, number):
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            sock.connect(f"\0/tmp/.X11-unix/X{number}")
            return sock

        usual = unix_connect.get_socket
        unix_connect.get_socket = own_server
        try:
            self.display = display.Display(display_name)
        finally:
            unix_connect.get_socket = usual
        self.positions = positions

    def press(self, button):
        """Clicks the button; returns the monotonic time taken just before the press went out."""
        x, y = self.positions[button]
        self.xtest.fake_input(self.display, self.X.MotionNotify, x=x, y=y)
        self.display.sync()
        time.sleep(0.02)
        pressed = time.monotonic()
        self.xtest.fake_input(self.display, self.X.ButtonPress, 1)
        self.xtest.fake_input(self.display, self.X.ButtonRelease, 1)
        self.display.sync()
        return pressed

    def escape(self):
        """Closes a message box the console may have opened (a start refused, say)."""
        code = self.display.keysym_to_keycode(self.XK.string_to_keysym("Escape"))
        self.xtest.fake_input(self.display, self.X.KeyPress, code)
        self.xtest.fake_input(self.display, self.X.KeyRelease, code)
        self.display.sync()

    def close(self):
        try:
            self.display.close()
        except Exception:  # the server may be gone already
            pass


def wait_until(predicate, seconds, step=0.05):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


# ---- the network namespace -----------------------------------------------------------------

def in_private_netns():
    return os.environ.get("NERIO_STOP_LATENCY_NETNS") == "1"


def enter_private_netns(argv):
    """Runs this script again inside a network namespace of its own (lo up) when possible."""
    unshare = shutil.which("unshare")
    if unshare is None:
        return
    env = dict(os.environ, NERIO_STOP_LATENCY_NETNS="1")
    prefix = [unshare, "--net"] if os.geteuid() == 0 else [unshare, "--map-root-user", "--net"]
    inner = "ip link set lo up && exec \"$0\" \"$@\""
    probe = subprocess.run(prefix + ["sh", "-c", "ip link set lo up"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    if probe.returncode != 0:
        return
    os.execve(unshare, prefix + ["sh", "-c", inner, sys.executable, os.path.abspath(__file__)]
              + argv, env)


class DeafHeadShaping:
    """Scenario 5 only, inside the private namespace: the smallest send buffer, one segment per
    send and an initial receive window of one segment, so that the console's status requests
    (10 bytes twice a second) fill what a head that never reads leaves them in about a minute,
    instead of the megabytes the default buffers hold."""

    def __init__(self):
        self.saved = None

    def __enter__(self):
        with open("/proc/sys/net/ipv4/tcp_wmem") as f:
            wmem = f.read().split()
        shown = subprocess.run(["ip", "-d", "link", "show", "lo"], check=True,
                               stdout=subprocess.PIPE, text=True).stdout.split()
        segs = shown[shown.index("gso_max_segs") + 1] if "gso_max_segs" in shown else "65535"
        self.saved = (wmem, segs)
        with open("/proc/sys/net/ipv4/tcp_wmem", "w") as f:
            f.write("4096 4096 4096")
        subprocess.run(["ip", "link", "set", "lo", "gso_max_segs", "1"], check=True)
        for route in ("127.0.0.0/8", "127.0.0.1"):
            subprocess.run(["ip", "route", "change", "local", route, "dev", "lo", "proto",
                            "kernel", "scope", "host", "src", "127.0.0.1", "table", "local",
                            "initrwnd", "1"], check=True)
        return self

    def __exit__(self, *exc):
        if self.saved is None:
            return False
        wmem, segs = self.saved
        with open("/proc/sys/net/ipv4/tcp_wmem", "w") as f:
            f.write(" ".join(wmem))
        subprocess.run(["ip", "link", "set", "lo", "gso_max_segs", segs], check=False)
        for route in ("127.0.0.0/8", "127.0.0.1"):
            subprocess.run(["ip", "route", "change", "local", route, "dev", "lo", "proto",
                            "kernel", "scope", "host", "src", "127.0.0.1", "table", "local"],
                           check=False)
        return False


# System call numbers of write, sendto and sendmsg, per machine.
SEND_CALLS = {"x86_64": {1, 44, 46}, "aarch64": {64, 206, 211}}


def threads_blocked_in_send(pid):
    """Names of the process's threads asleep inside a send (or write) system call."""
    calls = SEND_CALLS.get(os.uname().machine, set())
    names = []
    for task in glob.glob(f"/proc/{pid}/task/*"):
        try:
            with open(os.path.join(task, "syscall")) as f:
                call = f.read().split()
            with open(os.path.join(task, "stat")) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            with open(os.path.join(task, "comm")) as f:
                name = f.read().strip()
        except (OSError, IndexError):
            continue
        if call and call[0].isdigit() and int(call[0]) in calls and state in ("S", "D"):
            names.append(name)
    return names


def tcp_queues(address, port):
    """(bytes queued by the console towards address:port, bytes waiting unread at the head)."""
    def hexed(ip, p):
        return "".join(f"{b:02X}" for b in reversed(socket.inet_aton(ip))) + f":{p:04X}"
    target = hexed(address, port)
    sending = waiting = 0
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if fields[3] != "01":  # established only
                continue
            tx, rx = (int(v, 16) for v in fields[4].split(":"))
            if fields[2] == target:
                sending += tx
            elif fields[1] == target:
                waiting += rx
    return sending, waiting


# ---- measuring -------------------------------------------------------------------------------

class Measurement:
    """One console run with its two heads: presses, arrivals, settling."""

    def __init__(self, args, run, heads, panel):
        self.args = args
        self.run = run
        self.heads = heads
        self.panel = panel
        self.results = {"ESTOP": {1: [], 2: []}, "STOP": {1: [], 2: []}}
        self.notes = []
        self.skipped = {"ESTOP": 0, "STOP": 0}
        self.starts_after_stop = {1: 0, 2: 0}  # STARTs that reached a head after a stop press
        self.abandoned = False

    def healthy(self):
        return all(h.healthy() for h in self.heads.values())

    def settle(self, quiet=1.0, seconds=45.0):
        """Both heads back and healthy and no configuration for `quiet` s; then a second and a
        half for the console's one-second status update to see them (a START needs it)."""
        def calm():
            last = max(h.last_config_time() for h in self.heads.values())
            return self.healthy() and time.monotonic() - last >= quiet
        if not wait_until(calm, seconds, step=0.1):
            return False
        time.sleep(1.5)
        return self.healthy()

    def start_scan(self):
        """Presses Start Scan while stopped and waits for the START at both heads."""
        for _ in range(2):
            pressed = self.panel.press("Start Scan")
            deadline = pressed + 10.0
            if all(h.wait_config("START", pressed, deadline) for h in self.heads.values()):
                return self.settle(quiet=0.5)
            # A start refused leaves a message box open: closed, and tried once more.
            self.panel.escape()
            self.settle()
        return False

    def measure(self, kind, prepare=None, button=None):
        """One measured press of ESTOP or of Start Scan (STOP) after `prepare` (which makes the
        condition of the scenario and returns False when it could not)."""
        if self.abandoned:
            self.skipped[kind] += 1
            return
        if prepare is not None and not prepare():
            self.skipped[kind] += 1
            self.notes.append(f"{kind}: the scenario's condition could not be made for a press")
            # Whatever the preparation left (a scan started, say), ESTOP stops it all.
            self.panel.press("ESTOP")
            self.settle()
            return
        button = button or ("ESTOP" if kind == "ESTOP" else "Start Scan")
        pressed = self.panel.press(button)
        deadline = pressed + self.args.timeout
        for number, head in self.heads.items():
            arrival = head.wait_config(kind, pressed, deadline)
            self.results[kind][number].append(None if arrival is None else arrival - pressed)
        if not self.settle():
            self.notes.append(f"after a {kind} press the console and heads did not settle within "
                              f"45 s: the rest of this scenario's presses were not made")
            self.abandoned = True
        for number, head in self.heads.items():
            self.starts_after_stop[number] += sum(1 for _, k, _ in head.configs_after(pressed)
                                                  if k == "START")

    def summary(self):
        return {"results": self.results, "notes": self.notes, "skipped": self.skipped,
                "starts_after_stop": self.starts_after_stop}


def count_lines(lines, text):
    return sum(1 for line in lines if text in line)


def run_scenario(args, work, positions, number, shim):
    """Runs one scenario on a new console and new heads; returns its summary."""
    archive = number in (6, 7)
    accessibility = number == 6
    preload = extra_env = None
    sync_log = None
    if number == 7:
        sync_log = os.path.join(work, "sync-7.txt")
        preload = shim
        extra_env = {"NERIO_SLOW_SYNC_LOG": sync_log,
                     "NERIO_SLOW_SYNC_MS": str(int(args.sync_delay * 1000))}
    deaf = number == 5
    heads = {1: StandInHead(1, HEAD_ADDRESSES[1], rcvbuf=1 if deaf else None,
                            maxseg=88 if deaf else None, deaf_connections=1 if deaf else 0),
             2: StandInHead(2, HEAD_ADDRESSES[2])}
    if number == 6:
        heads[1].set_data(20, los=50, points=1)
        heads[2].set_data(args.flood_rate, los=1, points=1, alternate_stamps=True)
    elif number == 7:
        heads[1].set_data(20, los=200, points=3)
        heads[2].set_data(20, los=200, points=3)
    shaping = DeafHeadShaping() if deaf and in_private_netns() else None
    run = ConsoleRun(args.build, work, f"s{number}", archive=archive, accessibility=accessibility,
                     preload=preload, extra_env=extra_env)
    panel = listener = None
    summary = {"results": {}, "notes": []}
    try:
        if shaping is not None:
            shaping.__enter__()
        for head in heads.values():
            head.start()
        run.start()
        if not wait_until(lambda: all(h.healthy() for h in heads.values()), 40, step=0.1):
            states = "; ".join(f"head {n}: {h.describe()}" for n, h in heads.items())
            summary["notes"].append(f"the console did not connect both heads within 40 s "
                                    f"({states}; {run.what_ended()}; console said: "
                                    f"{run.output_tail()!r})")
            summary["not_started"] = True
            return summary
        time.sleep(1.5)
        early_notes = []
        if accessibility:
            located = locate_buttons(run)
            if located:
                positions = located
            if args.screen_reader:
                listener = listen_like_a_screen_reader(run)
                time.sleep(1.0)
            early_notes.append(
                "accessibility bridge on: the buttons were "
                + ("found on the accessibility bus in this run" if located else "NOT found")
                + "; registryd " + ("running" if run.registry_running() else "NOT running"))
        panel = Panel(run.display, positions)
        m = Measurement(args, run, heads, panel)
        started = time.monotonic()
        lines_before = {n: h.lines_sent for n, h in heads.items()}
        try:
            SCENARIO_BODIES[number](args, m, heads, sync_log)
        except Exception as error:  # the rest of the run goes on; what was measured is kept
            m.notes.append(f"the scenario broke off: {type(error).__name__}: {error} "
                           f"({run.what_ended()})")
        elapsed = time.monotonic() - started
        summary = m.summary()
        if listener is not None:
            end_group(listener)
            counts = [int(v) for v in listener.stdout.read().split() if v.isdigit()]
            early_notes.append(f"a screen reader's listener got "
                               f"{(counts[-1] if counts else 0) / elapsed:.0f} events/s")
        summary["notes"] = early_notes + summary["notes"]
        if number in (6, 7):
            for n, h in heads.items():
                summary["notes"].append(
                    f"head {n} sent {(h.lines_sent - lines_before[n]) / elapsed:.0f} lines/s")
            summary["notes"].append(f"archive: {run.archive_bytes()} bytes written")
        log = run.day_log()
        estops = len(m.results["ESTOP"][1]) if m.results["ESTOP"][1] else 0
        for n in (1, 2):
            found = count_lines(log, f"Requesting EMERGENCY STOP operation, Head {n}")
            summary.setdefault("log_lines", {})[n] = found
            if number == 6:
                verdict = "all present" if found >= estops else "MISSING"
                summary["notes"].append(f"day log: {found} of {estops} \"Requesting EMERGENCY "
                                        f"STOP operation, Head {n}\" lines: {verdict}")
        losses = count_lines(log, "Lost Communications with")
        if losses:
            summary["notes"].append(f"day log: {losses} lost-head lines, "
                                    f"{count_lines(log, 'Sending the pending')} pending stops "
                                    f"sent after a reconnect")
        summary["control_connections"] = {n: h.control_connections for n, h in heads.items()}
        if not run.alive():
            summary["notes"].append("the console was no longer running at the end")
        return summary
    finally:
        if panel is not None:
            panel.close()
        end_group(listener)
        run.close()
        for head in heads.values():
            head.stop()
        if shaping is not None:
            shaping.__exit__(None, None, None)
        if not args.keep:
            shutil.rmtree(run.home, ignore_errors=True)


# ---- the scenarios ---------------------------------------------------------------------------

def scenario_idle(args, m, heads, _):
    for _ in range(args.presses):
        m.measure("ESTOP")
    for _ in range(args.presses):
        m.measure("STOP", prepare=m.start_scan)


def hostile_reply(m, head, what, mode, seconds, lead_in=1.0):
    """Arms head's next `what` reply and waits until a request has fallen into it, plus the
    lead-in: the press then comes while the console waits for that reply."""
    now = time.monotonic()
    head.arm(what, mode, seconds)
    if head.wait_episode(now, now + 5.0) is None:
        return False
    time.sleep(lead_in)
    return True


def scenario_withheld(args, m, heads, _):
    h1 = heads[1]
    for _ in range(args.presses):
        m.measure("ESTOP", prepare=lambda: hostile_reply(m, h1, "status", "withhold", args.hold))
    for _ in range(args.presses):
        m.measure("STOP", prepare=lambda: m.start_scan() and
                  hostile_reply(m, h1, "status", "withhold", args.hold))


def scenario_trickled(args, m, heads, _):
    h1 = heads[1]
    for _ in range(args.presses):
        m.measure("ESTOP", prepare=lambda: hostile_reply(m, h1, "status", "trickle", 0.2))
    for _ in range(args.presses):
        m.measure("STOP", prepare=lambda: m.start_scan() and
                  hostile_reply(m, h1, "status", "trickle", 0.2))


def scenario_calibration(args, m, heads, _):
    h1 = heads[1]

    def start_into_withheld_calibration():
        now = time.monotonic()
        h1.arm("calibration", "withhold", args.hold)
        m.panel.press("Start Scan")
        if h1.wait_episode(now, now + 8.0) is None:
            return False
        time.sleep(1.0)
        return True

    for _ in range(args.presses):
        m.measure("ESTOP", prepare=start_into_withheld_calibration)
    for _ in range(args.presses):
        m.measure("STOP", prepare=start_into_withheld_calibration)


def scenario_deaf(args, m, heads, _):
    h1 = heads[1]
    port = h1.ports["control"]
    if not in_private_netns():
        m.notes.append("no private network namespace: the default TCP buffers hold megabytes, "
                       "the console's sends to the deaf head do not block within the run")
    # Wait until the bytes the console has queued for head 1 stop growing: its send blocks.
    started = time.monotonic()
    history = []
    blocked_at = None
    hung_up = False
    while time.monotonic() - started < args.fill_timeout:
        with h1.cond:
            hung_up = any(n == 1 for _, n in h1.hangups)
        if hung_up:
            m.notes.append(f"the console hung up the deaf connection "
                           f"{time.monotonic() - started:.0f} s into the filling, before its "
                           f"sends were seen blocked")
            break
        queued = sum(tcp_queues(h1.address, port))
        now = time.monotonic()
        history.append((now, queued))
        # Two seconds without growth: longer than the longest gap between two status requests
        # (the poll interval plus the wait for the next unsolicited reply, about one second).
        before = [q for t, q in history if now - t >= 2.0]
        if queued > 0 and before and before[-1] == queued and h1.deaf_live:
            blocked_at = now
            break
        time.sleep(0.25)
    fill = time.monotonic() - started
    sending, waiting = tcp_queues(h1.address, port)
    if blocked_at is None and not hung_up:
        m.notes.append(f"the console's sends to head 1 did not block within {fill:.0f} s "
                       f"({sending + waiting} bytes queued)")
    elif blocked_at is not None:
        m.notes.append(f"the console's sends to head 1 blocked after {fill:.0f} s of filling "
                       f"({sending} bytes queued at the console, {waiting} unread at the head)")
    stuck = threads_blocked_in_send(m.run.gui.pid)
    m.notes.append("console threads waiting for room to send: "
                   + (", ".join(stuck) if stuck else "none"))
    presses = []
    for _ in range(args.presses):
        presses.append(m.panel.press("ESTOP"))
        time.sleep(2.0)
    for pressed in presses:
        deadline = max(pressed + args.timeout, time.monotonic())
        for number, head in heads.items():
            arrival = head.wait_config("ESTOP", pressed, deadline)
            m.results["ESTOP"][number].append(None if arrival is None else arrival - pressed)
    with h1.cond:
        hangups = [t for t, n in h1.hangups if n == 1]
        connections = h1.control_connections
    if hangups and blocked_at is not None:
        m.notes.append(f"the console hung up the deaf connection {hangups[0] - blocked_at:.1f} s "
                       f"after its sends blocked; head 1 control connections: {connections}")
    elif hangups:
        m.notes.append(f"head 1 control connections: {connections}")
    else:
        m.notes.append(f"the console never hung up the deaf connection "
                       f"(head 1 control connections: {connections})")
    m.notes.append("STOP not measured here: a START needs the calibration exchange, which a "
                   "head that never reads cannot answer")
    m.skipped["STOP"] = 0


def scenario_flood(args, m, heads, _):
    for _ in range(args.presses):
        m.measure("ESTOP")
    for _ in range(args.presses):
        m.measure("STOP", prepare=m.start_scan)


def read_syncs(path):
    syncs = []
    try:
        with open(path) as f:
            for line in f:
                what, _, stamp = line.partition(" ")
                syncs.append((what, float(stamp)))
    except (OSError, ValueError):
        pass
    return syncs


def scenario_slow_medium(args, m, heads, sync_log):
    def into_a_sync():
        now = time.monotonic()
        end = now + 25.0
        while time.monotonic() < end:
            begins = [t for w, t in read_syncs(sync_log) if w == "B" and t > now]
            if begins:
                time.sleep(max(0.0, begins[0] + 0.2 - time.monotonic()))
                return True
            time.sleep(0.02)
        return False

    for _ in range(args.presses):
        m.measure("ESTOP", prepare=into_a_sync)
    for _ in range(args.presses):
        m.measure("STOP", prepare=lambda: m.start_scan() and into_a_sync())
    syncs = read_syncs(sync_log)
    begins = [t for w, t in syncs if w == "B"]
    ends = [t for w, t in syncs if w == "E"]
    if begins and ends:
        took = [e - b for b, e in zip(begins, ends)]
        m.notes.append(f"{len(begins)} syncs, each {min(took):.2f}-{max(took):.2f} s")
    else:
        m.notes.append("no sync was seen: the archive did not write")


SCENARIO_BODIES = {1: scenario_idle, 2: scenario_withheld, 3: scenario_trickled,
                   4: scenario_calibration, 5: scenario_deaf, 6: scenario_flood,
                   7: scenario_slow_medium}
SCENARIO_NAMES = {1: "idle", 2: "withheld status reply", 3: "trickled status reply",
                  4: "withheld calibration (START)", 5: "head 1 never reads",
                  6: "flood on head 2, accessibility on", 7: "slow medium (sync 1.5 s)"}


# ---- report ----------------------------------------------------------------------------------

def describe(latencies, skipped, timeout):
    if not latencies and not skipped:
        return "-"
    got = sorted(1000.0 * v for v in latencies if v is not None)
    lost = sum(1 for v in latencies if v is None)
    text = f"{got[0]:.0f} / {statistics.median(got):.0f} / {got[-1]:.0f}" if got else "none"
    tail = []
    if lost:
        tail.append(f"{lost} > {timeout:.0f} s")
    if skipped:
        tail.append(f"{skipped} not pressed")
    return text + (f" ({', '.join(tail)})" if tail else "") + f" [n={len(latencies)}]"


def print_table(summaries, timeout):
    rows = [("Scenario", "Press", "Head 1 min / median / max ms", "Head 2 min / median / max ms")]
    for number, s in summaries.items():
        for kind in ("ESTOP", "STOP"):
            res = s.get("results", {}).get(kind, {1: [], 2: []})
            skipped = s.get("skipped", {}).get(kind, 0)
            if not res[1] and not res[2] and not skipped:
                continue
            rows.append((f"{number} {SCENARIO_NAMES[number]}", kind,
                         describe(res[1], skipped, timeout), describe(res[2], skipped, timeout)))
    widths = [max(len(r[i]) for r in rows) for i in range(4)]
    print(" | ".join(c.ljust(w) for c, w in zip(rows[0], widths)))
    print("-+-".join("-" * w for w in widths))
    for row in rows[1:]:
        print(" | ".join(c.ljust(w) for c, w in zip(row, widths)))
    print()
    for number, s in summaries.items():
        notes = list(s.get("notes", []))
        for head, starts in s.get("starts_after_stop", {}).items():
            if starts:
                notes.append(f"{starts} START(s) reached head {head} after a stop or emergency "
                             f"stop was pressed")
        for note in notes:
            print(f"  {number}: {note}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("--scenarios", default="1,2,3,4,5,6,7")
    parser.add_argument("--presses", type=int, default=5)
    parser.add_argument("--timeout", type=float, default=30.0,
                        help="seconds a press may take to reach a head")
    parser.add_argument("--hold", type=float, default=12.0,
                        help="seconds a withheld reply is held back")
    parser.add_argument("--fill-timeout", type=float, default=150.0,
                        help="scenario 5: longest wait for the console's sends to block")
    parser.add_argument("--flood-rate", type=float, default=10000.0)
    parser.add_argument("--sync-delay", type=float, default=1.5)
    parser.add_argument("--no-screen-reader", dest="screen_reader", action="store_false",
                        help="scenario 6: no client asks for the events a screen reader asks "
                             "for (the bridge is on, but sends little)")
    parser.add_argument("--json", help="write the results to this file as well")
    parser.add_argument("--keep", action="store_true", help="keep the home folders")
    parser.add_argument("--no-netns", action="store_true",
                        help="run in this network namespace (scenario 5 cannot block then)")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    if not args.no_netns and not in_private_netns():
        enter_private_netns(sys.argv[1:])
        print("stop_latency: no private network namespace; running on this machine's loopback",
              file=sys.stderr)
    scenarios = [int(s) for s in args.scenarios.split(",") if s.strip()]
    work = tempfile.mkdtemp(prefix="nerio-stop-latency-")
    total_start = time.monotonic()
    try:
        shim = None
        if 7 in scenarios:
            shim = os.path.join(work, "slow_sync.so")
            source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "slow_sync.c")
            subprocess.run(["cc", "-O2", "-Wall", "-Wextra", "-shared", "-fPIC", "-o", shim,
                            source, "-ldl"], check=True)
        # The buttons' screen positions, from one run with the accessibility bridge on: every
        # run has the same configuration and screen, so the same window layout.
        positions = None
        for _ in range(2):
            heads = {n: StandInHead(n, HEAD_ADDRESSES[n]) for n in (1, 2)}
            run = ConsoleRun(args.build, work, "locate", accessibility=True)
            try:
                for head in heads.values():
                    head.start()
                run.start()
                positions = locate_buttons(run, seconds=30)
                if positions is None:
                    print(f"stop_latency: the buttons were not found on the accessibility bus "
                          f"({run.what_ended()}; console said: {run.output_tail()!r})",
                          file=sys.stderr)
            finally:
                run.close()
                for head in heads.values():
                    head.stop()
            if positions is not None:
                break
        if positions is None:
            sys.exit("stop_latency: the buttons were not found on the accessibility bus")
        print(f"== buttons at {positions}", flush=True)
        summaries = {}
        for number in scenarios:
            begun = time.monotonic()
            print(f"== scenario {number}: {SCENARIO_NAMES[number]}", flush=True)
            for attempt in (1, 2):
                try:
                    summaries[number] = run_scenario(args, work, positions, number, shim)
                except Exception as error:  # recorded; the other scenarios still run
                    summaries[number] = {"results": {}, "notes": [
                        f"the scenario could not run: {type(error).__name__}: {error}"]}
                if not summaries[number].get("not_started"):
                    break
                # A console that never came up measured nothing: one more try, noted.
                print(f"   {summaries[number]['notes'][-1]}", flush=True)
                if attempt == 1:
                    print("   trying once more", flush=True)
            print(f"   {time.monotonic() - begun:.0f} s", flush=True)
        print()
        print_table(summaries, args.timeout)
        print(f"\n{time.monotonic() - total_start:.0f} s in all")
        if args.json:
            with open(args.json, "w") as f:
                json.dump({str(k): v for k, v in summaries.items()}, f, indent=1)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
