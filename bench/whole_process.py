#!/usr/bin/env python3
"""Whole-process benchmark: the real program against a plain Python poller.

Runs, in a private network namespace (unshare -n, loopback only), the real
program (bench_velmora_driver: the program with a seam that fills the window
in and presses 开始; auto mode, 100 ms period) and the peer
../shared/peers/py_peer_poller.py (--lib urllib, same page, same period), at
the same time, each against its own loopback page server (bench_page_server),
on the demo shop's 4-SKU page and on a 1 MB / 2,000-SKU page. On the small
page bench_fetch_floor runs beside them: a window whose timer has a worker
thread fetch the page as each cycle fetches it and hand the result back,
and does nothing else: the part of a poll no other change can remove.
Measuring all of them in one window keeps the ratios fair on a machine whose
load changes.
Polls are counted from each server's log; CPU is read from /proc per thread
(/proc/PID/task/TID/schedstat, ns), for Velmora's short-lived cycle threads
from the driver's per-cycle log, and for the whole process from
/proc/PID/stat as a cross-check (clock ticks).

Then the sale at 100,000 rows: Velmora with 100,000 sales rows appended as
the cycles append them, and the peer with --rewrite --durable and its row
list preloaded with the same 100,000 lines (read from the record file
Velmora wrote). Their servers take turns at moving the stock after every
second page, so the sales of one never meet the other's disk writes. The
cost of a sale is the record file's rewrite: for Velmora the write each sale
makes (the bytes built from the list, written, synced and renamed into
place), done once more right after the sale by the driver and timed; for
the peer its durable rewrite (join, write, flush, fdatasync, replace),
timed around its own statements. Velmora's whole sale, its median cycle
with a sale minus its median cycle without (network clock, record file and
sales ledger), is printed beside it. Memory per sales row
is Velmora's RSS growth from the memory baseline (taken while polling runs,
before the rows) to the end of that run, divided by the rows.

  bench/whole_process.py [--build build/release] [--before DIR]
                         [--seconds 60] [--display xvfb|offscreen]

--before DIR also runs the programs of another build (e.g. one of the
commit before a change) in the same run and prints both columns.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
PEER = os.path.normpath(os.path.join(REPO, "..", "shared", "peers", "py_peer_poller.py"))
TICK_NS = 1e9 / os.sysconf("SC_CLK_TCK")
PERIOD_MS = 100
# Name, page server arguments, goal (CPU per poll against the peer's), and
# whether to run the fetch alone beside them. On a small page the fetch's
# cost is the connection and the request, the same in any program; on a
# large one a program doing nothing else also pays for the allocator giving
# the page's memory back after every poll, so it is no floor there.
PAGES = [
    ("4-SKU demo page", ["--page", "demo"], 0.5, True),
    ("1 MB / 2,000-SKU page", ["--page", "generated", "--skus", "2000", "--bytes", "1000000"],
     0.25, False),
]
PRELOAD_ROWS = 100000


def in_private_network():
    return os.environ.get("VELMORA_BENCH_NETNS") == "1"


def reexec_in_private_network():
    """Runs this script again inside unshare -n with loopback up."""
    unshare = ["unshare", "-n"] if os.geteuid() == 0 else ["unshare", "-r", "-n"]
    inner = 'ip link set lo up && VELMORA_BENCH_NETNS=1 exec "$0" "$@"'
    os.execvp(unshare[0], unshare + ["sh", "-c", inner, sys.executable,
                                     os.path.abspath(__file__)] + sys.argv[1:])


# ---- /proc --------------------------------------------------------------------

def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def process_ticks(pid):
    """(utime, stime) of the whole process, dead threads included (ticks)."""
    text = read(f"/proc/{pid}/stat")
    fields = text[text.rfind(")") + 2:].split()
    return (int(fields[11]), int(fields[12])) if len(fields) > 12 else (0, 0)


def threads(pid):
    """{tid: ns on CPU} for every live thread."""
    found = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return found
    for tid in tids:
        stat = read(f"/proc/{pid}/task/{tid}/schedstat").split()
        if stat:
            found[int(tid)] = int(stat[0])
    return found


def resident_kib(pid):
    match = re.search(r"VmRSS:\s+(\d+)", read(f"/proc/{pid}/status"))
    return int(match.group(1)) if match else -1


def cycles(driver_log):
    """Every cycle line of the driver's log as a dict of its numbers."""
    found = []
    for line in read(driver_log).splitlines():
        if line.startswith("cycle "):
            found.append({k: int(v) for k, v in (p.split("=") for p in line.split()[1:])})
    return found


