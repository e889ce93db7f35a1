# Runs inside soffice (a Python macro): the same constructions as the add-on's
# builders, made through the office's own API in its own process, timed there.
#   grid:   a 100 x 100 grid, 5 mm pitch: 9,999 copies of a 0.1 in square placed by centre
#   circle: 10,000 items around a centre, each copy turned to its polar angle
# Results go as "key value" lines to the file named by CHZ_PEER_OUT.
import math
import os
import time

import uno
from com.sun.star.awt import Point, Size
from com.sun.star.beans import PropertyValue

SIDE = 254          # 0.1 in, in 1/100 mm
PITCH = 500         # 5 mm


def _new_drawing():
    desktop = XSCRIPTCONTEXT.getDesktop()
    hidden = PropertyValue()
    hidden.Name = "Hidden"
    hidden.Value = True
    doc = desktop.loadComponentFromURL("private:factory/sdraw", "_blank", 0, (hidden,))
    return doc, doc.getDrawPages().getByIndex(0)


def _rect(doc, page, cx, cy, angle=None):
    shape = doc.createInstance("com.sun.star.drawing.RectangleShape")
    shape.setSize(Size(SIDE, SIDE))
    shape.setPosition(Point(int(round(cx - SIDE / 2)), int(round(cy - SIDE / 2))))
    page.add(shape)
    if angle is not None:
        shape.RotateAngle = int(round(angle * 100)) % 36000
    return shape


def _grid(rows, columns):
    doc, page = _new_drawing()
    _rect(doc, page, SIDE / 2, SIDE / 2)          # the source, not timed
    start = time.perf_counter()
    for r in range(rows):
        for c in range(columns):
            if r == 0 and c == 0:
                continue
            _rect(doc, page, SIDE / 2 + c * PITCH, SIDE / 2 + r * PITCH)
    elapsed = time.perf_counter() - start
    count = page.getCount()
    doc.close(True)
    return elapsed, count


def _circle(items):
    doc, page = _new_drawing()
    cx, cy, radius = 15000, 10000, 5000
    _rect(doc, page, cx, cy)                       # the centre
    _rect(doc, page, cx + radius, cy)              # the source, item 1
    start = time.perf_counter()
    for i in range(1, items):
        a = 360.0 * i / items
        x = cx + radius * math.cos(math.radians(a))
        y = cy - radius * math.sin(math.radians(a))
        _rect(doc, page, x, y, a)
    elapsed = time.perf_counter() - start
    count = page.getCount()
    doc.close(True)
    return elapsed, count


def run_bench(*args):
    out = os.environ.get("CHZ_PEER_OUT", "/tmp/chz_peer.out")
    lines = []
    try:
        s, n = _grid(100, 100)
        lines += ["peer_grid_s %.6f" % s, "peer_grid_shapes %d" % n]
        s, n = _circle(10000)
        lines += ["peer_circle_s %.6f" % s, "peer_circle_shapes %d" % n]
    except Exception as e:      # reported, so the runner does not wait for figures that never come
        lines.append("peer_error %s" % str(e).replace("\n", " "))
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")
    XSCRIPTCONTEXT.getDesktop().terminate()


g_exportedScripts = (run_bench,)
