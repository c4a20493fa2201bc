#!/usr/bin/python3
"""Prints, as JSON lines of [role, name], the AT-SPI tree of the application
whose process id is given, as a screen reader sees it."""
import json
import sys

import pyatspi

MAX_DEPTH = 60
MAX_NODES = 5000


def walk(node, depth, out):
    if depth > MAX_DEPTH or len(out) >= MAX_NODES:
        return
    try:
        out.append([node.getRoleName(), node.name or ''])
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            walk(child, depth + 1, out)


def main():
    pid = int(sys.argv[1])
    out = []
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == pid:
                walk(app, 0, out)
        except Exception:
            continue
    print(json.dumps(out))


main()
