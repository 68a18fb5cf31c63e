#!/usr/bin/python3
# Walks Pelqor's windows through the accessibility bus, as a screen reader sees them: every
# focusable control must have a role and a non-empty name, unique in its window; every slider
# must tell its value with its unit. Prints one line per focusable control and the counts.
import subprocess
import sys
import time

import pyatspi

UNITS = ("Hz", "dB", "%")


def walk(node, found, depth=0):
    """The focusable controls under node; a combo box's drop-down list counts as part of it."""
    if node is None or depth > 40:
        return
    if node.getState().contains(pyatspi.STATE_FOCUSABLE):
        found.append(node)
    if node.getRole() in (pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_TABLE):
        return
    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), found, depth + 1)


def labelled_by(node):
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY and relation.getNTargets():
            return relation.getTarget(0).name
    return ""


def check_window(window, named_itself=False):
    """Prints the window's focusable controls; returns how many have a problem. named_itself: the
    combo boxes carry names of their own rather than a label."""
    failures = 0
    found = []
    walk(window, found)
    names = [c.name for c in found]
    unnamed = sum(1 for n in names if not n)
    unique = sum(1 for n in names if n and names.count(n) == 1)
    sliders = [c for c in found if c.getRole() == pyatspi.ROLE_SLIDER]
    with_unit = sum(1 for c in sliders if any(unit in c.description for unit in UNITS))
    print(f"window '{window.name}': {len(found)} focusable, {len(found) - unnamed} named, {unnamed} unnamed, "
          f"{unique} with a name of their own; {with_unit} of {len(sliders)} sliders tell their unit")
    for control in found:
        role = control.getRoleName()
        line = f"  {role:14} '{control.name}'"
        problems = []
        if not role or role == "unknown":
            problems.append("no role")
        if not control.name:
            problems.append("no name")
        elif names.count(control.name) > 1:
            problems.append("name not unique")
        if control.getRole() == pyatspi.ROLE_COMBO_BOX and not named_itself:
            # The toolkit names a combo box by its entry; its caption is its label.
            line += f" labelled by '{labelled_by(control)}'"
            if not labelled_by(control):
                problems.append("no label")
        if control.getRole() == pyatspi.ROLE_SLIDER:
            value = control.queryValue().currentValue
            told = control.description
            line += f" value {value:g}, description '{told}'"
            if not any(unit in told for unit in UNITS):
                problems.append("value without unit")
        if problems:
            failures += 1
            line += "  <- " + ", ".join(problems)
        print(line)
    return failures


def main():
    desktop = pyatspi.Registry.getDesktop(0)
    apps = [desktop.getChildAtIndex(i) for i in range(desktop.childCount)]
    apps = [a for a in apps if a is not None and a.name.lower().startswith("pelqor")]
    if not apps:
        print("no pelqor application on the bus")
        return 2
    failures = 0
    for window in [apps[0].getChildAtIndex(i) for i in range(apps[0].childCount)]:
        failures += check_window(window)
    failures += keyboard_run(apps[0])
    failures += compare_window(apps[0])
    failures += copy_window(apps[0])
    failures += about_window(apps[0])
    return 1 if failures else 0


def find(node, test, depth=0):
    if node is None or depth > 40:
        return None
    if test(node):
        return node
    for i in range(node.childCount):
        hit = find(node.getChildAtIndex(i), test, depth + 1)
        if hit is not None:
            return hit
    return None


def keys(title, *pressed):
    """Keys to the window of that title, through the X server: no mouse event at all."""

    subprocess.run(["xdotool", "search", "--name", f"^{title}$", "windowfocus", "key", "--delay", "50", *pressed],
                   check=False)


def typed(title, text):

    subprocess.run(["xdotool", "search", "--name", f"^{title}$", "windowfocus", "type", "--delay", "50", text],
                   check=False)


def focused(window):
    """The control with the keyboard focus (a table's current cell says it is focused too)."""
    found = []
    walk(window, found)
    return next((c for c in found if c.getState().contains(pyatspi.STATE_FOCUSED)), None)


def tab_to(window, title, name, most=60):
    """Tab through the window until the control of that name has the focus."""

    for _ in range(most):
        now = focused(window)
        if now is not None and now.name == name:
            return True
        keys(title, "Tab")
        time.sleep(0.15)
    print(f"  Tab never reached '{name}'")
    return False


def window_named(app, name):
    for i in range(app.childCount):
        child = app.getChildAtIndex(i)
        if child is not None and child.name == name:
            return child
    return None


def about_window(app):
    """Help -> About... through its action; the notice must be named; Escape must hide it."""

    item = find(app, lambda n: n.getRole() == pyatspi.ROLE_MENU_ITEM and n.name == "About...")
    if item is None:
        print("no About... item")
        return 1
    item.queryAction().doAction(0)
    time.sleep(1)

    def shown():
        for i in range(app.childCount):
            window = app.getChildAtIndex(i)
            if window is not None and window.name == "QX9QQQ HAM software":
                if window.getState().contains(pyatspi.STATE_SHOWING):
                    return window
        return None

    window = shown()
    if window is None:
        print("the about window did not show")
        return 1
    notice = find(window, lambda n: n.name == "About Pelqor")
    print(f"about window '{window.name}': notice '{notice.name if notice else ''}', "
          f"description '{notice.description if notice else ''}'")
    keys("QX9QQQ HAM software", "Escape")
    time.sleep(0.5)
    hidden = shown() is None
    print(f"  Escape -> {'hidden' if hidden else 'still shown'}")
    return (notice is None) + (not hidden)