def driver_line(driver_log, prefix):
    for line in read(driver_log).splitlines():
        if line.startswith(prefix):
            return dict(p.split("=") for p in line.split()[1:])
    return None


def wait_for(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    raise SystemExit(f"timed out waiting for {what}")


def stop(process):
    if process.poll() is None:
        process.kill()
    process.wait()


# ---- the programs ---------------------------------------------------------------

class Server:
    """A page server of its own for one program; counts that program's polls."""

    def __init__(self, build, workdir, name, args):
        self.log = os.path.join(workdir, name + ".server.log")
        self.process = subprocess.Popen(
            [os.path.join(build, "bench", "bench_page_server"), "--log", self.log] + args,
            stdout=subprocess.PIPE, text=True)
        self.url = self.process.stdout.readline().strip()
        if not self.url.startswith("http://"):
            raise SystemExit("the page server did not start")

    def polls(self):
        return sum(1 for line in read(self.log).splitlines() if " GET /item " in line)

    def sell_every(self, every):
        base = self.url[:self.url.rindex("/")]
        urllib.request.urlopen(urllib.request.Request(f"{base}/sell?every={every}", data=b""),
                               timeout=10).read()

    def stop(self):
        stop(self.process)


class Program:
    """One polling program, its server and what was read of it."""

    def __init__(self, label, server):
        self.label = label
        self.server = server
        self.process = None
        self.driver_log = None
        # Where its standard error goes.
        self.stderr_log = None

    def stop(self):
        if self.process:
            stop(self.process)
        self.server.stop()

    def snapshot(self):
        pid = self.process.pid
        return {"time": time.monotonic(), "polls": self.server.polls(),
                "ticks": process_ticks(pid), "threads": threads(pid),
                "cycles": len(cycles(self.driver_log)) if self.driver_log else 0}

    def cpu_per_poll(self, before, after):
        """{total, gui, cycles, other, ticks, polls} in ms per poll."""
        pid = self.process.pid
        polls = after["polls"] - before["polls"]
        if polls <= 0:
            raise SystemExit(f"no polls reached {self.label}'s server")

        def delta(select):
            return sum(ns - before["threads"].get(tid, 0)
                       for tid, ns in after["threads"].items() if select(tid))

        user = (after["ticks"][0] - before["ticks"][0]) * TICK_NS / polls / 1e6
        system = (after["ticks"][1] - before["ticks"][1]) * TICK_NS / polls / 1e6
        result = {"polls": polls, "ticks": user + system, "user": user, "system": system}
        if self.driver_log:
            # Cycle threads are reused: one alive at the end has its whole
            # time in /proc; one gone by then counts by what the driver timed.
            ran = cycles(self.driver_log)[before["cycles"]:after["cycles"]]
            live = after["threads"]
            cycle_threads = {c["tid"] for c in ran if c["tid"] in live and c["tid"] != pid}
            gone = sum(c["cpu_ns"] for c in ran if c["tid"] not in live)
            result["gui"] = delta(lambda tid: tid == pid) / polls / 1e6
            result["cycles"] = (delta(lambda tid: tid in cycle_threads) + gone) / polls / 1e6
            result["other"] = delta(lambda tid: tid != pid and tid not in cycle_threads) / polls / 1e6
            result["total"] = result["gui"] + result["cycles"] + result["other"]
        else:
            result["total"] = delta(lambda tid: True) / polls / 1e6
        return result


def start_velmora(build, label, workdir, name, server_args, environment, extra=()):
    """The driver, hard-linked (or copied) into its own folder so that its
    record file and ledger land there."""
    program = Program(label, Server(build, workdir, name, server_args))
    folder = os.path.join(workdir, name)
    os.makedirs(folder)
    binary = os.path.join(folder, "velmora")
    source = os.path.join(build, "bench", "bench_velmora_driver")
    try:
        os.link(source, binary)
    except OSError:
        shutil.copy2(source, binary)
    program.folder = folder
    program.driver_log = os.path.join(folder, "driver.log")
    program.stderr_log = program.driver_log + ".stderr"
    program.process = subprocess.Popen(
        [binary, "--url", program.server.url, "--log", program.driver_log,
         "--period-ms", str(PERIOD_MS)] + list(extra),
        env=environment, stdout=subprocess.DEVNULL,
        stderr=open(program.stderr_log, "w"))
    return program


def wait_started(program):
    wait_for(lambda: driver_line(program.driver_log, "started") is not None
             or program.process.poll() is not None, 600, f"{program.label} to start polling")
    if program.process.poll() is not None:
        raise SystemExit(f"{program.label} ended early: " + read(program.stderr_log))


def start_floor(build, workdir, name, server_args, environment):
    """bench_fetch_floor: a window whose timer has a worker thread fetch the
    page as each cycle fetches it and hand the result back, nothing else;
    what no change elsewhere in the program can take off a poll."""
    program = Program("worker fetch alone", Server(build, workdir, name, server_args))
    program.process = subprocess.Popen(
        [os.path.join(build, "bench", "bench_fetch_floor"), "--url", program.server.url,
         "--period-ms", str(PERIOD_MS)],
        env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return program


def start_peer(build, workdir, name, server_args, extra=(), runner=()):
    program = Program("peer", Server(build, workdir, name, server_args))
    # Its messages go to a file: a pipe nobody reads would stop it once full.
    program.stderr_log = os.path.join(workdir, name + ".stderr")
    program.process = subprocess.Popen(
        [sys.executable] + list(runner) +
        [PEER, "--url", program.server.url, "--period-ms", str(PERIOD_MS), "--mode", "auto",
         "--lib", "urllib", "--csv", os.path.join(workdir, name + ".csv")] + list(extra),
        stdout=subprocess.DEVNULL, stderr=open(program.stderr_log, "w"))
    return program


# ---- the measurements -------------------------------------------------------------

def cpu_per_poll(args, builds, workdir, environment, page_name, server_args, with_floor):
    """Every program on one page, in one measured window."""
    tag = re.sub(r"\W+", "", page_name)
    programs = []
    try:
        for label, build in builds:
            programs.append(start_velmora(build, label, workdir, f"{tag}-{label}", server_args,
                                          environment))
        programs.append(start_peer(builds[-1][1], workdir, f"{tag}-peer", server_args))
        if with_floor:
            programs.append(start_floor(builds[-1][1], workdir, f"{tag}-floor", server_args,
                                        environment))
        for program in programs:
            if program.driver_log:
                wait_started(program)
        time.sleep(args.warmup)
        before = [program.snapshot() for program in programs]
        time.sleep(args.seconds)
        after = [program.snapshot() for program in programs]
        return {program.label: program.cpu_per_poll(b, a)
                for program, b, a in zip(programs, before, after)}
    finally:
        for program in programs:
            program.stop()


PEER_RUNNER = r'''
"""Runs the peer poller with its row list preloaded and its durable rewrite
timed: the peer's own code, with "rows = []" starting from the given lines."""
import os, sys, time
lines_file, timing_file, peer = sys.argv[1], sys.argv[2], sys.argv[3]
sys.argv = sys.argv[3:]
source = open(peer, encoding="utf-8").read()
marker = "    rows = []\n"
if source.count(marker) != 1:
    raise SystemExit("cannot preload the peer's rows")
source = source.replace(marker, "    rows = _preloaded_rows()\n")
timing = open(timing_file, "w")
started = []

def _preloaded_rows():
    data = open(lines_file, "rb").read()
    return [line + b"\n" for line in data.split(b"\n")[:-1]]

real_open = open
def _open(path, *a, **k):
    if isinstance(path, str) and path.endswith(".tmp"):
        started.append(time.perf_counter_ns())
    return real_open(path, *a, **k)

class _Os:
    def __getattr__(self, name):
        return getattr(os, name)
    def replace(self, a, b):
        os.replace(a, b)
        if started:
            timing.write("rewrite_ns=%d\n" % (time.perf_counter_ns() - started.pop()))
            timing.flush()

namespace = {"__name__": "peer", "__file__": peer, "_preloaded_rows": _preloaded_rows}
exec(compile(source, peer, "exec"), namespace)
namespace["open"] = _open
namespace["os"] = _Os()
namespace["main"]()
'''


def record_writes(driver_log):
    return [int(line.split()[1].split("=")[1]) for line in read(driver_log).splitlines()
            if line.startswith("record_write ")]


def velmora_sales(program):
    """Velmora's cycles with the full log: (sale walls, plain walls) in ns."""
    ran = [c for c in cycles(program.driver_log) if c["rows_before"] >= PRELOAD_ROWS]
    return ([c["wall_ns"] for c in ran if c["rows_after"] > c["rows_before"]],
            [c["wall_ns"] for c in ran if c["rows_after"] == c["rows_before"]])


def sales(args, builds, workdir, environment):
    """The sale at 100,000 rows for every program, and Velmora's memory per row."""
    demo = ["--page", "demo", "--sell-every", "0"]
    programs = []
    try:
        velmoras = [start_velmora(build, label, workdir, f"sales-{label}", demo, environment,
                                  ["--preload-sales", str(PRELOAD_ROWS)])
                    for label, build in builds]
        programs += velmoras
        for program in velmoras:
            wait_started(program)
            wait_for(lambda: driver_line(program.driver_log, "preloaded") is not None
                     or program.process.poll() is not None, 600, f"{program.label}'s rows")
        # One sale writes the record file; its first lines are the peer's rows.
        first = velmoras[-1]
        first.server.sell_every(2)
        record = os.path.join(first.folder, "记录.ini")
        wait_for(lambda: velmora_sales(first)[0] and os.path.exists(record), 120,
                 "the first sale")
        first.server.sell_every(0)
        lines_file = os.path.join(workdir, "preloaded_lines")
        with open(record, "rb") as source, open(lines_file, "wb") as target:
            target.write(b"\n".join(source.read().split(b"\n")[:PRELOAD_ROWS]) + b"\n")
        runner = os.path.join(workdir, "peer_runner.py")
        with open(runner, "w") as f:
            f.write(PEER_RUNNER)
        timing = os.path.join(workdir, "peer_rewrites.log")
        peer = start_peer(builds[-1][1], workdir, "sales-peer", demo,
                          ["--rewrite", "--durable"], [runner, lines_file, timing])
        programs.append(peer)

        def sold(program):
            if program.driver_log:
                return len(velmora_sales(program)[0])
            return read(timing).count("\n")

        # Turns of a few sales each, one program at a time.
        per_turn = max(1, args.sales // 4)
        while min(sold(p) for p in programs) < args.sales:
            for program in programs:
                target = sold(program) + per_turn
                program.server.sell_every(2)
                wait_for(lambda: sold(program) >= target or program.process.poll() is not None,
                         600, f"{program.label}'s sales")
                program.server.sell_every(0)
                if program.process.poll() is not None:
                    raise SystemExit(f"{program.label} ended early: "
                                     + read(program.stderr_log))
                time.sleep(0.3)
        results = {}
        for program in velmoras:
            with_sale, without = velmora_sales(program)
            rows = cycles(program.driver_log)[-1]["rows_after"]
            ready = int(driver_line(program.driver_log, "ready")["rss_kib"])
            results[program.label] = {
                "sale": statistics.median(record_writes(program.driver_log)) / 1e6,
                "whole_sale": (statistics.median(with_sale) - statistics.median(without)) / 1e6,
                "sale_cycle": statistics.median(with_sale) / 1e6,
                "plain_cycle": statistics.median(without) / 1e6,
                "sales": len(with_sale),
                "rows": rows,
                "memory": (resident_kib(program.process.pid) - ready) / rows,
            }
        rewrites = [int(line.split("=")[1]) for line in read(timing).splitlines()]
        results["peer"] = {"sale": statistics.median(rewrites) / 1e6, "sales": len(rewrites)}
        return results
    finally:
        for program in programs:
            program.stop()


# ---- the run --------------------------------------------------------------------

def ratio_row(title, values, peer, digits, goal):
    """One line of the summary: each build's figure (ms) with its ratio to
    the peer's, then the peer's figure and the goal."""
    row = f"{title:34s}"
    for value in values:
        row += f"{value:9.{digits}f} ms ({value / peer:5.2f}x)"
    return row + f"{peer:8.{digits}f} ms{goal:>10s}"


def start_xvfb(workdir):
    """An X server of our own; returns it once it accepts connections."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
                               "-screen", "0", "1024x768x24"], pass_fds=(write_end,),
                              stdout=subprocess.DEVNULL,
                              stderr=open(os.path.join(workdir, "xvfb.log"), "w"))
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 64)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    number = number.decode().strip()
    if not number or server.poll() is not None:
        raise SystemExit("Xvfb did not start: " + read(os.path.join(workdir, "xvfb.log")))
    return server, number


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(REPO, "build", "release"))
    parser.add_argument("--before", help="a second build to measure in the same run")
    parser.add_argument("--seconds", type=float, default=60.0,
                        help="measured time per page (default 60)")
    parser.add_argument("--warmup", type=float, default=3.0)
    parser.add_argument("--sales", type=int, default=40, help="sales per program (default 40)")
    parser.add_argument("--display", choices=("xvfb", "offscreen"),
                        default="xvfb" if shutil.which("Xvfb") else "offscreen")
    args = parser.parse_args()
    if not in_private_network():
        reexec_in_private_network()
    if not os.path.exists(PEER):
        raise SystemExit(f"the peer is missing: {PEER}")

    workdir = tempfile.mkdtemp(prefix="velmora-whole-")
    environment = dict(os.environ)
    display = None
    if args.display == "xvfb":
        display, number = start_xvfb(workdir)
        environment.update(DISPLAY=":" + number, QT_QPA_PLATFORM="xcb")
    else:
        environment["QT_QPA_PLATFORM"] = "offscreen"
    environment.setdefault("XDG_RUNTIME_DIR", workdir)
    builds = ([("before", os.path.abspath(args.before))] if args.before else []) + \
        [("after" if args.before else "Velmora", os.path.abspath(args.build))]
    labels = [label for label, _ in builds]

    try:
        print(f"Whole process, {PERIOD_MS} ms period, {args.seconds:g} s per page, display "
              f"{args.display}, private network namespace; "
              + ", ".join(f"{label}: {build}" for label, build in builds), flush=True)
        polls = {}
        for page_name, server_args, _goal, with_floor in PAGES:
            polls[page_name] = cpu_per_poll(args, builds, workdir, environment, page_name,
                                            server_args, with_floor)
            for label, r in polls[page_name].items():
                detail = (f" (GUI thread {r['gui']:.3f}, cycle threads {r['cycles']:.3f}, "
                          f"other threads {r['other']:.3f})" if "gui" in r else "")
                print(f"  {page_name}, {label}: {r['total']:.3f} ms CPU per poll{detail}; "
                      f"/proc/PID/stat {r['ticks']:.2f} ms (user {r['user']:.2f}, system "
                      f"{r['system']:.2f}); {r['polls']} polls", flush=True)
        sold = sales(args, builds, workdir, environment)
        for label, r in sold.items():
            detail = (f" (the record file's write; the whole sale {r['whole_sale']:.2f} ms: "
                      f"cycle with a sale {r['sale_cycle']:.2f} ms, without "
                      f"{r['plain_cycle']:.2f} ms; {r['rows']:,} rows; memory "
                      f"{r['memory']:.3f} KiB per sales row)" if "rows" in r else
                      " (durable rewrite)")
            print(f"  sale, {label}: {r['sale']:.2f} ms over {r['sales']} sales{detail}",
                  flush=True)

        print("\nPer poll at 100 ms (CPU) and per sale at 100,000 rows (time), ratio to the peer:")
        print(f"{'':34s}" + "".join(f"{label:>22s}" for label in labels) +
              f"{'peer':>11s}{'goal':>10s}")
        for page_name, _args, goal, with_floor in PAGES:
            page = polls[page_name]
            print(ratio_row("CPU per poll, " + page_name,
                            [page[label]["total"] for label in labels],
                            page["peer"]["total"], 3, f"<= {goal}x"))
            row = f"{'  of it on the GUI thread':34s}"
            for label in labels:
                row += f"{page[label]['gui']:9.3f} ms{'':10s}"
            print(row)
            if with_floor:
                floor = page["worker fetch alone"]["total"]
                print(f"{'  a worker fetching, nothing else':34s}{floor:9.3f} ms "
                      f"({floor / page['peer']['total']:5.2f}x): no poll costs less")
        print(ratio_row("record write of a sale, 100,000 rows",
                        [sold[label]["sale"] for label in labels], sold["peer"]["sale"], 2,
                        "<= 1.2x"))
        row = f"{'memory per sales row':34s}"
        for label in labels:
            row += f"{sold[label]['memory']:8.3f} KiB{'':10s}"
        print(row + f"{'':11s}{'<= 0.15':>10s}")
    finally:
        if display:
            stop(display)
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
