#!/usr/bin/env python3
"""Writes request/ColorTable.cpp, the built-in colour-name table, from the X colour database.

Usage: scripts/make-color-table.py [RGB_TXT [OUTPUT]]
Defaults: tests/request/data/rgb.txt (the project's copy of the database) and
request/ColorTable.cpp, both relative to the repository root.

The names and their order are fixed here; the values always come from the database, so no
colour value is ever typed by hand. The order matters: when several names share a value,
ColorName() gives the first, so a group of related colours comes before the next and each group
is sorted by bytes (capitalised names first, gray1, gray10, gray100, gray11, ...).
"""

import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_DATABASE = os.path.join(ROOT, "tests", "request", "data", "rgb.txt")
DEFAULT_OUTPUT = os.path.join(ROOT, "request", "ColorTable.cpp")
GENERATOR = "scripts/make-color-table.py"

# Rows before the end row; must match kColorTableRows in request/Colors.h.
TABLE_ROWS = 651
# Names of the database that the table leaves out on purpose.
EXCLUDED = {"DarkBlue", "DarkCyan", "DarkGray", "DarkGrey", "DarkMagenta", "DarkRed",
            "LightGreen"}
# The one name that stands twice (the last two rows).
REPEATED = "yellow4"
# Longest name the table may hold (the value limit of URLs and style fields).
MAX_NAME = 20


def words(text):
    return text.split()


def numbered(stem):
    """stem0 .. stem100 in byte order."""
    return sorted(stem + str(i) for i in range(101))


