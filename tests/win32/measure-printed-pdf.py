#!/usr/bin/env python3
"""Checks a printed history PDF: one page per COLUMNS argument, and on each page the white
boxes of the first row's cells in its filled columns (30 / 86 / 141 mm from the paper's left
edge, 15 mm from its top; the columns beyond them empty) and of the page counter (105 mm,
280 mm), within 0.5 mm, with nothing above the first row. The boxes are the white filled
rectangles of the page content: the glyphs of such a PDF cannot be read back as text.
Usage: measure-printed-pdf.py PDF COLUMNS... (e.g. 3 2: two pages, the second two columns)"""
import re
import sys
import zlib

MM = 72 / 25.4
TOLERANCE = 0.5
ROW_TOP = 15.0
COLUMNS = (30.0, 86.0, 141.0)
COUNTER = (105.0, 280.0)

NUMBER = r"[-+]?(?:\d+\.?\d*|\.\d+)"
TOKEN = re.compile(rb"[-+]?(?:\d+\.?\d*|\.\d+)|[A-Za-z'\"*]+|/[^\s/\[\]()<>]+")


def tokens(content):
    """The content's numbers, names and operators; strings (the glyphs) are skipped whole."""
    i = 0
    while i < len(content):
        if content[i : i + 1] == b"(":
            depth = 0
            while i < len(content):
                c = content[i : i + 1]
                if c == b"\\":
                    i += 1
                elif c == b"(":
                    depth += 1
                elif c == b")":
                    depth -= 1
                    if depth == 0:
                        break
                i += 1
            i += 1
            continue
        m = TOKEN.match(content, i)
        if m:
            yield m.group(0)
            i = m.end()
        else:
            i += 1


def objects(data):
    """Object number -> (dictionary text, stream bytes or None)."""
    found = {}
    for match in re.finditer(rb"(\d+)\s+0\s+obj(.*?)endobj", data, re.S):
        body = match.group(2)
        stream = None
        s = re.search(rb"stream\r?\n(.*?)endstream", body, re.S)
        if s:
            stream = s.group(1)
            if b"/FlateDecode" in body[: s.start()]:
                # Trailing end-of-line bytes after the data are left unused.
                stream = zlib.decompressobj().decompress(stream)
            body = body[: s.start()]
        found[int(match.group(1))] = (body, stream)
    return found


def references(text, key):
    m = re.search(rb"/" + key + rb"\s*(\[[^\]]*\]|\d+\s+0\s+R)", text)
    return [int(n) for n in re.findall(rb"(\d+)\s+0\s+R", m.group(1))] if m else []


def multiply(a, b):
    return [
        a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],
        a[2] * b[0] + a[3] * b[2], a[2] * b[1] + a[3] * b[3],
        a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5],
    ]


def white_boxes(content, height, forms, objs, ctm=(1, 0, 0, 1, 0, 0)):
    """The white filled rectangles of a page as (left, top) in mm from the paper's top left;
    forms maps the page's form names to their objects, drawn where the page draws them."""
    boxes = []
    ctm = list(ctm)
    name = None
    stack = []
    fill_white = False
    saved_fill = []
    pending = []
    operands = []
    for token in tokens(content):
        if re.fullmatch(NUMBER.encode(), token):
            operands.append(float(token))
            continue
        if token.startswith(b"/"):
            name = token[1:]
            continue
        op = token
        if op == b"Do" and name in forms and forms[name] in objs:
            body, stream = objs[forms[name]]
            m = re.search(rb"/Matrix\s*\[([^\]]*)\]", body)
            matrix = [float(v) for v in m.group(1).split()] if m else [1, 0, 0, 1, 0, 0]
            boxes += white_boxes(stream or b"", height, forms, objs, multiply(matrix, ctm))
        elif op == b"q":
            stack.append(ctm)
            saved_fill.append(fill_white)
        elif op == b"Q":
            ctm = stack.pop() if stack else ctm
            fill_white = saved_fill.pop() if saved_fill else fill_white
        elif op == b"cm" and len(operands) >= 6:
            ctm = multiply(operands[-6:], ctm)
        elif op == b"rg" and len(operands) >= 3:
            fill_white = all(v >= 0.999 for v in operands[-3:])
        elif op == b"g" and operands:
            fill_white = operands[-1] >= 0.999
        elif op == b"re" and len(operands) >= 4:
            x, y, w, h = operands[-4:]
            pending.append((x, y, w, h))
        elif op in (b"f", b"F", b"f*", b"b", b"B"):
            if fill_white:
                for x, y, w, h in pending:
                    xs = [x, x + w]
                    ys = [y, y + h]
                    px = [ctm[0] * a + ctm[2] * b + ctm[4] for a in xs for b in ys]
                    py = [ctm[1] * a + ctm[3] * b + ctm[5] for a in xs for b in ys]
                    boxes.append((min(px) / MM, (height - max(py)) / MM))
            pending = []
        elif op in (b"n", b"S", b"W"):
            if op != b"W":
                pending = []
        operands = []
    return boxes


def main():
    path = sys.argv[1]
    columns = [int(a) for a in sys.argv[2:] if a != "-v"]
    expected_pages = len(columns)
    data = open(path, "rb").read()
    objs = objects(data)
    pages = [n for n, (body, _) in objs.items() if re.search(rb"/Type\s*/Page\b", body)]
    problems = []
    if len(pages) != expected_pages:
        problems.append(f"{len(pages)} pages, {expected_pages} expected")
    for index, n in enumerate(sorted(pages), 1):
        body = objs[n][0]
        box = re.search(rb"/MediaBox\s*\[\s*(%s)\s+(%s)\s+(%s)\s+(%s)" % ((NUMBER.encode(),) * 4), body)
        height = float(box.group(4)) if box else 842.0
        content = b"".join(objs[c][1] or b"" for c in references(body, b"Contents"))
        forms = {
            k: int(v)
            for k, v in re.findall(rb"/([^\s/\[\]()<>]+)\s+(\d+)\s+0\s+R", body)
            if re.search(rb"/Subtype\s*/Form", objs.get(int(v), (b"",))[0])
        }
        boxes = white_boxes(content, height, forms, objs)
        if "-v" in sys.argv:
            print(f"page {index}: {len(boxes)} white boxes; first {sorted(boxes, key=lambda b: (b[1], b[0]))[:5]}")
        filled = columns[index - 1] if index <= len(columns) else 0
        places = [(f"column at {c:g} mm", (c, ROW_TOP), i < filled) for i, c in enumerate(COLUMNS)]
        for name, (x, y), wanted in places + [("counter", COUNTER, True)]:
            near = [b for b in boxes if abs(b[0] - x) <= TOLERANCE and abs(b[1] - y) <= TOLERANCE]
            if near and not wanted:
                problems.append(f"page {index}: a box in the empty {name}")
            if not near and wanted:
                closest = min(boxes, key=lambda b: abs(b[0] - x) + abs(b[1] - y), default=None)
                where = f"closest at {closest[0]:.2f} x {closest[1]:.2f} mm" if closest else "no white boxes"
                problems.append(f"page {index}: no box for the {name} at {x:g} x {y:g} mm ({where})")
        above = [b for b in boxes if b[1] < ROW_TOP - TOLERANCE]
        if above:
            problems.append(f"page {index}: {len(above)} boxes above the first row")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
