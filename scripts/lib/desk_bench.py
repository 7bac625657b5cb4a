#!/usr/bin/env python3
"""What a cashier feels, measured on the real till under Xvfb against the fake server (scripts/bench-desk).

Keys and clicks go in through the X server's test extension, as a person's would; the probe loaded into
the program (bench/desk/probe.cpp) stamps every painted frame and every stall of its event loop on the
same monotonic clock, and the X server's damage reports say when a frame's pixels were on the screen:
a repaint counts from the input to that moment. A bare Qt program (bench/desk/bare_reference.cpp) is
measured the same way beside it.
"""
import argparse
import base64
import ctypes
import json
import os
import shutil
import select
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def now():
    return time.monotonic_ns()


# --- input through XTEST -------------------------------------------------------------------------

class Desk:
    def __init__(self, display):
        x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XStringToKeysym.restype = ctypes.c_ulong
        x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.x11 = x11
        self.dpy = x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open display {display}")

    def key(self, keysym):
        """Presses and releases one key; answers the moment the press left for the X server."""
        code = self.x11.XKeysymToKeycode(self.dpy, self.x11.XStringToKeysym(keysym.encode()))
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        at = now()
        self.x11.XFlush(self.dpy)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        self.x11.XFlush(self.dpy)
        return at

    def type(self, text, gap=0.03):
        at = 0
        for ch in text:
            at = self.key(ch)
            time.sleep(gap)
        return at

    def click(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.dpy, 0, x, y, 0)
        self.x11.XFlush(self.dpy)
        time.sleep(0.05)
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, 1, 0)
        at = now()
        self.x11.XFlush(self.dpy)
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, 0, 0)
        self.x11.XFlush(self.dpy)
        return at


class XRectangle(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort)]


class XDamageNotifyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("drawable", ctypes.c_ulong), ("damage", ctypes.c_ulong),
                ("level", ctypes.c_int), ("more", ctypes.c_int), ("timestamp", ctypes.c_ulong),
                ("area", XRectangle), ("geometry", XRectangle)]


class Damage:
    """The X server's damage reports for the whole screen, each stamped as it arrives on the monotonic
    clock: the moment a program's drawing reached the screen. One program runs at a time, so every
    report belongs to it."""

    def __init__(self, display):
        x11 = ctypes.CDLL("libX11.so.6")
        xdamage = ctypes.CDLL("libXdamage.so.1")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XPending.argtypes = [ctypes.c_void_p]
        x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        xdamage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                                  ctypes.POINTER(ctypes.c_int)]
        xdamage.XDamageCreate.restype = ctypes.c_ulong
        xdamage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
        self.x11 = x11
        self.dpy = x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open display {display}")
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        if not xdamage.XDamageQueryExtension(self.dpy, ctypes.byref(event_base), ctypes.byref(error_base)):
            raise RuntimeError("the X server has no DAMAGE extension")
        self.notify = event_base.value  # XDamageNotify is the extension's first event
        report_raw_rectangles = 0
        xdamage.XDamageCreate(self.dpy, x11.XDefaultRootWindow(self.dpy), report_raw_rectangles)
        x11.XFlush(self.dpy)
        self.arrivals = []
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def stop(self):
        """Lets go of the display before the X server goes: Xlib ends the whole process when its
        connection breaks under it."""
        self.stopping.set()
        self.reader.join()
        self.x11.XCloseDisplay(self.dpy)

    def _read(self):
        event = (ctypes.c_long * 24)()  # XEvent
        connection = self.x11.XConnectionNumber(self.dpy)
        while not self.stopping.is_set():
            if not self.x11.XPending(self.dpy):
                select.select([connection], [], [], 0.05)
                continue
            self.x11.XNextEvent(self.dpy, event)
            at = now()
            notice = ctypes.cast(event, ctypes.POINTER(XDamageNotifyEvent)).contents
            if notice.type == self.notify:
                with self.lock:
                    self.arrivals.append(at)

    def on_screen(self, frame, trace, within=50_000_000):
        """When the frame's pixels had reached the screen: the last damage report after the frame began,
        before the program's next frame and within 50 ms of its end; the frame's end when none came."""
        deadline = time.monotonic() + within / 1e9 + 0.01
        while time.monotonic() < deadline:
            time.sleep(0.005)
        trace.poll()
        later = [f[0] for f in trace.frames if f[0] > frame[0]]
        until = min([frame[1] + within] + later)
        with self.lock:
            seen = [a for a in self.arrivals if frame[0] <= a < until]
        return max(seen) if seen else frame[1]


# --- what the probe wrote ------------------------------------------------------------------------