def opened(app, key, title):
    """Opens a companion window by its key in the main window and walks it; returns the window,
    its status line and the problems found (the window None when it did not show)."""
    keys("Pelqor", key)
    time.sleep(1.5)
    window = window_named(app, title)
    if window is None:
        print(f"the window '{title}' did not show")
        return None, None, 1
    failures = check_window(window, named_itself=True)
    status = find(window, lambda n: n.getRole() == pyatspi.ROLE_STATUS_BAR)
    if status is None:
        print(f"no status line in the window '{title}'")
        return None, None, failures + 1
    print(f"keyboard in the window '{title}':")
    return window, status, failures


def compare_window(app):
    """F9 opens the Compare window; its controls are walked, then Ctrl+1, Ctrl+2 and Ctrl+0 are
    pressed in it and its own status line read after each."""
    window, status, failures = opened(app, "F9", "Compare A and B")
    if window is None:
        return failures
    for key, expected in [("ctrl+1", "Playing test A"), ("ctrl+2", "Playing test B"), ("ctrl+0", "Sound stopped")]:
        keys("Compare A and B", key)
        time.sleep(0.5)
        said = status.name
        print(f"  {key:7} -> '{said}'" + ("" if said == expected else f"  <- expected '{expected}'"))
        failures += said != expected
    return failures + blind_test(window, status)


def blind_test(window, status, trials=8):
    """A blind test of 8 trials by keys alone: the trials set in their box, Start, then Play X and
    an answer for each trial, every announcement read from the status line."""

    title = "Compare A and B"
    print(f"blind test of {trials} trials by keyboard:")
    keys(title, "alt+b")  # the blind test's page
    time.sleep(0.5)
    if not tab_to(window, title, "Blind test trials"):
        return 1
    keys(title, "ctrl+a")
    typed(title, str(trials))
    if not tab_to(window, title, "Start blind test"):
        return 1
    keys(title, "space")
    time.sleep(0.5)
    print(f"  start   -> '{status.name}'")
    failures = 0 if status.name.startswith(f"Blind test started") else 1
    for trial in range(trials):
        keys(title, "ctrl+3")
        time.sleep(0.3)
        keys(title, "ctrl+shift+a" if trial % 2 == 0 else "ctrl+shift+b")
        time.sleep(0.4)
        print(f"  trial {trial + 1} -> '{status.name}'")
    verdict = status.name
    if "of 8" not in verdict or "Trial" in verdict:
        print("  <- no verdict after the last answer")
        failures += 1
    return failures


def copy_window(app):
    """F11 opens the copy test; its controls are walked, a test is started by keys and its first
    prompt read from the window's status line."""

    window, status, failures = opened(app, "F11", "Copy test")
    if window is None:
        return failures
    if not tab_to(window, "Copy test", "Start copy test"):
        return failures + 1
    keys("Copy test", "space")
    time.sleep(3)
    print(f"  start   -> '{status.name}'")
    failures += "Trial 1 of at most" not in status.name  # the prompt is said, not only shown
    now = focused(window)
    print(f"  focus   -> '{now.name if now else ''}'")
    failures += now is None or now.name != "Your copy"
    typed("Copy test", "paris")
    keys("Copy test", "Return")
    time.sleep(2)
    print(f"  Enter   -> '{status.name}'")
    failures += "1 of at most" not in status.name or "Trial 2 of at most" not in status.name
    return failures


def keyboard_run(app):
    """Keys through the X server (xdotool), and what the status line tells after each."""

    status = find(app, lambda n: n.getRole() == pyatspi.ROLE_STATUS_BAR)
    if status is None:
        print("no status line")
        return 1
    failures = 0
    window = window_named(app, "Pelqor")
    print("keyboard run:")
    if not tab_to(window, "Pelqor", "Power, watts"):
        return 1
    keys("Pelqor", "ctrl+a")
    typed("Pelqor", "400")
    time.sleep(0.3)
    power = focused(window)
    said = power.queryText().getText(0, -1) if power is not None else ""
    print(f"  power   -> '{said}'" + ("" if said == "400" else "  <- expected '400'"))
    failures += said != "400"
    # Noise by the arrow keys on its slider, so that the copy test has a noise to work against.
    if not tab_to(window, "Pelqor", "Noise"):
        return failures + 1
    keys("Pelqor", *["Up"] * 20)
    time.sleep(0.3)
    noise = focused(window)
    told = noise.description if noise is not None else ""
    print(f"  noise   -> '{told}'")
    failures += told.endswith(": 0 %") or "%" not in told
    steps = [("F5", "Test A made, no overload"), ("ctrl+t", "Test B selected"), ("F5", "Test B made, no overload"),
             ("F6", "Playing test A"), ("F7", "Playing test B")]
    for key, expected in steps:
        keys("Pelqor", key)
        time.sleep(0.5)
        said = status.name
        print(f"  {key:7} -> '{said}'" + ("" if said == expected else f"  <- expected '{expected}'"))
        failures += said != expected
    return failures


if __name__ == "__main__":
    sys.exit(main())
