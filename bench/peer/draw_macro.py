# Runs inside soffice (a Python macro): the same constructions as the add-on's
# builders, made through the office's own API in its own process, timed there.
# Like the add-on, every item is a copy of the picked shape: the API has no copy call
# on a shape, so a copy is a new shape of the source's own service given every
# property of the source that can be set and differs from a new shape's (read from the
# source once per construction, which is timed: it does not change meanwhile), then
# placed (and turned) as the add-on places its copies.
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
READONLY = 16       # com.sun.star.beans.PropertyAttribute.READONLY
# A copy gets its own name and goes on top, as the add-on's copies do.
NOT_COPIED = {"Name", "ZOrder", "NavigationOrder"}


def _new_drawing():
    desktop = XSCRIPTCONTEXT.getDesktop()
    hidden = PropertyValue()
    hidden.Name = "Hidden"
    hidden.Value = True
    doc = desktop.loadComponentFromURL("private:factory/sdraw", "_blank", 0, (hidden,))
    return doc, doc.getDrawPages().getByIndex(0)


def _source(doc, page, cx, cy):
    """The picked shape: a plain rectangle, set up outside the timed part."""
    shape = doc.createInstance("com.sun.star.drawing.RectangleShape")
    shape.setSize(Size(SIDE, SIDE))
    shape.setPosition(Point(int(round(cx - SIDE / 2)), int(round(cy - SIDE / 2))))
    page.add(shape)
    return shape


def _copyable(doc, page, source):
    """What a copy of the source is given: its service, and the names and values of
    the properties that can be set and where it differs from a new shape of that
    service (a new shape has the rest already). Found once per construction on a
    trial shape given the source's values in turn, so a property that an earlier one
    sets as well (Transformation after FrameRect) is not set twice; a copy takes them
    in the same order. Also the number of properties that can be set at all."""
    service = source.getShapeType()
    names = [p.Name for p in source.getPropertySetInfo().getProperties()
             if not (p.Attributes & READONLY) and p.Name not in NOT_COPIED]
    trial = doc.createInstance(service)
    page.add(trial)
    settable = []
    differing = []
    for name in names:
        value = source.getPropertyValue(name)
        try:
            fresh = trial.getPropertyValue(name)
            trial.setPropertyValue(name, value)
        except Exception:
            continue
        settable.append(name)
        if fresh != value:
            differing.append(name)
    page.remove(trial)
    differing = tuple(differing)
    return service, differing, source.getPropertyValues(differing), len(settable)


def _copy(doc, page, source, cx, cy, angle=None):
    service, names, values = source[:3]
    shape = doc.createInstance(service)
    page.add(shape)
    shape.setPropertyValues(names, values)
    size = shape.getSize()
    shape.setPosition(Point(int(round(cx - size.Width / 2)), int(round(cy - size.Height / 2))))
    if angle is not None:
        shape.RotateAngle = int(round(angle * 100)) % 36000
    return shape


def _grid(rows, columns):
    doc, page = _new_drawing()
    picked = _source(doc, page, SIDE / 2, SIDE / 2)
    start = time.perf_counter()                    # reading the picked shape is part of it, as for the add-on
    source = _copyable(doc, page, picked)
    for r in range(rows):
        for c in range(columns):
            if r == 0 and c == 0:
                continue
            _copy(doc, page, source, SIDE / 2 + c * PITCH, SIDE / 2 + r * PITCH)
    elapsed = time.perf_counter() - start
    count = page.getCount()
    doc.close(True)
    return elapsed, count, source[1], source[3]


def _circle(items):
    doc, page = _new_drawing()
    cx, cy, radius = 15000, 10000, 5000
    _source(doc, page, cx, cy)                     # the centre
    picked = _source(doc, page, cx + radius, cy)   # the picked shape, item 1
    start = time.perf_counter()
    source = _copyable(doc, page, picked)
    for i in range(1, items):
        a = 360.0 * i / items
        x = cx + radius * math.cos(math.radians(a))
        y = cy - radius * math.sin(math.radians(a))
        _copy(doc, page, source, x, y, a)
    elapsed = time.perf_counter() - start
    count = page.getCount()
    doc.close(True)
    return elapsed, count


def run_bench(*args):
    out = os.environ.get("CHZ_PEER_OUT", "/tmp/chz_peer.out")
    lines = []
    try:
        s, n, copied, settable = _grid(100, 100)
        lines += ["peer_grid_s %.6f" % s, "peer_grid_shapes %d" % n,
                  "peer_copied_properties %d" % len(copied), "peer_copied_names %s" % ",".join(copied),
                  "peer_settable_properties %d" % settable]
        s, n = _circle(10000)
        lines += ["peer_circle_s %.6f" % s, "peer_circle_shapes %d" % n]
    except Exception as e:      # reported, so the runner does not wait for figures that never come
        lines.append("peer_error %s" % str(e).replace("\n", " "))
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")
    XSCRIPTCONTEXT.getDesktop().terminate()


g_exportedScripts = (run_bench,)
