#!/usr/bin/python3
"""Prints, as JSON lines of [role, name], the AT-SPI tree of the application
whose process id is given, as a screen reader sees it. With --press ROLE NAME
it instead does the default action of the first node with that role and name,
as a screen reader's user would, and exits 3 when there is none."""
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


def find(node, role, name, depth=0):
    if depth > MAX_DEPTH:
        return None
    try:
        if node.getRoleName() == role and (node.name or '') == name:
            return node
        count = node.childCount
    except Exception:
        return None
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        found = find(child, role, name, depth + 1) if child is not None else None
        if found is not None:
            return found
    return None


def main():
    pid = int(sys.argv[1])
    press = sys.argv[3:5] if len(sys.argv) >= 5 and sys.argv[2] == '--press' else None
    apps = []
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == pid:
                apps.append(app)
        except Exception:
            continue
    if press:
        target = next((n for n in (find(a, *press) for a in apps) if n is not None), None)
        if target is None:
            sys.exit(3)
        target.queryAction().doAction(0)
        print(json.dumps(['pressed', *press]))
        return
    out = []
    for app in apps:
        walk(app, 0, out)
    print(json.dumps(out))


main()