class Trace:
    def __init__(self, path):
        self.path = path
        # (start, end, rows, {names}, UI thread CPU at the end, process CPU at the end, {item view painted:
        # what it shows, "WxH:digest"})
        self.frames = []
        self.stalls = []   # (from, to)
        self.inputs = []   # (at, event type, UI thread CPU)
        self.queue_blocks = []  # (opened, block from, block to): the stored print queue opened
        self.wires = []    # (at, UI thread CPU): the first send on a network socket after a click
        self.loaded = None
        self._offset = 0

    def poll(self):
        if not os.path.exists(self.path):
            return
        with open(self.path) as f:
            f.seek(self._offset)
            chunk = f.read()
        complete = chunk.rfind("\n") + 1
        self._offset += complete
        for line in chunk[:complete].splitlines():
            parts = line.split(" ")
            if parts[0] == "frame":
                names = set(parts[6].split(",")) if len(parts) > 6 and parts[6] else set()
                shows = dict(v.split("=", 1) for v in parts[7].split(";")) if len(parts) > 7 and parts[7] != "-" \
                    else {}
                self.frames.append((int(parts[1]), int(parts[2]), int(parts[3]), names, int(parts[4]),
                                    int(parts[5]), shows))
            elif parts[0] == "input":
                self.inputs.append((int(parts[1]), int(parts[2]), int(parts[3])))
            elif parts[0] == "stall":
                self.stalls.append((int(parts[1]), int(parts[2])))
            elif parts[0] == "queue":
                self.queue_blocks.append((int(parts[1]), int(parts[2]), int(parts[3])))
            elif parts[0] == "wire":
                self.wires.append((int(parts[1]), int(parts[2])))
            elif parts[0] == "loaded":
                self.loaded = int(parts[1])

    def wait_frame(self, after, want, timeout=60.0):
        """The first frame starting after `after` for which want(frame) holds."""
        deadline = time.monotonic() + timeout
        while True:
            self.poll()
            for fr in self.frames:
                if fr[0] >= after and want(fr):
                    return fr
            if time.monotonic() > deadline:
                raise TimeoutError(f"no such frame within {timeout} s ({self.path})")
            time.sleep(0.005)

    def cpu_since_input(self, after, frame):
        """The UI thread's CPU time from the first input to reach a window after `after` to the frame's end."""
        deadline = time.monotonic() + 5
        while True:
            self.poll()
            seen = [i for i in self.inputs if i[0] >= after]
            if seen or time.monotonic() > deadline:
                break
            time.sleep(0.005)
        return frame[4] - min(seen)[2] if seen else None

    def cpu_to_first_send(self, after):
        """The UI thread's CPU time from the first click to reach a window after `after` to the first send
        on a network socket after it."""
        deadline = time.monotonic() + 5
        while True:
            self.poll()
            clicks = [i for i in self.inputs if i[0] >= after]
            sends = [w for w in self.wires if clicks and w[0] >= min(clicks)[0]]
            if sends or time.monotonic() > deadline:
                break
            time.sleep(0.005)
        return min(sends)[1] - min(clicks)[2] if sends else None

    def longest_stall(self, since, until):
        self.poll()
        worst = 0
        for a, b in self.stalls:
            if b > since and a < until:
                worst = max(worst, min(b, until) - max(a, since))
        return worst


# --- the programs --------------------------------------------------------------------------------

class Server:
    def __init__(self, state_dir, cpus=None):
        env = dict(os.environ, KELVANE_FAKE_PRINT_ACKS="normal")
        # The restaurant's server is another computer: on CPUs of its own, its threads (its garbage
        # collector after a big reply) do not take the till's.
        pin = (lambda: os.sched_setaffinity(0, cpus)) if cpus else None
        self.proc = subprocess.Popen(["node", os.path.join(ROOT, "tests/server/server.js"), "--printers",
                                      "--state-dir", state_dir], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True,
                                     preexec_fn=pin)
        self.info = json.loads(self.proc.stdout.readline())

    def control(self, path, body):
        import urllib.request
        data = json.dumps(body).encode()
        req = urllib.request.Request(f"http://127.0.0.1:{self.info['control']}{path}", data=data,
                                     headers={"Content-Type": "application/json"}, method="POST")
        with urllib.request.urlopen(req, timeout=60) as r:
            return r.read()

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)