GROUPS = [
    ("Blues", 99, words("""
        AliceBlue BlueViolet CadetBlue CadetBlue1 CadetBlue2 CadetBlue3 CadetBlue4
        CornflowerBlue DarkSlateBlue DarkTurquoise DeepSkyBlue DeepSkyBlue1 DeepSkyBlue2
        DeepSkyBlue3 DeepSkyBlue4 DodgerBlue DodgerBlue1 DodgerBlue2 DodgerBlue3 DodgerBlue4
        LightBlue LightBlue1 LightBlue2 LightBlue3 LightBlue4 LightCyan LightCyan1 LightCyan2
        LightCyan3 LightCyan4 LightSkyBlue LightSkyBlue1 LightSkyBlue2 LightSkyBlue3
        LightSkyBlue4 LightSlateBlue LightSteelBlue LightSteelBlue1 LightSteelBlue2
        LightSteelBlue3 LightSteelBlue4 MediumAquamarine MediumBlue MediumSlateBlue
        MediumTurquoise MidnightBlue NavyBlue PaleTurquoise PaleTurquoise1 PaleTurquoise2
        PaleTurquoise3 PaleTurquoise4 PowderBlue RoyalBlue RoyalBlue1 RoyalBlue2 RoyalBlue3
        RoyalBlue4 SkyBlue SkyBlue1 SkyBlue2 SkyBlue3 SkyBlue4 SlateBlue SlateBlue1 SlateBlue2
        SlateBlue3 SlateBlue4 SteelBlue SteelBlue1 SteelBlue2 SteelBlue3 SteelBlue4 aquamarine
        aquamarine1 aquamarine2 aquamarine3 aquamarine4 azure azure1 azure2 azure3 azure4 blue
        blue1 blue2 blue3 blue4 cyan cyan1 cyan2 cyan3 cyan4 navy turquoise turquoise1
        turquoise2 turquoise3 turquoise4
    """)),
    ("Browns", 29, words("""
        RosyBrown RosyBrown1 RosyBrown2 RosyBrown3 RosyBrown4 SaddleBrown SandyBrown beige brown
        brown1 brown2 brown3 brown4 burlywood burlywood1 burlywood2 burlywood3 burlywood4
        chocolate chocolate1 chocolate2 chocolate3 chocolate4 peru tan tan1 tan2 tan3 tan4
    """)),
    ("Greys", 223, words("""
        DarkSlateGray DarkSlateGray1 DarkSlateGray2 DarkSlateGray3 DarkSlateGray4 DarkSlateGrey
        DimGray DimGrey LightGray LightGrey LightSlateGray LightSlateGrey SlateGray SlateGray1
        SlateGray2 SlateGray3 SlateGray4 SlateGrey black gray
    """) + numbered("gray") + ["grey"] + numbered("grey")),
    ("Greens", 56, words("""
        DarkGreen DarkKhaki DarkOliveGreen DarkOliveGreen1 DarkOliveGreen2 DarkOliveGreen3
        DarkOliveGreen4 DarkSeaGreen DarkSeaGreen1 DarkSeaGreen2 DarkSeaGreen3 DarkSeaGreen4
        ForestGreen GreenYellow LawnGreen LightSeaGreen LimeGreen MediumSeaGreen
        MediumSpringGreen MintCream OliveDrab OliveDrab1 OliveDrab2 OliveDrab3 OliveDrab4
        PaleGreen PaleGreen1 PaleGreen2 PaleGreen3 PaleGreen4 SeaGreen SeaGreen1 SeaGreen2
        SeaGreen3 SeaGreen4 SpringGreen SpringGreen1 SpringGreen2 SpringGreen3 SpringGreen4
        YellowGreen chartreuse chartreuse1 chartreuse2 chartreuse3 chartreuse4 green green1
        green2 green3 green4 khaki khaki1 khaki2 khaki3 khaki4
    """)),
    ("Oranges", 47, words("""
        DarkOrange DarkOrange1 DarkOrange2 DarkOrange3 DarkOrange4 DarkSalmon LightCoral
        LightSalmon LightSalmon1 LightSalmon2 LightSalmon3 LightSalmon4 PeachPuff PeachPuff1
        PeachPuff2 PeachPuff3 PeachPuff4 bisque bisque1 bisque2 bisque3 bisque4 coral coral1
        coral2 coral3 coral4 honeydew honeydew1 honeydew2 honeydew3 honeydew4 orange orange1
        orange2 orange3 orange4 salmon salmon1 salmon2 salmon3 salmon4 sienna sienna1 sienna2
        sienna3 sienna4
    """)),
    ("Reds", 61, words("""
        DeepPink DeepPink1 DeepPink2 DeepPink3 DeepPink4 HotPink HotPink1 HotPink2 HotPink3
        HotPink4 IndianRed IndianRed1 IndianRed2 IndianRed3 IndianRed4 LightPink LightPink1
        LightPink2 LightPink3 LightPink4 MediumVioletRed MistyRose MistyRose1 MistyRose2
        MistyRose3 MistyRose4 OrangeRed OrangeRed1 OrangeRed2 OrangeRed3 OrangeRed4
        PaleVioletRed PaleVioletRed1 PaleVioletRed2 PaleVioletRed3 PaleVioletRed4 VioletRed
        VioletRed1 VioletRed2 VioletRed3 VioletRed4 firebrick firebrick1 firebrick2 firebrick3
        firebrick4 pink pink1 pink2 pink3 pink4 red red1 red2 red3 red4 tomato tomato1 tomato2
        tomato3 tomato4
    """)),
    ("Violets", 53, words("""
        DarkOrchid DarkOrchid1 DarkOrchid2 DarkOrchid3 DarkOrchid4 DarkViolet LavenderBlush
        LavenderBlush1 LavenderBlush2 LavenderBlush3 LavenderBlush4 MediumOrchid MediumOrchid1
        MediumOrchid2 MediumOrchid3 MediumOrchid4 MediumPurple MediumPurple1 MediumPurple2
        MediumPurple3 MediumPurple4 lavender magenta magenta1 magenta2 magenta3 magenta4 maroon
        maroon1 maroon2 maroon3 maroon4 orchid orchid1 orchid2 orchid3 orchid4 plum plum1 plum2
        plum3 plum4 purple purple1 purple2 purple3 purple4 thistle thistle1 thistle2 thistle3
        thistle4 violet
    """)),
    ("Whites", 37, words("""
        AntiqueWhite AntiqueWhite1 AntiqueWhite2 AntiqueWhite3 AntiqueWhite4 FloralWhite
        GhostWhite NavajoWhite NavajoWhite1 NavajoWhite2 NavajoWhite3 NavajoWhite4 OldLace
        WhiteSmoke gainsboro ivory ivory1 ivory2 ivory3 ivory4 linen seashell seashell1
        seashell2 seashell3 seashell4 snow snow1 snow2 snow3 snow4 wheat wheat1 wheat2 wheat3
        wheat4 white
    """)),
    ("Yellows", 46, words("""
        BlanchedAlmond DarkGoldenrod DarkGoldenrod1 DarkGoldenrod2 DarkGoldenrod3 DarkGoldenrod4
        LemonChiffon LemonChiffon1 LemonChiffon2 LemonChiffon3 LemonChiffon4 LightGoldenrod
        LightGoldenrod1 LightGoldenrod2 LightGoldenrod3 LightGoldenrod4 LightGoldenrodYellow
        LightYellow LightYellow1 LightYellow2 LightYellow3 LightYellow4 PaleGoldenrod PapayaWhip
        cornsilk cornsilk1 cornsilk2 cornsilk3 cornsilk4 gold gold1 gold2 gold3 gold4 goldenrod
        goldenrod1 goldenrod2 goldenrod3 goldenrod4 moccasin yellow yellow1 yellow2 yellow3
        yellow4 yellow4
    """)),
]


