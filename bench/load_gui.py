#!/usr/bin/env python3
"""The whole console (nerio-gui) under Xvfb against the head simulator (nerio-headsim) on
loopback, both heads at 2500 x 5 x 40 lines/s, archiving on, in a home folder of its own. The
console's processor time is read from outside (/proc/<pid>/stat, utime + stime) over the measured
seconds; the simulator's summary gives the packets and acknowledgements, nerio-load reads the
archive back. Prints one JSON object.

    load_gui.py BUILD_DIR [--seconds 60] [--warm-up 10] [--graph-type N] [--address A]
"""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # fields[0] is field 3 (state): utime and stime are fields 14 and 15.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--warm-up", type=float, default=10)
    parser.add_argument("--graph-type", type=int)
    parser.add_argument("--address", default="127.0.90.2")
    parser.add_argument("--cpus", default=os.environ.get("NERIO_BENCH_CPUS", ""))
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    pin = ["taskset", "-c", args.cpus] if args.cpus else []

    home = tempfile.mkdtemp(prefix="nerio-load-gui-")
    env = dict(os.environ, HOME=home)
    env.pop("QT_QPA_PLATFORM", None)
    for sub in ("OV/CFG", "OV/LOG", "Data/Load"):
        os.makedirs(os.path.join(home, sub))
    cfg = [f"{build}/tools/nerio-cfg"]
    subprocess.run(cfg + ["defaults"], env=env, check=True, stdout=subprocess.DEVNULL)
    settings = [f"strEcIpAddress1={args.address}", f"strEcIpAddress2={args.address}",
                "bConnectHead1=1", "bConnectHead2=1", "bAutoConnect=1", "bAutoArchive=1",
                "nOperationMode=0", "strDataFolder=C:\\Data", "strJobFolder=Load"]
    if args.graph_type is not None:
        settings.append(f"nGraphType={args.graph_type}")
    subprocess.run(cfg + ["set"] + settings, env=env, check=True, stdout=subprocess.DEVNULL)

    xvfb = sim = gui = None
    try:
        read, write = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1080x24",
                                 "-nolisten", "tcp"], pass_fds=(write,),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        display = os.read(read, 64).decode().strip()
        os.close(read)
        env["DISPLAY"] = ":" + display

        sim = subprocess.Popen([f"{build}/tools/nerio-headsim", "--address", args.address,
                                "--heads", "both", "--autostart", "--los", "2500", "--points",
                                "5", "--rate", "40"], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True)
        sim_start = time.monotonic()
        time.sleep(0.5)
        gui = subprocess.Popen(pin + [f"{build}/nerio-gui"], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        time.sleep(args.warm_up)
        start_cpu, start = cpu_seconds(gui.pid), time.monotonic()
        time.sleep(args.seconds)
        end_cpu, end = cpu_seconds(gui.pid), time.monotonic()
        with open(f"/proc/{gui.pid}/status") as f:
            peak = re.search(r"VmHWM:\s+(\d+)", f.read())
        # The heads stop first, then the console closes as at the end of a session (SIGTERM:
        # archive closed with its counts).
        sim.send_signal(signal.SIGINT)
        session = time.monotonic() - sim_start
        summary = sim.communicate(timeout=30)[0]
        sim = None
        time.sleep(1)
        gui.send_signal(signal.SIGTERM)
        gui.wait(timeout=30)
        gui = None
    finally:
        for p in (gui, sim, xvfb):
            if p is not None:
                p.kill()
                p.wait()

    heads = []
    for head in (1, 2):
        m = re.search(rf"Summary head {head}: (\d+) packets \((\d+) scan lines\) sent, (\d+) acks "
                      rf"received, (\d+) acks missed", summary)
        if not m:
            sys.exit(f"load_gui: no simulator summary for head {head}:\n{summary}")
        heads.append({"packets": int(m[1]), "lines": int(m[2]), "acks": int(m[3]),
                      "acks_missed": int(m[4])})
    archive = json.loads(subprocess.run(
        [f"{build}/bench/nerio-load", "--read-archive", os.path.join(home, "Data", "Load")],
        check=False, stdout=subprocess.PIPE, text=True).stdout)
    for head in (1, 2):
        heads[head - 1]["archived"] = archive[f"head{head}"]
    shutil.rmtree(home, ignore_errors=True)
    wall = end - start
    print(json.dumps({"seconds": wall, "session_seconds": session, "cpu_percent": 100 * (end_cpu - start_cpu) / wall,
                      "peak_rss_mib": int(peak[1]) / 1024 if peak else None,
                      "files": archive["files"], "intact": archive["intact"], "heads": heads}))


if __name__ == "__main__":
    main()
