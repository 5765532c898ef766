#!/usr/bin/python3
"""Drives the player under a real X server through the accessibility bus, as
a screen reader or a person at the keyboard does. Started by
run_under_x.sh, inside a session bus, with DISPLAY set.
    player_at_spi.py PLAYER TOOL CASE
Each case prints what it checked and exits 0, or says what went wrong and
exits 1."""
import ctypes
import os
import re
import shutil
import subprocess
import sys
import time

import pyatspi

PLAYER, TOOL, CASE = sys.argv[1], sys.argv[2], sys.argv[3]
WORK = os.environ["QUENLO_WORK"]
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEMO = os.path.join(SOURCE, "samples", "demo.vid")
TOOLBAR_TIPS = ["Open", "Move back", "Advance", "Play", "Copy", "About"]
MENU_TITLES = ["File", "Edit", "View", "Options", "Help"]


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)
    print("ok:", what)


def wait_for(what, probe, timeout=60.0):
    """Polls probe() until it gives something true; returns that."""
    end = time.monotonic() + timeout
    while True:
        try:
            value = probe()
        except Exception:  # objects come and go while windows open and close
            value = None
        if value:
            return value
        if time.monotonic() > end:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.1)


def make_movie(name, width, height, frames=4, where=WORK):
    """A movie of our own making, through quenlo-tool encode."""
    folder = os.path.join(WORK, "frames-" + name)
    os.makedirs(folder, exist_ok=True)
    pictures = []
    for i in range(frames):
        picture = os.path.join(folder, "%d.png" % i)
        colour = ["red", "green", "blue", "yellow"][i % 4]
        subprocess.run(["convert", "-size", "%dx%d" % (width, height), "xc:" + colour, "PNG8:" + picture],
                       check=True)
        pictures.append(picture)
    movie = os.path.join(where, name)
    subprocess.run([TOOL, "encode", movie] + pictures, check=True, stdout=subprocess.DEVNULL)
    return movie


class Player:
    def __init__(self, movie=None, path=None, title=None, extra_env=None):
        env = dict(os.environ)
        if path is not None:
            env["PATH"] = path
        # No program is registered for any file type, as on a bare desktop.
        for key, folder in (("XDG_DATA_HOME", "data"), ("XDG_DATA_DIRS", "data")):
            env[key] = os.path.join(WORK, folder)
            os.makedirs(env[key], exist_ok=True)
        env.update(QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
                   SDL_AUDIODRIVER="dummy")
        env.update(extra_env or {})
        # The accessibility bus and its registry first, so the player finds them up.
        wait_for("the accessibility registry", lambda: pyatspi.Registry.getDesktop(0) is not None, 60)
        self.log = open(os.path.join(WORK, "player.log"), "w")
        self.process = subprocess.Popen([PLAYER] + ([movie] if movie else []), env=env,
                                        stdout=self.log, stderr=subprocess.STDOUT)
        # A loaded machine may take a while to start a Qt program.
        self.app = wait_for("the player on the accessibility bus", self.find_app, 60)
        expected = title or ("Quenlo - " + os.path.basename(movie) if movie else "Quenlo")
        self.main = wait_for("the main window",
                             lambda: self.window(lambda w: w.name.startswith(expected)), 60)

    def find_app(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == "quenlo":
                try:
                    if app.childCount > 0:
                        return app
                except Exception:
                    pass
        return None

    def windows(self):
        return [self.app.getChildAtIndex(i) for i in range(self.app.childCount)]

    def window(self, test):
        for w in self.windows():
            if w is not None and test(w):
                return w
        return None

    def window_named(self, name, timeout=60.0):
        return wait_for("the window " + repr(name), lambda: self.window(lambda w: w.name == name), timeout)

    def title(self):
        return self.main.name

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.log.close()


def descendants(root):
    found = []
    stack = [root]
    while stack:
        node = stack.pop()
        if node is None:
            continue
        found.append(node)
        try:
            stack.extend(node.getChildAtIndex(i) for i in range(node.childCount - 1, -1, -1))
        except Exception:
            pass
    return found


def find(root, name, roles=None):
    for node in descendants(root):
        try:
            if node.name == name and (roles is None or node.getRole() in roles):
                return node
        except Exception:
            pass
    return None


BUTTON_ROLES = (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX)


def toolbar_buttons(main):
    """The toolbar's buttons that are on the screen."""
    toolbar = [n for n in descendants(main) if n.getRole() == pyatspi.ROLE_TOOL_BAR][0]
    return [n for n in descendants(toolbar)
            if n.getRole() in BUTTON_ROLES and n.getState().contains(pyatspi.STATE_SHOWING)]


def button(root, name):
    return wait_for("the button " + repr(name), lambda: find(root, name, BUTTON_ROLES))


def tool_button(player, tip):
    """A toolbar button found as a person finds it: by the start of its name."""
    return wait_for("the toolbar button " + repr(tip),
                    lambda: next((b for b in toolbar_buttons(player.main) if b.name.startswith(tip)), None))


def press(node):
    """The first accessible action, as a screen reader invokes it."""
    node.queryAction().doAction(0)


def sensitive(node):
    return node.getState().contains(pyatspi.STATE_SENSITIVE)


def extents(node):
    return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)


