#!/usr/bin/python3
# Prints what the accessibility bus (AT-SPI) holds for one application, as a
# screen reader walking it sees it: one line per shown node, indented by
# depth: role<TAB>name<TAB>states<TAB>x,y,w,h (screen coordinates).
# Usage: atspi-tree.py PROCESS-ID [--labels]
# With --labels only the texts of the shown labels, one a line (fewer calls
# over the bus for each node, for a test that reads a label after each step).
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

STATES = {Atspi.StateType.FOCUSED: "focused", Atspi.StateType.CHECKED: "checked",
          Atspi.StateType.FOCUSABLE: "focusable", Atspi.StateType.ENABLED: "enabled"}


def walk(node, depth, out):
    try:
        states = node.get_state_set()
        if depth > 1 and not states.contains(Atspi.StateType.SHOWING):
            return
        extents = node.get_extents(Atspi.CoordType.SCREEN)
        shown = [label for state, label in STATES.items() if states.contains(state)]
        out.append("%s%s\t%s\t%s\t%d,%d,%d,%d" % ("  " * depth, node.get_role_name(), node.get_name(),
                                                  " ".join(shown), extents.x, extents.y, extents.width,
                                                  extents.height))
        for index in range(node.get_child_count()):
            child = node.get_child_at_index(index)
            if child is not None:
                walk(child, depth + 1, out)
    except Exception as error:  # a node that went away while it was read
        out.append("%s(gone: %s)" % ("  " * depth, error))


def walk_labels(node, depth, out):
    try:
        if depth > 1 and not node.get_state_set().contains(Atspi.StateType.SHOWING):
            return
        if node.get_role() == Atspi.Role.LABEL:
            out.append(node.get_name())
        for index in range(node.get_child_count()):
            child = node.get_child_at_index(index)
            if child is not None:
                walk_labels(child, depth + 1, out)
    except Exception:  # a node that went away while it was read
        pass


def main():
    wanted = int(sys.argv[1])
    visit = walk_labels if "--labels" in sys.argv[2:] else walk
    desktop = Atspi.get_desktop(0)
    out = []
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        if application is not None and application.get_process_id() == wanted:
            visit(application, 0, out)
    print("\n".join(out))
    return 0 if out else 1


if __name__ == "__main__":
    sys.exit(main())