class Wire:
    """A loopback relay in front of the fake server's HTTPS port: stamps every chunk a client sends."""

    def __init__(self, port):
        self.port = port
        self.sent = []
        self.lock = threading.Lock()
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.listen_port = self.listener.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._relay, args=(client,), daemon=True).start()

    def _relay(self, client):
        upstream = socket.create_connection(("127.0.0.1", self.port))
        for s in (client, upstream):
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        peers = {client: upstream, upstream: client}
        try:
            while True:
                ready, _, _ = select.select(list(peers), [], [])
                for s in ready:
                    data = s.recv(65536)
                    at = now()
                    if not data:
                        return
                    if s is client:
                        with self.lock:
                            self.sent.append(at)
                    peers[s].sendall(data)
        except OSError:
            pass
        finally:
            client.close()
            upstream.close()

    def first_after(self, at, timeout=20.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                later = [t for t in self.sent if t >= at]
            if later:
                return min(later)
            time.sleep(0.005)
        raise TimeoutError("nothing went out on the wire")


class Program:
    """One run of the till or the reference with the probe loaded, in a fresh data folder unless one
    is given (kept from an earlier run, as a till's own computer keeps it)."""

    def __init__(self, argv, work, env, seed=None, appdata=None):
        self.work = tempfile.mkdtemp(dir=work)
        self.trace = Trace(os.path.join(self.work, "probe.txt"))
        appdata = appdata or os.path.join(self.work, "appdata")
        if seed:
            seed(os.path.join(appdata, "Kelvane POS"))
        env = dict(env, LOCALAPPDATA=appdata, KELVANE_PROBE_OUT=self.trace.path)
        self.started = now()
        self.proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def rss_mb(self):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
        return 0.0

    def stop(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()
        shutil.rmtree(self.work, ignore_errors=True)


# Typed into the menu search: each gives keys that change the tiles shown and keys that leave them.
SEARCH_WORDS = ("tikka 7", "paneer", "wrap")

# The "Tables" tab of the mode switch, inside the 1440 x 900 main window.
TABLES_TAB = (390, 33)
# The middle of the menu grid's first tile, and the search field's clear button.
FIRST_TILE = (325, 226)
CLEAR_SEARCH = (1002, 99)


def window_origin(display, name):
    out = subprocess.run(["xdotool", "search", "--name", name, "getwindowgeometry", "--shell"], capture_output=True,
                         text=True, env=dict(os.environ, DISPLAY=display)).stdout
    geometry = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(geometry.get("X", 0)), int(geometry.get("Y", 0))


def menu_reply(items):
    dish = ["Chicken", "Paneer", "Lamb", "Veg", "Prawn", "Mushroom", "Egg", "Tofu", "Beef", "Fish", "Potato",
            "Lentil", "Spinach", "Corn"]
    style = ["Tikka", "Masala", "Curry", "Wrap", "Burger", "Salad", "Soup", "Biryani", "Momo", "Noodles", "Pizza",
             "Kebab", "Roll", "Platter"]
    sizes = ["Small", "Regular", "Large", "Half", "Full", "Family"]
    addons = ["Extra cheese", "Extra sauce", "No onion", "Extra spicy", "Raita", "Boiled egg", "Extra rice",
              "Garlic butter", "Green chutney", "Fried onions", "Lemon wedge", "Extra gravy"]
    ncat = 200

    def modifier(i):
        return {"id": f"mod-{i % 240}", "name": f"{addons[i % 12]} {i % 20}", "price": 20 + (i % 9) * 10}

    categories = [{"id": f"cat-{c}", "name": f"Category {c}"} for c in range(ncat)]
    products = []
    for i in range(items):
        c = i % ncat
        variants = []
        if i % 3 == 0:
            variants = [{"id": f"var-{i}-{v}", "name": sizes[(i + v) % 6], "price": 200 + v * 50 + i % 97,
                         "modifiers": [modifier(i + v), modifier(i + v + 7)]} for v in range(3)]
        own = [modifier(i * 3), modifier(i * 3 + 1)] if i % 4 != 0 else []
        bar = i % 5 == 0
        products.append({"id": f"itm-{i}", "name": f"{dish[i % 14]} {style[(i // 14) % 14]} {i}",
                         "category_id": f"cat-{c}", "price": 150 + i % 500, "category": f"Category {c}",
                         "isTaxExempt": i % 50 == 0, "variants": variants, "modifiers": own,
                         "printingAreas": [{"id": "pa-bar" if bar else "pa-kitchen",
                                            "name": "Bar" if bar else "Kitchen"}]})
    return {"data": {"categories": categories, "products": products, "quickmenu": products[:24]}}


def floor_reply(tables):
    spaces = [{"id": f"sp-{s}", "name": f"Area {s}"} for s in range(max(1, tables // 50))]
    rows = []
    for i in range(tables):
        busy = i % 3 == 0
        rows.append({"id": f"tbl-{i}", "table_name": f"T{i + 1}", "table_capacity": 4,
                     "status": "busy" if busy else "free", "spaceId": spaces[i % len(spaces)]["id"],
                     "orderStats": {"currentTotal": 640 if busy else 0, "pending": 1 if busy else 0,
                                    "served": 1 if busy else 0},
                     "lastUpdated": None, "orderNumbers": ["107"] if busy else [], "customerName": None,
                     "itemNames": ["Lager Beer", "Chicken 65"] if busy else [], "mergedWith": []})
    return {"data": {"tables": rows, "spaces": spaces}}


def bill_menu_reply(items):
    """Items without options, each found by its own four digits: a tap puts a new line on the bill."""
    products = [{"id": f"line-{i}", "name": f"Dish {i:04d}", "category_id": "cat-bill", "price": 100 + i % 50,
                 "category": "Dishes", "isTaxExempt": False, "variants": [], "modifiers": [],
                 "printingAreas": [{"id": "pa-kitchen", "name": "Kitchen"}]} for i in range(items)]
    return {"data": {"categories": [{"id": "cat-bill", "name": "Dishes"}], "products": products,
                     "quickmenu": products[:24]}}


# What each figure should come to; the first pattern found in a figure's name applies.
GOALS = [("start: exec to the painted sign-in", "<= 200 ms and <= 1.5x the reference"),
         ("menu 20000/Enter to the settled grid,", ""),
         ("menu 20000/Enter to the settled grid", "<= 250 ms"),
         ("menu 20000/layouts of the grid", "1"),
         ("menu 50000/longest stall", "<= 50 ms in every run"),
         ("keystroke that changes the tiles, UI", ""),
         ("menu 1000/keystroke that changes the tiles", "<= 2.5 ms and <= the reference"),
         ("keystroke that changes the tiles", "<= 2.5 ms"),
         ("keystroke that leaves the tiles, UI", ""),
         ("keystroke that leaves the tiles", "<= 2.5 ms"),
         ("memory per line", "<= 0.03 MB"),
         ("send/tap to the first byte", "<= 3 ms"),
         ("the UI block that restores it", "<= 16 ms"),
         ("kot/", "<= 50 us")]


def goal_of(name):
    if name.startswith("start: exec to the libraries") or name.startswith("start: CPU"):
        return ""
    return next((goal for pattern, goal in GOALS if pattern in name), "")


def verdicts(results):
    """A line per goal: the figure it is judged on, and whether it is met."""
    def median(name):
        return statistics.median(results[name]) if results.get(name) else None

    def judged(figure, value, goal, met, unit="ms"):
        if value is None:
            return f"| {figure} | not measured | {goal} | |"
        shown = f"{value:.1f} {unit}" if unit != "count" else f"{value:g}"
        return f"| {figure} | {shown} | {goal} | {'met' if met else 'NOT MET'} |"

    lines = ["| goal | figure | wanted | verdict |", "|---|---|---|---|"]
    for items in (1000, 20000):
        for kind, goal in (("changes the tiles", "<= 2.5 ms" + (" and <= the reference" if items == 1000 else "")),
                           ("leaves the tiles", "<= 2.5 ms (kept)")):
            name = f"menu {items}/keystroke that {kind}, to the repaint"
            value, ref = median(name), median(name + " (reference)")
            met = value is not None and value <= 2.5e6 and (items != 1000 or kind != "changes the tiles"
                                                            or ref is None or value <= ref)
            n = len(results.get(name, []))
            lines.append(judged(f"{items} items, a keystroke that {kind} (n = {n}"
                                f"{f', reference {ref / 1e6:.1f} ms' if ref else ''})",
                                value / 1e6 if value is not None else None, goal, met))
    start, ref = median("start: exec to the painted sign-in"), median("start: exec to the painted sign-in (reference)")
    lines.append(judged(f"start to the painted sign-in ({start / ref:.2f}x the reference)" if start and ref
                        else "start to the painted sign-in", start / 1e6 if start else None,
                        "<= 1.5x the reference", bool(start and ref and start <= 1.5 * ref)))
    settled = median("menu 20000/Enter to the settled grid")
    layouts = results.get("menu 20000/layouts of the grid shown (count)", [])
    lines.append(judged(f"20k menu, Enter to the settled grid (layouts: {max(layouts) if layouts else '-'} at most)",
                        settled / 1e6 if settled else None, "<= 250 ms, one layout",
                        bool(settled and settled <= 250e6 and layouts and max(layouts) == 1)))
    stalls = results.get("menu 50000/longest stall while it loads", [])
    lines.append(judged(f"longest stall while a 50k menu loads, worst of {len(stalls)} runs",
                        max(stalls) / 1e6 if stalls else None, "<= 50 ms in every run",
                        bool(stalls and max(stalls) <= 50e6)))
    send = median("send/tap to the first byte on the wire")
    lines.append(judged("\"Send\" tap to the first byte on the wire", send / 1e6 if send else None, "<= 3 ms",
                        bool(send and send <= 3e6)))
    kot = median("kot/a 50-line KOT built (us)")
    lines.append(judged("a 50-line KOT built, in the till's code (bench_ticket_layouts)", kot, "<= 50 us",
                        bool(kot is not None and kot <= 50), unit="us"))
    return lines


def kot_figures(opts, record):
    """BM_Kot50Lines of bench/bench_ticket_layouts, on the same CPUs: the microseconds per ticket of each
    repetition."""
    out = subprocess.run([opts.kot, "--benchmark_filter=BM_Kot50Lines$", f"--benchmark_repetitions={opts.runs}",
                          "--benchmark_format=json"], capture_output=True, text=True, check=True).stdout
    for run in json.loads(out)["benchmarks"]:
        if run.get("run_type") == "iteration":
            record("kot/a 50-line KOT built (us)", run["real_time"] if run["time_unit"] == "us"
                   else run["real_time"] / 1000.0)


def setting(opts, load_before):
    """Where and how the figures were taken, for whoever compares them with another run."""
    try:
        cpus = sorted(os.sched_getaffinity(0))
    except AttributeError:
        cpus = []
    commit = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"], capture_output=True,
                            text=True).stdout.strip()
    dirty = subprocess.run(["git", "-C", ROOT, "status", "--porcelain", "--untracked-files=no"],
                           capture_output=True, text=True).stdout.strip()
    return (f"Commit {commit}{' with changes' if dirty else ''}, {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}; "
            f"{opts.runs} runs per figure ({opts.bill_runs} for the bill, {opts.keys} keystrokes per menu run); "
            f"on CPUs {','.join(map(str, cpus))} of {os.cpu_count()}"
            f"{f' (the fake server on {opts.server_cpus})' if opts.server_cpus else ''}; load average before {load_before:.1f}, "
            f"after {os.getloadavg()[0]:.1f}. The CPU figures are what the UI thread (or, at the start, the whole "
            f"process) spent, which a busy machine stretches less than wall time. Times run from the injected input (or exec) to the moment the "
            f"X server reported the pixels of the frame that shows the result (the first painted grid: to that frame's end); a keystroke counts "
            f"as one that changes the tiles when the items in view or their places changed; a stall is the longest the event loop missed its 2 ms tick; memory "
            f"is the resident set after 1 s at rest; the reference is a bare Qt window (and list view) "
            f"measured the same way.")


def spool_journal(jobs):
    """The stored print queue of a till whose printer was away: `jobs` kitchen tickets of 2 KB, each
    tried three times, as the till writes them (a printer on loopback's discard port)."""
    lines = []
    for i in range(jobs):
        ticket = bytes(32 + (b * 7 + i) % 90 for b in range(2048))
        lines.append(json.dumps({
            "id": f"order:{i}:p7", "kind": "KOT", "label": f"KOT {i}", "printerName": "Kitchen",
            "ip": "127.0.0.1", "port": 9, "areaName": "Kitchen", "bytes": base64.b64encode(ticket).decode(),
            "createdAt": "2026-01-05T12:00:%02d.%03d" % (i % 60, i % 1000), "attempts": 3,
            "lastError": "Could not reach 127.0.0.1:9", "relayable": True, "held": False, "queuedAt": None,
        }, separators=(",", ":")))
    return ("\n".join(lines) + "\n").encode()


def seed_spool(jobs):
    journal = spool_journal(jobs)

    def seed(folder):
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "pos.printQueue.v1.jsonl"), "wb") as f:
            f.write(journal)
    return seed


def spool_restore_figures(opts, record, mark, signed_in_till):
    """The stored queue read back after sign-in: the UI block that restores it (the gap between the
    probe's two event-loop ticks around the moment the queue file is opened) and the longest stall
    from Enter to the painted grid, beside the same sign-in with no stored queue."""
    for jobs in opts.spool:
        seed = seed_spool(jobs) if jobs else None
        for _ in range(opts.runs):
            till, enter = signed_in_till(seed)
            fr = till.trace.wait_frame(enter, lambda f: "MenuGrid" in f[3] and f[2] > 0, timeout=60)
            time.sleep(1.0)
            till.trace.poll()
            blocks = [b for b in till.trace.queue_blocks if b[0] >= enter]
            if jobs and blocks:
                record(f"spool {jobs}/the UI block that restores it", blocks[0][2] - blocks[0][1])
                mark("restore", till, blocks[0][1], blocks[0][2])
            record(f"spool {jobs}/longest stall from Enter to the grid and 1 s after",
                   till.trace.longest_stall(enter, fr[1] + 1_000_000_000))
            till.stop()


def summary(values):
    values = sorted(values)
    return {"n": len(values), "min": values[0], "median": statistics.median(values), "max": values[-1]}


def ms(ns):
    return ns / 1e6


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--till", required=True)
    ap.add_argument("--reference", required=True)
    ap.add_argument("--probe", required=True)
    ap.add_argument("--kot", default="", help="bench_ticket_layouts, for the 50-line KOT")
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--menus", default="1000,5000,20000,50000")
    ap.add_argument("--floors", default="50,200,500")
    ap.add_argument("--bills", default="50,200,500", help="bill lengths, reached one tap at a time in one run")
    ap.add_argument("--bill-runs", type=int, default=3, help="runs of the bill scale (each taps every line)")
    ap.add_argument("--keys", type=int, default=34, help="keystrokes measured per menu run (34: every key "
                    "of the three search words, typed and taken back)")
    ap.add_argument("--parts", default="start,menu,floor,bill,spool,send,kot", help="which parts to measure")
    ap.add_argument("--cpus", default="", help="CPUs to pin the programs and this driver to, as 6,7")
    ap.add_argument("--server-cpus", default="", help="CPUs for the fake server apart from the till's, as 4,5 "
                    "(default: those of --cpus)")
    ap.add_argument("--spool", default="0,1000", help="stored print queues restored after sign-in")
    ap.add_argument("--out", default=os.path.join(ROOT, "build", "bench-desk.md"))
    ap.add_argument("--raw", default="", help="a file to write every value measured to, as JSON, for pooling "
                    "runs of two builds taken in turn")
    ap.add_argument("--marks", default="", help="a file to write each send's and restore's window to, as "
                    "'name pid from to' in monotonic ns, for cutting a profile taken meanwhile (perf -k mono)")
    opts = ap.parse_args()
    if opts.runs < 1:
        sys.exit("--runs must be at least 1")
    if opts.cpus:
        # Inherited by Xvfb, the fake server and every program started below.
        os.sched_setaffinity(0, {int(c) for c in opts.cpus.split(",")})
    parts = set(opts.parts.split(","))
    menus = [int(m) for m in opts.menus.split(",") if m] if "menu" in parts else []
    floors = [int(t) for t in opts.floors.split(",") if t] if "floor" in parts else []
    bills = sorted(int(b) for b in opts.bills.split(",") if b) if "bill" in parts else []
    opts.spool = [int(j) for j in opts.spool.split(",") if j] if "spool" in parts else []

    started_load = os.getloadavg()[0]
    work = tempfile.mkdtemp(prefix="kelvane-desk-")
    display = f":{150 + os.getpid() % 100}"
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    server = None
    damage = None
    try:
        for _ in range(100):
            if subprocess.run(["xdpyinfo", "-display", display], capture_output=True).returncode == 0:
                break
            time.sleep(0.1)
        desk = Desk(display)
        damage = Damage(display)
        server = Server(os.path.join(work, "server"),
                        {int(c) for c in opts.server_cpus.split(",")} if opts.server_cpus else None)
        info = server.info
        wire = Wire(info["https"])
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", LD_PRELOAD=opts.probe,
                   KELVANE_API_HOST=f"127.0.0.1:{wire.listen_port}", KELVANE_CA_FILE=info["ca"],
                   KELVANE_CLOCK_HOST=f"127.0.0.1:{info['http']}", KELVANE_UPDATE_HOST=f"127.0.0.1:{info['https']}")
        results = {}
        marks = open(opts.marks, "w") if opts.marks else None

        def record(name, value):
            results.setdefault(name, []).append(value)

        def mark(name, program, start, end):
            if marks:
                marks.write(f"{name} {program.proc.pid} {start} {end}\n")
                marks.flush()

        def signed_in_till(seed=None):
            till = Program([opts.till], work, env, seed)
            till.trace.wait_frame(0, lambda f: "LoginScreen" in f[3])
            time.sleep(0.3)
            desk.type("cashier")
            desk.key("Tab")
            desk.type("1234")
            time.sleep(0.1)
            return till, desk.key("Return")

        def keystrokes(program, view, name, words, reference=False):
            """Types each word into the search a key at a time and takes it back with Backspace, until
            --keys keys; each key counts as one that changes the tiles shown (other items, or other
            places) or one that leaves them as they are (badges may change), from what `view` shows in
            the frames before and after it. Each runs to its frame on the screen."""
            program.trace.poll()
            grid = [f[6][view] for f in program.trace.frames if view in f[6]]
            before = grid[-1] if grid else None
            keys = []
            while len(keys) < opts.keys:
                for word in words:
                    keys += [k if k != " " else "space" for k in word] + ["BackSpace"] * len(word)
            for key in keys[:max(opts.keys, 1)]:
                at = desk.key(key)
                time.sleep(0.15)  # its frames, and a pause such as a cashier's between keys
                program.trace.poll()
                frames = [f for f in program.trace.frames if f[0] >= at]
                if not frames:
                    continue
                shown = [f for f in frames if view in f[6]]
                after = shown[-1][6][view] if shown else before
                if after != before:
                    kind = "keystroke that changes the tiles"
                    fr = next(f for f in shown if f[6][view] == after)
                else:
                    kind = "keystroke that leaves the tiles"
                    fr = shown[-1] if shown else frames[0]
                before = after
                end = damage.on_screen(fr, program.trace)
                if os.environ.get("DESK_SPLIT"):
                    ins = [i for i in program.trace.inputs if i[0] >= at]
                    print("SPLIT", name, kind.split()[2], reference, (min(ins)[0] - at) / 1e3 if ins else -1,
                          (fr[0] - at) / 1e3, (fr[1] - fr[0]) / 1e3, (end - fr[1]) / 1e3, file=sys.stderr)
                suffix = " (reference)" if reference else ""
                record(f"{name}/{kind}, to the repaint{suffix}", end - at)
                mark(("changes " if kind.endswith("changes the tiles") else "leaves ") + name.replace(" ", "-"),
                     program, at, end)
                cpu = program.trace.cpu_since_input(at, fr)
                if cpu is not None:
                    record(f"{name}/{kind}, UI thread CPU{suffix}", cpu)

        # Start: exec to the painted sign-in, its photo drawn, on the screen; and the bare window's
        # first frame. A till starts on a computer where it has started before, so its local folder is
        # kept from one start to the next; the first start, with none, is measured apart.
        kept = tempfile.mkdtemp(dir=work)
        for run in range(opts.runs + 1 if "start" in parts else 0):
            till = Program([opts.till], work, env, appdata=kept)
            first = till.trace.wait_frame(0, lambda f: "LoginScreen" in f[3])
            time.sleep(1.0)
            till.trace.poll()
            # The last frame that drew the brand panel: where its photo shows.
            brand = [f for f in till.trace.frames if "#loginBrand" in f[3] and f[0] < first[0] + 1_000_000_000]
            fr = brand[-1] if brand else first
            what = "start: exec to the painted sign-in" if run else "start (first on this computer): exec to the painted sign-in"
            record(what, damage.on_screen(fr, till.trace) - till.started)
            mark("start" if run else "first-start", till, till.started, damage.on_screen(fr, till.trace))
            if run:
                record("start: CPU of the whole process to the painted sign-in", fr[5])
                record("start: exec to the libraries loaded", till.trace.loaded - till.started)
            till.stop()
            if not run:
                continue
            ref = Program([opts.reference], work, env)
            fr = ref.trace.wait_frame(0, lambda f: True)
            record("start: exec to the painted sign-in (reference)", damage.on_screen(fr, ref.trace) - ref.started)
            record("start: CPU of the whole process to the painted sign-in (reference)", fr[5])
            record("start: exec to the libraries loaded (reference)", ref.trace.loaded - ref.started)
            ref.stop()

        for items in menus:
            reply = menu_reply(items)
            server.control("/reply", {"method": "GET", "path": "/api/v1/pos-core/initial-data", "body": reply})
            names = os.path.join(work, f"names-{items}.txt")
            with open(names, "w") as f:
                f.write("\n".join(p["name"] for p in reply["data"]["products"]))
            for run in range(opts.runs):
                till, enter = signed_in_till()
                fr = till.trace.wait_frame(enter, lambda f: "MenuGrid" in f[3] and f[2] > 0, timeout=120)
                record(f"menu {items}/Enter to the first painted grid", fr[1] - enter)
                time.sleep(1.0)
                till.trace.poll()
                # The grid as it stays: the first of its frames in the next second that shows what the
                # last one shows; each change of what it shows before then is one more layout.
                grid = [f for f in till.trace.frames
                        if fr[0] <= f[0] < fr[0] + 1_000_000_000 and "menuGridView" in f[6]]
                settled = next((f for f in grid if f[6]["menuGridView"] == grid[-1][6]["menuGridView"]), fr)
                record(f"menu {items}/Enter to the settled grid", damage.on_screen(settled, till.trace) - enter)
                mark(f"enter menu-{items}", till, enter, damage.on_screen(settled, till.trace))
                cpu = till.trace.cpu_since_input(enter, settled)
                if cpu is not None:
                    record(f"menu {items}/Enter to the settled grid, UI thread CPU", cpu)
                record(f"menu {items}/layouts of the grid shown (count)",
                       1 + sum(1 for a, b in zip(grid, grid[1:]) if a[6]["menuGridView"] != b[6]["menuGridView"]))
                record(f"menu {items}/longest stall while it loads", till.trace.longest_stall(enter, settled[1]))
                if run < 3:
                    record(f"menu {items}/memory (MB)", till.rss_mb())
                    keystrokes(till, "menuGridView", f"menu {items}", SEARCH_WORDS)
                till.stop()
            # The bare program: a line edit filtering a list view over the same names.
            for run in range(3):
                ref = Program([opts.reference, names], work, env)
                ref.trace.wait_frame(0, lambda f: f[2] > 0)
                time.sleep(0.5)
                keystrokes(ref, "QListView", f"menu {items}", SEARCH_WORDS, reference=True)
                ref.stop()
        server.control("/reply/clear", {})

        # The floor: the "Tables" mode tab to the painted floor.
        for tables in floors:
            server.control("/reply", {"method": "GET", "path": "/api/v1/pos-tables/all", "body": floor_reply(tables)})
            for _ in range(opts.runs):
                till, enter = signed_in_till()
                till.trace.wait_frame(enter, lambda f: "MenuGrid" in f[3] and f[2] > 0, timeout=60)
                time.sleep(1.0)
                x, y = window_origin(display, "Kelvane v")
                at = desk.click(x + TABLES_TAB[0], y + TABLES_TAB[1])
                fr = till.trace.wait_frame(at, lambda f: "TablesScreen" in f[3], timeout=60)
                record(f"floor {tables}/Tables tab to the painted floor", damage.on_screen(fr, till.trace) - at)
                record(f"floor {tables}/longest stall meanwhile", till.trace.longest_stall(at, fr[1]))
                till.stop()
        server.control("/reply/clear", {})

        # The bill: lines put on it one tap at a time, each item found by typing its digits into the
        # search; at every length, what the till holds and the tap that added the last lines.
        if bills:
            server.control("/reply", {"method": "GET", "path": "/api/v1/pos-core/initial-data",
                                      "body": bill_menu_reply(bills[-1])})
        for _ in range(opts.bill_runs if bills else 0):
            till, enter = signed_in_till()
            till.trace.wait_frame(enter, lambda f: "MenuGrid" in f[3] and f[2] > 0, timeout=60)
            time.sleep(1.0)
            x, y = window_origin(display, "Kelvane v")
            empty = till.rss_mb()
            held = {0: empty}
            for line in range(bills[-1]):
                if line:
                    desk.click(x + CLEAR_SEARCH[0], y + CLEAR_SEARCH[1])
                at = desk.type(f"{line:04d}", gap=0.005)
                till.trace.wait_frame(at, lambda f: "MenuGrid" in f[3] and f[2] == 1, timeout=20)
                at = desk.click(x + FIRST_TILE[0], y + FIRST_TILE[1])
                fr = till.trace.wait_frame(at, lambda f: "LineRow" in f[3], timeout=20)
                size = next(b for b in bills if b > line)
                if line >= size - 5:
                    record(f"bill {size}/tap to the painted line (last 5 taps)", damage.on_screen(fr, till.trace) - at)
                if line + 1 == size:
                    time.sleep(1.0)
                    held[size] = till.rss_mb()
                    record(f"bill {size}/memory (MB)", held[size])
                    record(f"bill {size}/memory per line from the empty bill (MB)", (held[size] - empty) / size)
                    below = max(b for b in held if b < size)
                    if below:
                        record(f"bill {size}/memory per line from {below} lines (MB)",
                               (held[size] - held[below]) / (size - below))
            till.stop()
        server.control("/reply/clear", {})

        spool_restore_figures(opts, record, mark, signed_in_till)

        # Send: the table tap that sends a Masala Chai to T4, to the order's first byte on the wire.
        for _ in range(opts.runs if "send" in parts else 0):
            till, enter = signed_in_till()
            till.trace.wait_frame(enter, lambda f: "MenuGrid" in f[3] and f[2] > 0, timeout=60)
            time.sleep(1.0)
            x, y = window_origin(display, "Kelvane v")
            for px, py in ((683, 393), (1240, 856), (587, 561)):
                desk.click(x + px, y + py)
                time.sleep(0.6)
            at = desk.click(x + 545, y + 440)
            first = wire.first_after(at)
            record("send/tap to the first byte on the wire", first - at)
            mark("send", till, at, first)
            cpu = till.trace.cpu_to_first_send(at)
            if cpu is not None:
                record("send/UI thread CPU from the tap to the first byte", cpu)
            time.sleep(0.5)
            till.stop()
            server.control("/reset", {})
            ref = Program([opts.reference, "--send", str(wire.listen_port)], work, env)
            ref.trace.wait_frame(0, lambda f: True)
            time.sleep(0.5)
            x, y = window_origin(display, "Bare reference")
            at = desk.click(x + 200, y + 400)
            record("send/tap to the first byte on the wire (reference)", wire.first_after(at) - at)
            cpu = ref.trace.cpu_to_first_send(at)
            if cpu is not None:
                record("send/UI thread CPU from the tap to the first byte (reference)", cpu)
            ref.stop()

        if "kot" in parts and opts.kot:
            kot_figures(opts, record)

        lines = ["| figure | n | min | median | max | reference median | ratio | goal |",
                 "|---|---:|---:|---:|---:|---:|---:|---|"]
        for name, values in results.items():
            if name.endswith("(reference)"):
                continue
            s = summary(values)
            unit = "ms"
            for other in ("MB", "count", "us"):
                if f"({other})" in name:
                    unit = other
            conv = ms if unit == "ms" else (lambda v: v)
            digits = 3 if "per line" in name else 0 if unit == "count" else 1
            ref_name = name + " (reference)"
            ref_median, ratio = "", ""
            if ref_name in results:
                r = statistics.median(results[ref_name])
                ref_median = f"{conv(r):.{digits}f}"
                ratio = f"{s['median'] / r:.2f}x" if r else ""
            lines.append(f"| {name} | {s['n']} | {conv(s['min']):.{digits}f} | {conv(s['median']):.{digits}f} | "
                         f"{conv(s['max']):.{digits}f} | {ref_median} | {ratio} | {goal_of(name)} |")
        lines += [""] + verdicts(results) + ["", setting(opts, started_load)]
        table = "\n".join(lines)
        print(table)
        os.makedirs(os.path.dirname(opts.out), exist_ok=True)
        with open(opts.out, "w") as f:
            f.write(table + "\n")
        print(f"(written to {opts.out})")
        if opts.raw:
            with open(opts.raw, "w") as f:
                json.dump({"results": results, "load": [started_load, os.getloadavg()[0]]}, f)
    finally:
        if server:
            server.stop()
        if damage:
            damage.stop()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