def key(keysym):
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)


def point_at(node):
    """Moves the pointer onto the node: with no window manager, the keyboard
    goes to the window under the pointer."""
    r = extents(node)
    pyatspi.Registry.generateMouseEvent(r.x + r.width // 2, r.y + r.height // 2, "abs")
    time.sleep(0.3)


def ctrl_key(keysym):
    """The key with Ctrl held, as a person presses an accelerator."""
    control = 1 << 2  # X's ControlMask
    pyatspi.Registry.generateKeyboardEvent(control, None, pyatspi.KEY_LOCKMODIFIERS)
    try:
        key(keysym)
    finally:
        pyatspi.Registry.generateKeyboardEvent(control, None, pyatspi.KEY_UNLOCKMODIFIERS)


ESCAPE = 0xFF1B


def answer_file_dialog(player, before, path):
    """Fills in the file name of the file dialog that has just opened and
    presses its Open or Save button, as a screen reader's user does."""
    dialog = wait_for("a file dialog", lambda: player.window(lambda w: w.name not in before))
    field = wait_for("the file name field", lambda: next(
        (n for n in descendants(dialog) if n.getRole() == pyatspi.ROLE_TEXT
         and n.getState().contains(pyatspi.STATE_EDITABLE) and n.getState().contains(pyatspi.STATE_SHOWING)), None))
    field.queryEditableText().setTextContents(path)
    accept = wait_for("the dialog's Open or Save button", lambda: next(
        (n for n in descendants(dialog) if n.getRole() in BUTTON_ROLES and n.name in ("Open", "Save")
         and sensitive(n)), None))
    press(accept)
    wait_for("the file dialog to close", lambda: player.window(lambda w: w.name == dialog.name) is None)


def frame_number(title):
    return int(title.rsplit(" - ", 1)[1].split(" / ")[0])


def open_export_dialog(player):
    file_menu = find(player.main, "File", (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_MENU))
    press(file_menu)  # opens the pop-up, which brings the item's state up to date
    item = wait_for("Export As Avi enabled",
                    lambda: (lambda n: n if n is not None and sensitive(n) else None)(
                        find(player.main, "Export As Avi", (pyatspi.ROLE_MENU_ITEM,))))
    press(item)
    dialog = player.window_named("Export As Avi")
    key(ESCAPE)  # closes the pop-up
    time.sleep(0.3)
    return dialog


# ---------------------------------------------------------------------------

def case_play_action(player_movie):
    player = Player(DEMO)
    try:
        play = tool_button(player, "Play")
        advance = tool_button(player, "Advance")
        press(play)
        wait_for("playback to start", lambda: frame_number(player.title()) > 2)
        check(not sensitive(advance), "Advance is grayed while playing")
        press(play)
        wait_for("Advance enabled again", lambda: sensitive(advance), 30)
        stopped = frame_number(player.title())
        time.sleep(1.0)
        check(frame_number(player.title()) == stopped, "Play's action pauses playback (frame %d stays)" % stopped)
        check(not play.getState().contains(pyatspi.STATE_CHECKED), "Play is unchecked once paused")
        press(play)
        wait_for("playback to start again", lambda: frame_number(player.title()) > stopped + 2)
        check(play.getState().contains(pyatspi.STATE_CHECKED), "Play is checked while playing again")
    finally:
        player.close()


def wake_ups(pid):
    """Times the process's threads gave up the processor of their own accord."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, task)) as status:
                for line in status:
                    if line.startswith("voluntary_ctxt_switches:"):
                        total += int(line.split(":")[1])
        except OSError:
            pass  # a thread that just ended
    return total


def case_rests(_):
    """Loaded, then played and paused, the player rests: at most 3 wake-ups a
    second over all its threads, and SDL's disk driver writes nothing."""
    played = os.path.join(WORK, "played.u8")
    player = Player(DEMO, extra_env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": played})
    try:
        play = tool_button(player, "Play")
        advance = tool_button(player, "Advance")
        for when in ("loaded", "paused"):
            if when == "paused":
                press(play)
                wait_for("playback to start", lambda: frame_number(player.title()) > 2)
                press(play)
                wait_for("Advance enabled again", lambda: sensitive(advance), 30)
            time.sleep(1.0)  # what the last answers left to do
            size = os.path.getsize(played) if os.path.exists(played) else -1
            before = wake_ups(player.process.pid)
            time.sleep(3.0)
            woken = wake_ups(player.process.pid) - before
            check(woken <= 9, "%s: %d wake-ups in 3 s" % (when, woken))
            now = os.path.getsize(played) if os.path.exists(played) else -1
            check(now == size, "%s: the disk driver wrote nothing (%d bytes)" % (when, now))
    finally:
        player.close()


def case_names(_):
    player = Player(DEMO)
    try:
        names = [b.name for b in toolbar_buttons(player.main)]
        check(names == TOOLBAR_TIPS, "toolbar buttons are announced by their tips: %r" % names)
        items = [n for n in descendants(player.main) if n.getRole() == pyatspi.ROLE_MENU_ITEM and n.name]
        check(len(items) >= 19, "the menus' items are on the bus (%d)" % len(items))
        tabbed = [n.name for n in items if "\t" in n.name]
        check(not tabbed, "no menu item's name holds its accelerator text: %r" % tabbed)
        open_item = find(player.main, "Open...", (pyatspi.ROLE_MENU_ITEM,))
        check(open_item is not None, "the File menu's Open... item is named Open...")
    finally:
        player.close()


def case_small_movie(_):
    player = Player(make_movie("small.vid", 100, 80))
    try:
        def layout():
            window = extents(player.main)
            inside = lambda r: (r.width > 0 and r.height > 0 and r.x >= window.x and r.y >= window.y
                                and r.x + r.width <= window.x + window.width
                                and r.y + r.height <= window.y + window.height)
            shown = [b.name for b in toolbar_buttons(player.main) if inside(extents(b))]
            bar = [n for n in descendants(player.main) if n.getRole() == pyatspi.ROLE_MENU_BAR][0]
            titles = [bar.getChildAtIndex(i) for i in range(bar.childCount)]
            return shown, [t.name for t in titles if inside(extents(t))]

        def settled():
            shown, titles = layout()
            return len(shown) == len(TOOLBAR_TIPS) and titles == MENU_TITLES
        try:  # the window takes its size a moment after its title
            wait_for("the window's layout", settled, 30)
        except Failure:
            pass
        shown, titles = layout()
        missing = [tip for tip in TOOLBAR_TIPS if not any(name.startswith(tip) for name in shown)]
        check(not missing, "every toolbar button shows in the window (%r)" % shown)
        check(len(shown) == len(TOOLBAR_TIPS), "no extension button folds the bar away: %r" % shown)
        check(titles == MENU_TITLES, "every menu title shows in the window: %r" % titles)
    finally:
        player.close()


def case_export_without_movie(_):
    player = Player(DEMO)
    try:
        dialog = open_export_dialog(player)
        begin = button(dialog, "Begin")
        check(sensitive(begin), "Begin is enabled with a movie loaded")
        bad = os.path.join(WORK, "broken.vid")
        with open(bad, "wb") as f:
            f.write(b"not a movie at all")
        before = [w.name for w in player.windows()]
        # Ctrl+O, as a person opens a file.
        point_at(player.main)
        ctrl_key(ord("o"))
        answer_file_dialog(player, before, bad)
        is_box = lambda w: w.name == "Quenlo" and w.getRole() != pyatspi.ROLE_FRAME
        box = wait_for("the load's message box", lambda: player.window(is_box))
        check(find(box, 'Could not parse file "broken.vid". Bad header format.') is not None,
              "the load failure is shown")
        press(button(box, "OK"))
        wait_for("the box to close", lambda: player.window(is_box) is None)
        time.sleep(0.3)
        check(not sensitive(button(dialog, "Begin")), "Begin is grayed while there is no movie to export")
    finally:
        player.close()


def begin_export(player, dialog, path):
    before = [w.name for w in player.windows()]
    press(button(dialog, "Begin"))
    answer_file_dialog(player, before, path)
    return player.window_named("Video Compression")


def case_compression_placement(_):
    player = Player(DEMO)
    try:
        dialog = open_export_dialog(player)
        compression = begin_export(player, dialog, os.path.join(WORK, "placed.avi"))
        centre = lambda r: (r.x + r.width / 2, r.y + r.height / 2)
        centres = lambda: (centre(extents(dialog)), centre(extents(compression)))
        centred = lambda: (lambda o, i: abs(o[0] - i[0]) <= 2 and abs(o[1] - i[1]) <= 2)(*centres())
        try:  # the window is placed a moment after it is shown
            wait_for("the dialog's place", centred, 30)
        except Failure:
            pass
        (ox, oy), (ix, iy) = centres()
        check(abs(ox - ix) <= 2 and abs(oy - iy) <= 2,
              "Video Compression is centred on the export dialog (%d,%d vs %d,%d)" % (ix, iy, ox, oy))
        press(button(compression, "Cancel"))
        wait_for("Video Compression to close", lambda: player.window(lambda w: w.name == "Video Compression") is None)
    finally:
        player.close()


def case_launch_without_program(_, path=None):
    player = Player(make_movie("launch.vid", 64, 48), path)
    try:
        dialog = open_export_dialog(player)
        compression = begin_export(player, dialog, os.path.join(WORK, "launch.avi"))
        press(button(compression, "OK"))
        launch = button(dialog, "Launch")
        wait_for("the export to finish", lambda: sensitive(launch), 120)
        check(os.path.getsize(os.path.join(WORK, "launch.avi")) > 0, "the AVI was written")
        press(launch)
        box = player.window_named("Launch error", 60)
        check(find(box, "Failed to launch app with error!") is not None,
              "no program for AVI files: \"Failed to launch app with error!\"")
        press(button(box, "OK"))
    finally:
        player.close()


def case_launch_without_opener(_):
    """A desktop without xdg-open: the player finds no opener at all."""
    empty = os.path.join(WORK, "no-programs")
    os.makedirs(empty, exist_ok=True)
    case_launch_without_program(_, empty)


def case_keys(_):
    """The player's keys, typed on the keyboard with the pointer on the window."""
    player = Player(DEMO)
    try:
        point_at(player.main)
        advance = tool_button(player, "Advance")
        for keysym, frame in ((0xFF53, 2), (ord("."), 3), (0xFF51, 2), (ord(","), 1)):  # Right . Left ,
            key(keysym)
            wait_for("frame %d" % frame, lambda: frame_number(player.title()) == frame, 30)
        print("ok: Right and Period advance, Left and Comma move back")
        key(ord(" "))
        wait_for("playback to start", lambda: frame_number(player.title()) > 3)
        check(not sensitive(advance), "Space plays")
        key(ord(" "))
        wait_for("Advance enabled again", lambda: sensitive(advance), 30)
        stopped = frame_number(player.title())
        time.sleep(1.0)
        check(frame_number(player.title()) == stopped, "Space pauses (frame %d stays)" % stopped)
        ctrl_key(ord("q"))
        wait_for("the player to exit", lambda: player.process.poll() is not None, 60)
        check(player.process.returncode == 1, "Ctrl+Q exits as File Exit does (exit code 1)")
    finally:
        player.close()


def window_manager():
    """jwm, for the cases where placement matters; stopped by the caller."""
    manager = subprocess.Popen(["jwm"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    return manager


TAB = 0xFF09
HOME, END, PAGE_UP, PAGE_DOWN, F11 = 0xFF50, 0xFF57, 0xFF55, 0xFF56, 0xFFC8


def focused(root):
    return next((n for n in descendants(root) if n.getState().contains(pyatspi.STATE_FOCUSED)), None)


def case_seek_bar(_):
    """The seek bar set as a screen reader sets it; the jumps and Tab from the
    keyboard (a window manager gives the window the keyboard focus)."""
    manager = window_manager()
    player = Player(DEMO)
    try:
        bar = wait_for("the seek bar", lambda: find(player.main, "Position", (pyatspi.ROLE_SLIDER,)))
        value = bar.queryValue()
        check(value.maximumValue >= 23000, "the seek bar's range is the movie's length (%d ms)" % value.maximumValue)
        value.currentValue = 12000
        wait_for("the middle of the movie", lambda: 110 <= frame_number(player.title()) <= 130, 30)
        check(11000 < value.currentValue <= 12000,
              "setting 12000 shows the frame then (%s), value %d" % (player.title(), value.currentValue))
        point_at(player.main)
        for keysym, test, what in ((HOME, lambda n: n == 1, "Home: the first frame"),
                                   (END, lambda n: n == 240, "End: the last frame"),
                                   (PAGE_UP, lambda n: n == 1, "Page Up: 30 s back, clamped"),
                                   (PAGE_DOWN, lambda n: n == 240, "Page Down: 30 s on, clamped")):
            key(keysym)
            wait_for(what, lambda: test(frame_number(player.title())), 30)
            print("ok:", what)
        picture = find(player.main, "Picture")
        check(picture is not None and picture.description.startswith("Frame 240 of 240, "),
              "the picture says its frame: %r" % (picture.description if picture else None))
        key(TAB)
        try:
            wait_for("the Open button focused",
                     lambda: (lambda n: n is not None and n.name == "Open")(focused(player.main)), 10)
        except Failure:
            n = focused(player.main)
            print("focused:", n and (n.name, n.getRoleName()))
            raise
        print("ok: Tab reaches the toolbar's first button")
    finally:
        player.close()
        manager.kill()
        manager.wait()


def case_window_manager(_):
    """Under a window manager: a large movie's window fits the screen, full
    screen and back, and a failed load's box comes centred on the window."""
    manager = window_manager()
    try:
        player = Player(make_movie("wide.vid", 1280, 720, frames=2))
        try:
            time.sleep(1.0)
            r = extents(player.main)
            check(r.x >= 0 and r.y >= 0 and r.x + r.width <= 1280 and r.y + r.height <= 1024,
                  "a 1280 x 720 movie's window fits the 1280 x 1024 screen (%d,%d %dx%d)" % (r.x, r.y, r.width, r.height))
            point_at(player.main)
            key(F11)
            wait_for("full screen", lambda: (lambda e: (e.x, e.y, e.width, e.height) == (0, 0, 1280, 1024))(
                extents(player.main)), 30)
            print("ok: F11 fills the screen")
            key(ESCAPE)
            wait_for("the window again", lambda: (lambda e: (e.x, e.y, e.width, e.height) == (r.x, r.y, r.width, r.height))(
                extents(player.main)), 30)
            print("ok: Escape restores the window exactly")
        finally:
            player.close()
        bad = os.path.join(WORK, "bad.vid")
        with open(bad, "wb") as f:
            f.write(b"VID\0 not really")
        player = Player(bad, title="Quenlo")
        try:
            is_box = lambda w: w.name == "Quenlo" and w.getRole() != pyatspi.ROLE_FRAME
            box = wait_for("the load's message box", lambda: player.window(is_box))
            time.sleep(1.0)
            b, m = extents(box), extents(player.main)
            centre = lambda e: (e.x + e.width / 2, e.y + e.height / 2)
            (bx, by), (mx, my) = centre(b), centre(m)
            # The window shrinks to its empty size as the box comes: a few
            # pixels off centre, never at the screen's top-left.
            check(abs(bx - mx) <= 40 and abs(by - my) <= 40 and (b.x > 10 or b.y > 10),
                  "the command line's load failure is centred on the window (%d,%d vs %d,%d; box at %d,%d)"
                  % (bx, by, mx, my, b.x, b.y))
        finally:
            player.close()
    finally:
        manager.kill()
        manager.wait()


def x_geometry(title_start):
    """The size and place on the screen X gives the top-level window whose
    title starts so."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, check=True).stdout
    for line in tree.splitlines():
        if '"' + title_start in line:
            fields = line.split()  # ... WxH+X+Y (in the parent)  +X+Y (on the screen)
            width, height = fields[-2].split("+")[0].split("x")
            x, y = fields[-1].split("+")[1:3]
            return int(width), int(height), int(x), int(y)
    return None


def settled_geometry(title_start):
    """The window's geometry once the window manager has done placing it:
    the same in two looks a moment apart."""
    def probe():
        first = x_geometry(title_start)
        time.sleep(0.3)
        return first if first is not None and first == x_geometry(title_start) else None
    return wait_for("the window placed", probe, 30)


def expect(what, probe, want, timeout=30.0):
    """Polls probe() until it gives want; says what it last gave if never."""
    end = time.monotonic() + timeout
    while True:
        try:
            got = probe()
        except Exception:
            got = None
        if got == want:
            print("ok:", what)
            return
        if time.monotonic() > end:
            raise Failure("%s: wanted %r, got %r" % (what, want, got))
        time.sleep(0.2)


def xdotool(*args):
    """Real input through the X server, as a person's keyboard and mouse give it."""
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True)


def screenshot():
    """The screen as a person sees it: width, height and its RGB rows."""
    data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"],
                          capture_output=True, check=True).stdout
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
    width, height = int(header.group(1)), int(header.group(2))
    pixels = data[header.end():]
    return width, height, [pixels[y * width * 3:(y + 1) * width * 3] for y in range(height)]


def picture_on_black():
    """Where the screen is not black: (x, y, width, height) when that is one
    rectangle of a single colour on pure black, else what is wrong."""
    width, _, rows = screenshot()
    lit = [(y, row) for y, row in enumerate(rows) if row.strip(b"\0")]
    if not lit:
        return "all black"
    top, bottom = lit[0][0], lit[-1][0]
    left = min((len(row) - len(row.lstrip(b"\0"))) // 3 for _, row in lit)
    right = max((len(row.rstrip(b"\0")) + 2) // 3 for _, row in lit)
    colour = rows[top][left * 3:left * 3 + 3]
    for y in range(top, bottom + 1):
        row = rows[y]
        if row[left * 3:right * 3] != colour * (right - left) or row[:left * 3].strip(b"\0") \
                or row[right * 3:].strip(b"\0"):
            return "not one rectangle of colour %r on black (row %d)" % (colour, y)
    return left, top, right - left, bottom - top + 1


class XFixesCursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


class Pointer:
    """The mouse pointer's picture as the X server draws it (XFixes)."""
    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xfixes = ctypes.CDLL("libXfixes.so.3")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(XFixesCursorImage)
        self.xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise Failure("no X display for the pointer")

    def shown(self):
        image = self.xfixes.XFixesGetCursorImage(self.display)
        if not image:
            return None
        try:
            count = image.contents.width * image.contents.height
            return any((image.contents.pixels[i] >> 24) & 0xFF for i in range(count))
        finally:
            self.x11.XFree(image)

    def close(self):
        self.x11.XCloseDisplay(self.display)


def case_scale_factor(_):
    """Under a window manager at QT_SCALE_FACTOR 2 and 1.5 the window is its
    size times the factor, not a full-screen area."""
    manager = window_manager()
    try:
        sizes = {}
        for factor in ("1", "2", "1.5"):
            player = Player(DEMO, extra_env={"QT_SCALE_FACTOR": factor})
            try:
                time.sleep(1.5)
                sizes[factor] = wait_for("the window's geometry", lambda: x_geometry("Quenlo - demo.vid"), 30)
            finally:
                player.close()
            time.sleep(0.5)
        width, height = sizes["1"][:2]
        for factor in ("2", "1.5"):
            w, h = sizes[factor][:2]
            k = float(factor)
            check(abs(w - width * k) <= 2 and abs(h - height * k) <= 2,
                  "at %s the window is %d x %d, %s times %d x %d" % (factor, w, h, factor, width, height))
    finally:
        manager.kill()
        manager.wait()


def showing(player, role):
    return any(n.getRole() == role and n.getState().contains(pyatspi.STATE_SHOWING)
               for n in descendants(player.main))


def bars_showing(player):
    return [showing(player, role) for role in (pyatspi.ROLE_MENU_BAR, pyatspi.ROLE_TOOL_BAR, pyatspi.ROLE_STATUS_BAR)]


def case_full_screen(_):
    """F11 and a double-click on the picture toggle full screen, Escape leaves
    it: the picture alone, centred on black at 4 times its 300 x 200 (the
    largest whole multiple in 1280 x 1024); the pointer hides after 2 s
    still; leaving gives the window back exactly."""
    manager = window_manager()
    player = Player(make_movie("full.vid", 300, 200))
    pointer = Pointer()
    try:
        name = "Quenlo - full.vid"
        width, height, x, y = settled_geometry(name)
        # Dragged by its title bar to a place of the person's choosing.
        xdotool("mousemove", x + width // 2, y - 8, "mousedown", 1, "sleep", 0.1,
                "mousemove", x + width // 2 + 100, y + 100, "sleep", 0.1, "mouseup", 1)
        window = settled_geometry(name)
        check(window[:2] == (width, height) and window[2] >= x + 50 and window[3] >= y + 50,
              "the window dragged by its title bar to %d,%d" % window[2:])
        check(bars_showing(player) == [True] * 3, "the menu bar, toolbar and status bar show in the window")
        xdotool("mousemove", x + width // 2, y + height // 2)
        xdotool("key", "F11")
        expect("F11: the window fills the screen", lambda: x_geometry(name), (1280, 1024, 0, 0))
        expect("the picture alone, centred on black at 4 times its size", picture_on_black, (40, 112, 1200, 800))
        check(bars_showing(player) == [False] * 3, "no menu bar, toolbar or status bar")

        xdotool("key", "Right")
        expect("Right advances in full screen", lambda: frame_number(player.title()), 2)

        xdotool("mousemove", 600, 500)
        moved = time.monotonic()
        wait_for("the pointer shown after a move", pointer.shown, 10)
        wait_for("the pointer hidden", lambda: pointer.shown() is False, 15)
        still = time.monotonic() - moved
        # (Coarse timers may end up to 5 % early.)
        check(still >= 1.8, "the pointer hides once still for 2 s (%.1f s)" % still)
        xdotool("mousemove_relative", "--", 5, 5)
        wait_for("the pointer shown again", pointer.shown, 10)
        print("ok: a move brings the pointer back")

        xdotool("key", "Escape")
        expect("Escape restores the window exactly", lambda: x_geometry(name), window)
        check(bars_showing(player) == [True] * 3, "the bars are back")

        picture = extents(find(player.main, "Picture"))
        xdotool("mousemove", picture.x + picture.width // 2, picture.y + picture.height // 2,
                "click", "--repeat", 2, "--delay", 80, 1)
        expect("a double-click on the picture: full screen", lambda: x_geometry(name), (1280, 1024, 0, 0))
        expect("the picture alone on black again", picture_on_black, (40, 112, 1200, 800))
        xdotool("mousemove", 640, 512, "click", "--repeat", 2, "--delay", 80, 1)
        expect("another double-click restores the window exactly", lambda: x_geometry(name), window)
        check(bars_showing(player) == [True] * 3, "the bars are back again")
    finally:
        pointer.close()
        player.close()
        manager.kill()
        manager.wait()


def case_next_movie(_):
    """N and P go through the folder's movies in natural order (a2, A3.VID,
    a10; not a folder named a5.vid nor notes.txt), nothing at either end; a
    playing movie's next one plays."""
    folder = os.path.join(WORK, "movies")
    os.makedirs(os.path.join(folder, "a5.vid"))
    for movie in ("a2.vid", "A3.VID", "a10.vid"):
        shutil.copy(DEMO, os.path.join(folder, movie))
    open(os.path.join(folder, "notes.txt"), "w").close()
    manager = window_manager()
    player = Player(os.path.join(folder, "a2.vid"))
    try:
        width, height, x, y = settled_geometry("Quenlo - a2.vid")
        xdotool("mousemove", x + width // 2, y + height // 2)
        shown = lambda: player.title().rsplit(" / ", 1)[0]  # "Quenlo - NAME - FRAME"
        # A key that does nothing is followed by one that does: once Right's
        # frame shows, the first has had its turn.
        for keys, want, what in ((["p", "Right"], "Quenlo - a2.vid - 2", "P at the first movie: nothing"),
                                 (["n"], "Quenlo - A3.VID - 1", "N: the next in natural order"),
                                 (["n"], "Quenlo - a10.vid - 1", "N: digits compared as numbers"),
                                 (["n", "Right"], "Quenlo - a10.vid - 2", "N at the last movie: nothing"),
                                 (["p"], "Quenlo - A3.VID - 1", "P: the previous"),
                                 (["p"], "Quenlo - a2.vid - 1", "P: the first again")):
            for k in keys:
                xdotool("key", k)
            expect(what, shown, want)
        check([w.name for w in player.windows()] == [player.title()], "no other window came")
        advance = tool_button(player, "Advance")
        xdotool("key", "space")
        wait_for("a2.vid playing", lambda: frame_number(player.title()) > 2, 30)
        xdotool("key", "n")
        wait_for("A3.VID", lambda: player.title().startswith("Quenlo - A3.VID - "), 30)
        wait_for("A3.VID playing", lambda: frame_number(player.title()) > 3, 30)
        check(not sensitive(advance), "a playing movie's next one plays")
    finally:
        player.close()
        manager.kill()
        manager.wait()


CASES = {
    "keys": case_keys,
    "play-action": case_play_action,
    "rests": case_rests,
    "names": case_names,
    "small-movie": case_small_movie,
    "export-without-movie": case_export_without_movie,
    "compression-placement": case_compression_placement,
    "launch-without-program": case_launch_without_program,
    "launch-without-opener": case_launch_without_opener,
    "seek-bar": case_seek_bar,
    "window-manager": case_window_manager,
    "scale-factor": case_scale_factor,
    "full-screen": case_full_screen,
    "next-movie": case_next_movie,
}

if __name__ == "__main__":
    try:
        CASES[CASE](None)
    except Exception as failure:  # a Failure, or the bus's own error
        print("FAILED:", failure)
        log = os.path.join(WORK, "player.log")
        if os.path.exists(log):
            sys.stdout.write(open(log).read())
        sys.exit(1)
    print("passed:", CASE)
