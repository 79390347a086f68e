#!/usr/bin/env python3
"""Whole-process benchmark: the real program against a plain Python poller.

Runs, in a private network namespace (unshare -n, loopback only), a page
server on loopback (bench_page_server) and against it, one after the other,
  * Velmora: bench_velmora_driver, the real program with a seam that fills
    the window in and presses 开始 (auto mode, 100 ms period), and
  * the peer: ../shared/peers/py_peer_poller.py (--lib urllib, same page,
    same period),
on the demo shop's 4-SKU page and on a 1 MB / 2,000-SKU page. Polls are
counted from the server's log, CPU is read from /proc: per thread from
/proc/PID/task/TID/schedstat (ns), for Velmora's short-lived cycle threads
from the driver's per-cycle log, and for the whole process from
/proc/PID/stat as a cross-check (clock ticks).

Then the sale at 100,000 rows: Velmora with 100,000 sales rows appended as
the cycles append them, against a server whose stock moves after every
second page, so polls with and without a sale alternate; the cost of a sale
is the median cycle with a sale minus the median cycle without. The peer
runs the same way with --rewrite --durable and its row list preloaded with
the same 100,000 lines (read from the record file Velmora wrote); its cost
is its durable rewrite of those bytes (join, write, flush, fdatasync,
replace), timed around its own statements. Memory per sales row is
Velmora's RSS growth from before the 100,000 rows to the end of that run,
divided by the rows.

  bench/whole_process.py [--build build/release] [--before DIR]
                         [--seconds 60] [--display xvfb|offscreen]

--before DIR also runs the programs of another build (e.g. one of the
commit before a change) in the same run and prints both columns.
"""
import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
PEER = os.path.normpath(os.path.join(REPO, "..", "shared", "peers", "py_peer_poller.py"))
TICK_NS = 1e9 / os.sysconf("SC_CLK_TCK")
PERIOD_MS = 100
PAGES = [
    ("4-SKU demo page", ["--page", "demo"], 0.5),
    ("1 MB / 2,000-SKU page", ["--page", "generated", "--skus", "2000", "--bytes", "1000000"], 0.25),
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


# ---- /proc ------------------------------------------------------------------

def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def process_ticks(pid):
    """utime + stime of the whole process, dead threads included (ticks)."""
    text = read(f"/proc/{pid}/stat")
    fields = text[text.rfind(")") + 2:].split()
    return int(fields[11]) + int(fields[12]) if len(fields) > 12 else 0


def threads(pid):
    """{tid: (name, ns on CPU)} for every live thread."""
    found = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return found
    for tid in tids:
        stat = read(f"/proc/{pid}/task/{tid}/schedstat").split()
        if stat:
            found[int(tid)] = (read(f"/proc/{pid}/task/{tid}/comm").strip(), int(stat[0]))
    return found


def resident_kib(pid):
    match = re.search(r"VmRSS:\s+(\d+)", read(f"/proc/{pid}/status"))
    return int(match.group(1)) if match else -1


class Snapshot:
    def __init__(self, pid, server_log, driver_log=None):
        self.time = time.monotonic()
        self.polls = count_page_requests(server_log)
        self.ticks = process_ticks(pid)
        self.threads = threads(pid)
        self.cycle_lines = len(cycles(driver_log)) if driver_log else 0


def count_page_requests(server_log):
    return sum(1 for line in read(server_log).splitlines() if " GET /item " in line)


def cycles(driver_log):
    """Every cycle line of the driver's log as a dict of its numbers."""
    found = []
    for line in read(driver_log).splitlines():
        if line.startswith("cycle "):
            found.append({k: int(v) for k, v in (p.split("=") for p in line.split()[1:])})
    return found


def thread_cpu_delta(before, after, pid, main_only=False, skip_main=False):
    total = 0
    for tid, (_name, ns) in after.threads.items():
        if (main_only and tid != pid) or (skip_main and tid == pid):
            continue
        total += ns - before.threads.get(tid, ("", 0))[1]
    return total


# ---- processes ----------------------------------------------------------------

class Server:
    def __init__(self, build, workdir, name, args):
        self.log = os.path.join(workdir, name + ".server.log")
        self.process = subprocess.Popen(
            [os.path.join(build, "bench", "bench_page_server"), "--log", self.log] + args,
            stdout=subprocess.PIPE, text=True)
        self.url = self.process.stdout.readline().strip()
        if not self.url.startswith("http://"):
            raise SystemExit("the page server did not start")

    def stop(self):
        self.process.kill()
        self.process.wait()


def stop(process):
    if process.poll() is None:
        process.kill()
    process.wait()


def wait_for(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    raise SystemExit(f"timed out waiting for {what}")


def driver_line(driver_log, prefix):
    for line in read(driver_log).splitlines():
        if line.startswith(prefix):
            return dict(p.split("=") for p in line.split()[1:])
    return None


def start_velmora(build, workdir, name, url, environment, extra=()):
    """The driver, hard-linked (or copied) into its own folder so that its
    record file lands there."""
    folder = os.path.join(workdir, name)
    os.makedirs(folder)
    program = os.path.join(folder, "velmora")
    source = os.path.join(build, "bench", "bench_velmora_driver")
    try:
        os.link(source, program)
    except OSError:
        shutil.copy2(source, program)
    log = os.path.join(folder, "driver.log")
    process = subprocess.Popen(
        [program, "--url", url, "--log", log, "--period-ms", str(PERIOD_MS)] + list(extra),
        env=environment, stdout=subprocess.DEVNULL, stderr=open(log + ".stderr", "w"))
    wait_for(lambda: driver_line(log, "started") is not None or process.poll() is not None,
             600, "Velmora to start polling")
    if process.poll() is not None:
        raise SystemExit("Velmora ended early: " + read(log + ".stderr"))
    return process, log, folder


def start_peer(workdir, name, url, extra=(), runner=None):
    command = [sys.executable]
    if runner:
        command += [runner]
    command += [PEER, "--url", url, "--period-ms", str(PERIOD_MS), "--mode", "auto",
                "--lib", "urllib", "--csv", os.path.join(workdir, name + ".csv")] + list(extra)
    return subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# ---- the measurements -------------------------------------------------------

_runs = [0]


def next_tag(kind):
    _runs[0] += 1
    return f"{_runs[0]:02d}-{kind}"

def cpu_per_poll(args, build, workdir, environment, page_name, server_args, velmora):
    """CPU per poll of one program on one page: {total, gui, cycles, other, ticks, polls}."""
    tag = next_tag("velmora" if velmora else "peer")
    server = Server(build, workdir, tag, server_args)
    process = None
    try:
        if velmora:
            process, driver_log, _ = start_velmora(build, workdir, tag, server.url, environment)
        else:
            process, driver_log = start_peer(workdir, tag, server.url), None
        time.sleep(args.warmup)
        pid = process.pid
        before = Snapshot(pid, server.log, driver_log)
        time.sleep(args.seconds)
        after = Snapshot(pid, server.log, driver_log)
    finally:
        if process:
            stop(process)
        server.stop()
    polls = after.polls - before.polls
    if polls <= 0:
        raise SystemExit(f"no polls reached the server ({tag})")
    result = {"polls": polls, "seconds": after.time - before.time,
              "ticks": (after.ticks - before.ticks) * TICK_NS / polls / 1e6}
    if velmora:
        ran = cycles(driver_log)[before.cycle_lines:after.cycle_lines]
        result["gui"] = thread_cpu_delta(before, after, pid, main_only=True) / polls / 1e6
        result["cycles"] = sum(c["cpu_ns"] for c in ran) / polls / 1e6
        result["other"] = thread_cpu_delta(before, after, pid, skip_main=True) / polls / 1e6
        result["total"] = result["gui"] + result["cycles"] + result["other"]
    else:
        result["total"] = thread_cpu_delta(before, after, pid) / polls / 1e6
    return result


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


def sales(args, build, workdir, environment):
    """Velmora's sale at 100,000 rows and memory per sales row."""
    tag = next_tag("sales")
    # The stock stands still until the rows are in (a few seconds of polls).
    server = Server(build, workdir, tag,
                    ["--page", "demo", "--sell-every", "2", "--sell-after", "60"])
    process = None
    try:
        process, driver_log, folder = start_velmora(
            build, workdir, tag, server.url, environment, ["--preload-sales", str(PRELOAD_ROWS)])

        def sales_at_full_log():
            return [c for c in cycles(driver_log)
                    if c["rows_before"] >= PRELOAD_ROWS and c["rows_after"] > c["rows_before"]]
        wait_for(lambda: len(sales_at_full_log()) >= args.sales or process.poll() is not None,
                 600, "Velmora's sales")
        rss_end = resident_kib(process.pid)
    finally:
        if process:
            stop(process)
        server.stop()
    # Polls with and without a sale, all with the full log in place.
    ran = [c for c in cycles(driver_log) if c["rows_before"] >= PRELOAD_ROWS]
    with_sale = [c["wall_ns"] for c in ran if c["rows_after"] > c["rows_before"]]
    without = [c["wall_ns"] for c in ran if c["rows_after"] == c["rows_before"]]
    rows = ran[-1]["rows_after"]
    ready = int(driver_line(driver_log, "ready")["rss_kib"])
    record = os.path.join(folder, "记录.ini")
    return {
        "sale": (statistics.median(with_sale) - statistics.median(without)) / 1e6,
        "sale_cycle": statistics.median(with_sale) / 1e6,
        "plain_cycle": statistics.median(without) / 1e6,
        "sales": len(with_sale),
        "rows": rows,
        "memory": (rss_end - ready) / rows,
        "record": record if os.path.exists(record) else None,
    }


def peer_sales(args, build, workdir, record):
    """The peer's durable rewrite of the same 100,000 lines plus its own."""
    runner = os.path.join(workdir, "peer_runner.py")
    with open(runner, "w") as f:
        f.write(PEER_RUNNER)
    timing = os.path.join(workdir, "peer_rewrites.log")
    server = Server(build, workdir, "peer-sales", ["--page", "demo", "--sell-every", "2"])
    # The lines Velmora wrote, less the ones its own sales added.
    lines_file = os.path.join(workdir, "preloaded_lines")
    with open(record, "rb") as source, open(lines_file, "wb") as target:
        target.write(b"\n".join(source.read().split(b"\n")[:PRELOAD_ROWS]) + b"\n")
    process = None
    try:
        command = [sys.executable, runner, lines_file, timing, PEER, "--url", server.url,
                   "--period-ms", str(PERIOD_MS), "--mode", "auto", "--lib", "urllib",
                   "--csv", os.path.join(workdir, "peer-sales.csv"), "--rewrite", "--durable"]
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   text=True)
        wait_for(lambda: read(timing).count("\n") >= args.sales or process.poll() is not None,
                 600, "the peer's sales")
        if process.poll() is not None and process.returncode != 0:
            raise SystemExit("the peer runner failed: " + process.stderr.read())
    finally:
        if process:
            stop(process)
        server.stop()
    rewrites = [int(line.split("=")[1]) for line in read(timing).splitlines()]
    return {"sale": statistics.median(rewrites) / 1e6, "sales": len(rewrites)}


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


# ---- report -------------------------------------------------------------------

def run_build(args, build, workdir, environment, label):
    print(f"\n== {label}: {build}", flush=True)
    out = {}
    for page_name, server_args, _goal in PAGES:
        v = cpu_per_poll(args, build, workdir, environment, page_name, server_args, True)
        print(f"   Velmora, {page_name}: {v['total']:.3f} ms CPU per poll "
              f"(GUI thread {v['gui']:.3f}, cycle threads {v['cycles']:.3f}, "
              f"other threads {v['other']:.3f}; /proc/PID/stat {v['ticks']:.2f}) "
              f"over {v['polls']} polls", flush=True)
        out[page_name] = v
    s = sales(args, build, workdir, environment)
    print(f"   Velmora, sale at {s['rows']:,} rows: {s['sale']:.2f} ms "
          f"(cycle with a sale {s['sale_cycle']:.2f} ms, without {s['plain_cycle']:.2f} ms, "
          f"{s['sales']} sales); memory {s['memory']:.3f} KiB per sales row", flush=True)
    out["sales"] = s
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(REPO, "build", "release"))
    parser.add_argument("--before", help="a second build to measure in the same run")
    parser.add_argument("--seconds", type=float, default=60.0,
                        help="measured time per program and page (default 60)")
    parser.add_argument("--warmup", type=float, default=3.0)
    parser.add_argument("--sales", type=int, default=40, help="sales per sale measurement")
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

    try:
        print(f"Whole process, {PERIOD_MS} ms period, {args.seconds:g} s per measurement, "
              f"display {args.display}, private network namespace", flush=True)
        builds = [("before", args.before)] if args.before else []
        builds.append(("after" if args.before else "this build", args.build))
        results = {label: run_build(args, build, workdir, environment, label)
                   for label, build in builds}
        peer = {}
        print("\n== peer: " + PEER, flush=True)
        for page_name, server_args, _goal in PAGES:
            p = cpu_per_poll(args, args.build, workdir, environment, page_name, server_args,
                             False)
            print(f"   peer, {page_name}: {p['total']:.3f} ms CPU per poll "
                  f"(/proc/PID/stat {p['ticks']:.2f}) over {p['polls']} polls", flush=True)
            peer[page_name] = p
        record = results[builds[-1][0]]["sales"]["record"]
        peer["sales"] = peer_sales(args, args.build, workdir, record)
        print(f"   peer, durable rewrite of {PRELOAD_ROWS:,}+ rows: "
              f"{peer['sales']['sale']:.2f} ms ({peer['sales']['sales']} sales)", flush=True)

        print("\nPer poll at 100 ms, CPU ms (ratio to the peer), and the sales log:")
        labels = [label for label, _ in builds]
        print(f"{'':34s}" + "".join(f"{label:>22s}" for label in labels) +
              f"{'peer':>10s}{'goal':>10s}")
        for page_name, _args, goal in PAGES:
            row = f"{'CPU per poll, ' + page_name:34s}"
            for label in labels:
                v = results[label][page_name]["total"]
                row += f"{v:9.3f} ms ({v / peer[page_name]['total']:5.2f}x)"
            print(row + f"{peer[page_name]['total']:7.3f} ms" + f"{'<= ' + str(goal) + 'x':>10s}")
            row = f"{'  of it the GUI thread':34s}"
            for label in labels:
                row += f"{results[label][page_name]['gui']:9.3f} ms{'':10s}"
            print(row)
        row = f"{'sale at 100,000 rows':34s}"
        for label in labels:
            v = results[label]["sales"]["sale"]
            row += f"{v:9.2f} ms ({v / peer['sales']['sale']:5.2f}x)"
        print(row + f"{peer['sales']['sale']:7.2f} ms" + f"{'<= 1.2x':>10s}")
        row = f"{'memory per sales row':34s}"
        for label in labels:
            row += f"{results[label]['sales']['memory']:8.3f} KiB{'':10s}"
        print(row + f"{'':10s}{'<= 0.15':>10s}")
    finally:
        if display:
            stop(display)
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
