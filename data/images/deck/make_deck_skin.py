#!/usr/bin/env python3
"""Writes the SVG sources of the deck's timeline skin images into this folder.

Run it after changing a drawing below; the build draws the PNGs from the SVGs (see images.txt). Tinted images are
drawn grey with alpha: grey 128 shows the deck colour fully, darker greys darken it, lighter ones lighten it.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

GROUND = "#121417"
PANEL = "#1b1e23"
RAISED = "#252a31"
LINE = "#323842"
TEXT = "#e6e8eb"
DIM = "#9aa3ad"
PLAY = "#3ddc84"
CUE = "#ffb300"
SYNC = "#3fa9f5"
ALERT = "#ff4d4d"
FONT = "Liberation Sans, DejaVu Sans, sans-serif"

IMAGES = {}


def grey(level):
    return "#%02x%02x%02x" % (level, level, level)


def image(name, width, height, body):
    IMAGES[name] = (width, height, body)


def svg(width, height, body):
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'viewBox="0 0 {width} {height}">\n{body}</svg>\n'
    )


def rect(x, y, w, h, fill, opacity=1.0, rx=0):
    return (f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{rx}" fill="{fill}" '
            f'fill-opacity="{opacity}"/>\n')


def path(d, fill="none", stroke="none", width=1.0, opacity=1.0, cap="round", join="round"):
    return (f'<path d="{d}" fill="{fill}" stroke="{stroke}" stroke-width="{width}" stroke-linecap="{cap}" '
            f'stroke-linejoin="{join}" opacity="{opacity}"/>\n')


def text(x, y, size, content, fill, weight="bold", anchor="middle"):
    return (f'<text x="{x}" y="{y}" font-family="{FONT}" font-size="{size}" font-weight="{weight}" '
            f'fill="{fill}" text-anchor="{anchor}">{content}</text>\n')


# ---- backgrounds -----------------------------------------------------------------------------------------------------
# The row background: one column of it is stretched over the cleared columns of a row.
image("background_track", 16, 64, rect(0, 0, 16, 64, GROUND) + rect(0, 63, 16, 1, LINE))
# The clip's body in the edit view, tinted: a deep shade of the deck colour.
image("background_clip", 16, 64, rect(0, 0, 16, 64, grey(34)) + rect(0, 0, 16, 21, grey(46)))


# ---- clip frames (256 x 256 nine-slices; centre (2, 21, 253, 253) or, for the follow view, (4, 3, 251, 252)) -----------
def clip_frame(edge, header, header_alpha, inner_line):
    body = rect(0, 0, 256, 21, grey(header), header_alpha)
    body += rect(0, 20, 256, 1, grey(inner_line), 0.9)
    body += rect(0, 0, 256, 1, grey(edge))
    body += rect(0, 0, 2, 256, grey(edge))
    body += rect(254, 0, 2, 256, grey(edge))
    body += rect(0, 254, 256, 2, grey(edge))
    return body


image("borders_clip", 256, 256, clip_frame(edge=150, header=70, header_alpha=0.92, inner_line=110))
image("borders_clip_selected", 256, 256, clip_frame(edge=235, header=112, header_alpha=0.95, inner_line=200))
image("borders_clip_hover", 256, 256, clip_frame(edge=190, header=88, header_alpha=0.94, inner_line=150))
# The follow view: a calm dark seam between clips, nothing over the waveform.
image("borders_clip_playmode", 256, 256,
      rect(0, 0, 256, 256, "none") + rect(0, 0, 1, 256, "#000000", 0.9) + rect(1, 0, 1, 256, LINE, 0.9)
      + rect(255, 0, 1, 256, "#000000", 0.9) + rect(254, 0, 1, 256, LINE, 0.9)
      + rect(0, 0, 256, 1, "#000000", 0.6) + rect(0, 255, 256, 1, "#000000", 0.6))

# ---- grid markers ------------------------------------------------------------------------------------------------------
image("measure_background", 16, 16, rect(0, 0, 16, 16, grey(150), 0.22))


def handle(line_x, tab_x, tab_w, colour, tab_opacity):
    body = rect(line_x, 0, 2, 97, colour)
    body += rect(tab_x, 35, tab_w, 26, colour, tab_opacity, rx=2)
    for y in (42, 47, 52):
        body += rect(tab_x + 2, y, tab_w - 4, 1, "#000000", 0.45)
    return body


# The start handle's line is at B (column 8 active, 1 inactive), the end handle's at C (column 1 active, 8 inactive).
image("gridedit_beatmeasure_left_active", 10, 97, handle(7, 0, 8, SYNC, 1.0))
image("gridedit_beatmeasure_left_inactive", 10, 97, handle(1, 2, 8, DIM, 0.55))
image("gridedit_beatmeasure_right_active", 10, 97, handle(1, 2, 8, SYNC, 1.0))
image("gridedit_beatmeasure_right_inactive", 10, 97, handle(7, 0, 8, DIM, 0.55))


def small_button(label):
    return (rect(0.5, 0.5, 19, 13, RAISED, 1.0, rx=3) + path("M3.5 0.5 H16.5", stroke=LINE)
            + f'<rect x="0.5" y="0.5" width="19" height="13" rx="3" fill="none" stroke="{LINE}"/>\n'
            + text(10, 11, 10, label, TEXT))


image("button_div2", 20, 14, small_button("\u00f72"))
image("button_mul2", 20, 14, small_button("\u00d72"))
image("background_gtextbox", 20, 20,
      rect(0.5, 0.5, 19, 19, "#0c0e10", 0.92, rx=3)
      + f'<rect x="0.5" y="0.5" width="19" height="19" rx="3" fill="none" stroke="{SYNC}" stroke-opacity="0.8"/>\n')

# ---- beat grid -----------------------------------------------------------------------------------------------------------
image("placeholder_timeposition", 1, 64, rect(0, 0, 1, 64, "#ffffff", 0.16))
image("placeholder_timeposition4", 1, 64, rect(0, 0, 1, 64, "#ffffff", 0.38))
image("placeholder_gridarrow", 9, 6, path("M0 6 L4.5 0.5 L9 6 Z", fill=DIM))

# ---- play position, pointer, loop, shades ------------------------------------------------------------------------------------
# A white head 2 px wide at columns 4-5 (the play column and the one left of it), with a cap at both ends.
image("placeholder_waveformposition", 10, 32,
      rect(3, 0, 4, 32, "#000000", 0.45) + rect(4, 0, 2, 32, "#ffffff")
      + path("M0 0 H10 L5 3 Z", fill="#ffffff") + path("M0 32 H10 L5 29 Z", fill="#ffffff"))
image("cursor_line", 3, 32, rect(0, 0, 3, 32, "#ffffff", 0.18) + rect(1, 0, 1, 32, "#ffffff", 0.85))
image("background_timeline-loop", 256, 256,
      rect(0, 0, 256, 256, PLAY, 0.16) + rect(0, 0, 256, 4, PLAY, 0.55)
      + rect(0, 252, 256, 4, PLAY, 0.55) + rect(0, 0, 2, 256, PLAY, 0.95) + rect(254, 0, 2, 256, PLAY, 0.95))
image("waveform_shade_left", 24, 16,
      '<defs><linearGradient id="g" x1="0" x2="1" y1="0" y2="0"><stop offset="0" stop-color="#000" stop-opacity="0.7"/>'
      '<stop offset="1" stop-color="#000" stop-opacity="0"/></linearGradient></defs>\n'
      + rect(0, 0, 24, 16, "url(#g)"))
image("waveform_shade_right", 24, 16,
      '<defs><linearGradient id="g" x1="0" x2="1" y1="0" y2="0"><stop offset="0" stop-color="#000" stop-opacity="0"/>'
      '<stop offset="1" stop-color="#000" stop-opacity="0.7"/></linearGradient></defs>\n'
      + rect(0, 0, 24, 16, "url(#g)"))


# ---- cue markers (head: columns 1-13, rows 0-12; stem: columns 1-3 from row 13) ------------------------------------------------
def cue_marker(colour):
    body = path("M1 0 H14 V9 L10 13 H1 Z", fill=colour, join="miter")
    body += rect(1, 13, 3, 51, "#000000", 0.35) + rect(2, 13, 1, 51, colour)
    return body


image("cuemarker_timeline", 14, 64, cue_marker(CUE))
image("cuemarker_clip", 14, 64, cue_marker("#ffd166"))

# ---- clip buttons ------------------------------------------------------------------------------------------------------
def icon_button(w, h, glyph):
    return rect(0.5, 0.5, w - 1, h - 1, RAISED, 0.9, rx=3) + glyph


image("button_clip_loop_left", 16, 14, icon_button(16, 14,
      path("M12 4 H6 A3 3 0 0 0 6 10 H11", stroke=TEXT, width=1.5) + path("M4.5 2 L2 4 L4.5 6", stroke=TEXT, width=1.5)
      + path("M2 4 H6", stroke=TEXT, width=1.5)))
image("button_clip_loop_right", 16, 14, icon_button(16, 14,
      path("M4 4 H10 A3 3 0 0 1 10 10 H5", stroke=TEXT, width=1.5) + path("M11.5 2 L14 4 L11.5 6", stroke=TEXT, width=1.5)
      + path("M10 4 H14", stroke=TEXT, width=1.5)))
image("button_clip_stretch_left", 16, 14, icon_button(16, 14,
      path("M3 7 H13 M6 4 L3 7 L6 10", stroke=DIM, width=1.5) + path("M13 3 V11", stroke=DIM, width=1.5)))
image("button_clip_stretch_right", 16, 14, icon_button(16, 14,
      path("M3 7 H13 M10 4 L13 7 L10 10", stroke=DIM, width=1.5) + path("M3 3 V11", stroke=DIM, width=1.5)))


# ---- the two clip toolbars: 24 x 19 buttons, up (raised) and down (lit) --------------------------------------------------
def toolbar_button(glyph, down):
    if down:
        return rect(0.5, 0.5, 23, 18, SYNC, 1.0, rx=3) + glyph("#0c0e10")
    return (rect(0.5, 0.5, 23, 18, RAISED, 1.0, rx=3)
            + f'<rect x="0.5" y="0.5" width="23" height="18" rx="3" fill="none" stroke="{LINE}"/>\n' + glyph(TEXT))


GLYPHS = {
    # A ruler: a marker span with ticks.
    "measure": lambda c: path("M5 13 H19 M5 9 V13 M9 11 V13 M12 9 V13 M15 11 V13 M19 9 V13", stroke=c, width=1.4)
    + path("M8 4 L12 7 L16 4", stroke=c, width=1.4),
    # A marker with a cross.
    "clearmarker": lambda c: path("M7 4 V15", stroke=c, width=1.6) + path("M7 4 H11 L9 7 H7", fill=c, stroke=c, width=1)
    + path("M13 8 L18 13 M18 8 L13 13", stroke=c, width=1.6),
    # Grid lines with a cross.
    "cleargrid": lambda c: path("M5 4 V15 M9 4 V15 M13 4 V15", stroke=c, width=1.3, opacity=0.8)
    + path("M14 8 L19 13 M19 8 L14 13", stroke=c, width=1.6),
    # Beats found in a wave.
    "detect": lambda c: path("M3 10 L6 10 L8 5 L10 14 L12 7 L14 12 L16 10 L21 10", stroke=c, width=1.4)
    + path("M8 3 V4 M12 3 V4 M16 3 V4", stroke=c, width=1.8),
    # Done: a tick.
    "exitgridedit": lambda c: path("M7 10 L10.5 13.5 L17 6", stroke=c, width=2),
    # Add an effect: "FX" and a plus.
    "manage": lambda c: text(8.5, 13.5, 8.5, "FX", c) + path("M18.5 6.5 V11.5 M16 9 H21", stroke=c, width=1.5),
    # Show the lanes: stacked curves.
    "view": lambda c: path("M4 7 C8 3 12 11 20 6 M4 13 C9 10 13 16 20 12", stroke=c, width=1.4),
    "exitfxedit": lambda c: path("M7 10 L10.5 13.5 L17 6", stroke=c, width=2),
}
for name, glyph in GLYPHS.items():
    image(f"placeholder_{name}_button_up", 24, 19, toolbar_button(glyph, False))
    image(f"placeholder_{name}_button_down", 24, 19, toolbar_button(glyph, True))

# ---- drop indicators -----------------------------------------------------------------------------------------------------
SWAP = (path("M-22 -8 H18 M10 -16 L18 -8 L10 0", stroke=CUE, width=4)
        + path("M22 8 H-18 M-10 0 L-18 8 L-10 16", stroke=CUE, width=4))
image("replace_clip", 128, 64,
      rect(1, 1, 126, 62, "#000000", 0.55, rx=6)
      + f'<rect x="1" y="1" width="126" height="62" rx="6" fill="none" stroke="{CUE}" stroke-width="2"/>\n'
      + f'<g transform="translate(64 32)">{SWAP}</g>\n')
image("replace_all", 256, 128,
      f'<rect x="3" y="3" width="250" height="122" rx="8" fill="none" stroke="{CUE}" stroke-width="4" '
      'stroke-dasharray="12 8"/>\n'
      + f'<g transform="translate(128 64) scale(1.4)">{SWAP}</g>\n')

# ---- overview strip ------------------------------------------------------------------------------------------------------
image("background_viewport", 16, 16,
      rect(0, 0, 16, 16, "#ffffff", 0.12) + f'<rect x="0.5" y="0.5" width="15" height="15" fill="none" '
      f'stroke="{TEXT}" stroke-opacity="0.85"/>\n')
image("placeholder_addtotimeline", 132, 22,
      rect(0.5, 0.5, 131, 21, "#000000", 0.7, rx=6)
      + f'<rect x="0.5" y="0.5" width="131" height="21" rx="6" fill="none" stroke="{PLAY}"/>\n'
      + path("M12 6 V16 M7 11 H17", stroke=PLAY, width=2) + text(74, 15, 11, "Add to timeline", TEXT))


# ---- pointer cursors (hot spot at the top-left corner) ----------------------------------------------------------------
def cursor(badge):
    arrow = path("M1 1 L1 15 L5 11.5 L7.8 17.5 L10.2 16.4 L7.5 10.6 L12.5 10.4 Z", fill="#ffffff", stroke="#000000",
                 width=1.1)
    return arrow + '<circle cx="17.5" cy="17.5" r="5.5" fill="#0c0e10" stroke="#ffffff" stroke-width="1"/>\n' + badge


image("cursor_addpoint", 24, 24, cursor(path("M17.5 14.5 V20.5 M14.5 17.5 H20.5", stroke=PLAY, width=1.8)))
image("cursor_deletepoint", 24, 24, cursor(path("M14.5 17.5 H20.5", stroke=ALERT, width=1.8)))
image("cursor_handletool", 24, 24, cursor(path("M13.8 17.5 H21.2 M15.6 15.7 L13.8 17.5 L15.6 19.3 M19.4 15.7 "
                                               "L21.2 17.5 L19.4 19.3", stroke=SYNC, width=1.4)))


def main():
    lines = []
    for name, (width, height, body) in sorted(IMAGES.items()):
        with open(os.path.join(HERE, name + ".svg"), "w", encoding="utf-8") as out:
            out.write(svg(width, height, body))
        lines.append(f"materials/textures/skin/{name}.png".ljust(64) + " " + f"images/deck/{name}.svg".ljust(41) + " "
                     + f"{width}x{height}")
    # The lines of images.txt for these images.
    print("\n".join(lines))


if __name__ == "__main__":
    main()