def fail(message):
    sys.exit("make-color-table: " + message)


def read_database(path):
    """Maps each name of the database, exactly as written, to its (red, green, blue)."""
    colors = {}
    with open(path, encoding="ascii") as f:
        for number, line in enumerate(f, 1):
            if not line.strip() or line.startswith("!"):
                continue
            fields = line.split(None, 3)
            if len(fields) != 4:
                fail("%s:%d: expected red green blue name" % (path, number))
            try:
                value = tuple(int(x) for x in fields[:3])
            except ValueError:
                fail("%s:%d: bad number" % (path, number))
            if any(c < 0 or c > 255 for c in value):
                fail("%s:%d: component out of range" % (path, number))
            name = fields[3].strip()
            if colors.get(name, value) != value:
                fail("%s:%d: %s listed twice with different values" % (path, number, name))
            colors[name] = value
    return colors


def check_names():
    """Stops on any slip in the name list before a table is written."""
    for group, count, names in GROUPS:
        if len(names) != count:
            fail("%s has %d names, expected %d" % (group, len(names), count))
        if names != sorted(names, key=lambda n: n.encode("ascii")):
            fail("%s is not in byte order" % group)
    names = [n for _, _, group in GROUPS for n in group]
    if len(names) != TABLE_ROWS:
        fail("%d names, expected %d" % (len(names), TABLE_ROWS))
    if names[-2:] != [REPEATED, REPEATED]:
        fail("the table must end with %s twice" % REPEATED)
    seen = set()
    for name in names[:-1]:
        if name in seen:
            fail("%s stands twice" % name)
        seen.add(name)
        if name in EXCLUDED or " " in name or len(name) > MAX_NAME:
            fail("%s may not be in the table" % name)
    return names


def render(database):
    out = [
        "// The built-in colour-name table. Generated by %s from the X colour" % GENERATOR,
        "// database rgb.txt; do not edit by hand, change the script and run it again.",
        "// Nine groups of related colours, each sorted by bytes; ColorName() gives the first row",
        "// that has a colour, so the order decides which of several equal names is shown.",
        '#include "request/Colors.h"',
        "",
        "const ColorNameEntry kColorTable[] = {",
    ]
    for group, count, names in GROUPS:
        out.append("    // %s (%d rows)" % (group, count))
        for name in names:
            if name not in database:
                fail("%s is not in the database" % name)
            red, green, blue = database[name]
            out.append('    {"%s", %d, %d, %d},' % (name, red, green, blue))
    out.append('    {"", 0, 0, 0},  // end row')
    out.append("};")
    out.append("")
    out.append("static_assert(sizeof(kColorTable) / sizeof(kColorTable[0]) == kColorTableRows + 1,")
    out.append('              "the table and kColorTableRows disagree");')
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) > 3:
        sys.exit(__doc__)
    database_path = argv[1] if len(argv) > 1 else DEFAULT_DATABASE
    output_path = argv[2] if len(argv) > 2 else DEFAULT_OUTPUT
    names = check_names()
    database = read_database(database_path)
    text = render(database)
    with open(output_path, "w", encoding="ascii", newline="\n") as f:
        f.write(text)
    print("wrote %s: %d rows" % (output_path, len(names)))


if __name__ == "__main__":
    main(sys.argv)
