#!/usr/bin/env python3
"""Writes the sample logs JAN.LOG, FEB.LOG and MAR.LOG into this folder.

The logs are hand-shaped captures of bulletin board sessions. JAN.LOG and
FEB.LOG hold two downloads of one file, A.LZH (70 ish lines, not split into
parts): JAN.LOG lines 1 to 40, FEB.LOG lines 35 to 70, so lines 35 to 40 are
repeated. MAR.LOG holds B.LZH, posted in two parts of 40 and 30 lines.
The output is the same on every run; rerun after changing this script.
"""

import pathlib

HERE = pathlib.Path(__file__).resolve().parent
SEPARATOR_EVERY = 16
DATA_WIDTH = 79


def data_line(seed, number):
    """One 79-byte data line: printable, no blanks, reproducible."""
    state = (seed * 1000003 + number * 7919) & 0xFFFFFFFF
    out = []
    while len(out) < DATA_WIDTH:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        c = 0x21 + (state >> 8) % (0x7F - 0x21)
        # The first byte must be 0x21..0x7C and must not look like the start
        # of a header, banner or separator line.
        if not out and (c > 0x7C or chr(c) in "<=-"):
            continue
        out.append(chr(c))
    return "".join(out)


def ish_lines(name, total, first_line, part=None):
    """The ish lines of one file, or of one part (part = (i, m)).

    Lines count from 1 to total, first_line (a header or banner) being
    line 1; every 16th line and the last are separators numbered so.
    """
    label = f" part {part[0]}/{part[1]}" if part else ""
    seed = sum(map(ord, name)) * 31 + (part[0] if part else 0)
    lines = []
    for n in range(1, total + 1):
        if n % SEPARATOR_EVERY == 0 or n == total:
            lines.append(f"--- {name}{label} ({n}/{total}) ---")
        elif n == 1:
            lines.append(first_line)
        else:
            lines.append(data_line(seed, n))
    return lines


def write_log(name, lines, line_end, trailer=b""):
    data = "".join(line + line_end for line in lines).encode("ascii")
    (HERE / name).write_bytes(data + trailer)


def check_menus(lines):
    """Menu text must never pass for a data line."""
    for line in lines:
        assert not (len(line) in (78, 79) and " " not in line
                    and "\t" not in line), line
    return lines


A_TOTAL = 70
a_lines = ish_lines("A.LZH", A_TOTAL,
                    "<<< A.LZH ( ASCII art viewer v2.1 ) [ 3364 bytes ]")

B1_TOTAL, B2_TOTAL = 40, 30
b1_lines = ish_lines("B.LZH", B1_TOTAL,
                     "<<< B.LZH part 1/2 ( terminal macros ) [ 3502 bytes ]",
                     (1, 2))
b2_lines = ish_lines("B.LZH", B2_TOTAL,
                     f"=== <part 2/2> [ {B2_TOTAL} lines] ===", (2, 2))


def jan():
    before = check_menus([
        "ATDT 0451234567",
        "CONNECT 2400",
        "",
        "  *** MOONLIGHT NET  -  node 2  ***",
        "",
        "Your ID: GUEST07",
        "Password: ********",
        "",
        "Welcome back, GUEST07.  Last call: 90/12/28 22:41",
        "You have 0 new mails.",
        "",
        "[ MAIN MENU ]  B)oards  F)iles  M)ail  C)hat  G)oodbye",
        "Command > F",
        "",
        "[ FILE BOARD: TOOLS ]",
        "  No.  Name      Size   Date      Comment",
        "  12   A.LZH     3364   90/12/30  ASCII art viewer v2.1",
        "  13   TERM.DOC  1024   90/12/30  notes for new members",
        "",
        "Read which number (RETURN to quit) > 12",
        "",
    ])
    # The board paused for a page after line 24; the line dropped after
    # line 40.
    body = a_lines[:24] + ["-- More -- (RETURN/Q)", ""] + a_lines[24:40]
    after = check_menus([
        "~{",
        "NO CARRIER",
    ])
    write_log("JAN.LOG", before + body + after, "\r\n", trailer=b"\x1a")


def feb():
    before = check_menus([
        "ATDT 0451234567",
        "CONNECT 2400",
        "",
        "  *** MOONLIGHT NET  -  node 1  ***",
        "",
        "Your ID: GUEST07",
        "Password: ********",
        "",
        "Welcome back, GUEST07.  Last call: 91/01/12 23:05",
        "",
        "[ MAIN MENU ]  B)oards  F)iles  M)ail  C)hat  G)oodbye",
        "Command > F",
        "",
        "[ FILE BOARD: TOOLS ]",
        "Read which number (RETURN to quit) > 12",
        "Start at line (RETURN for 1) > 35",
        "",
    ])
    body = a_lines[34:48] + ["-- More -- (RETURN/Q)", ""] + a_lines[48:]
    after = check_menus([
        "",
        "Read which number (RETURN to quit) >",
        "",
        "[ MAIN MENU ]  B)oards  F)iles  M)ail  C)hat  G)oodbye",
        "Command > G",
        "Thank you for calling MOONLIGHT NET.  Time used: 00:07:12",
        "",
        "NO CARRIER",
    ])
    write_log("FEB.LOG", before + body + after, "\n")


def mar():
    before = check_menus([
        "ATDT 0451234567",
        "CONNECT 9600",
        "",
        "  *** MOONLIGHT NET  -  node 3  ***",
        "",
        "Your ID: GUEST07",
        "Password: ********",
        "",
        "[ MAIN MENU ]  B)oards  F)iles  M)ail  C)hat  G)oodbye",
        "Command > B",
        "",
        "[ BOARD 4: PROGRAMS ]  2 new messages",
        "Read new messages (Y/N) > Y",
        "",
        "#0311  91/02/27 21:14  from KAZE  subject: B.LZH (1/2)",
        "Macro set for the terminal program, part 1 of 2.",
        "",
    ])
    between = check_menus([
        "",
        "#0311 end.  N)ext  R)eply  Q)uit > N",
        "",
        "#0312  91/02/27 21:16  from KAZE  subject: B.LZH (2/2)",
        "Part 2 of 2. Join both parts before decoding.",
        "",
    ])
    after = check_menus([
        "",
        "#0312 end.  N)ext  R)eply  Q)uit > Q",
        "",
        "[ MAIN MENU ]  B)oards  F)iles  M)ail  C)hat  G)oodbye",
        "Command > G",
        "Thank you for calling MOONLIGHT NET.  Time used: 00:03:40",
        "",
        "NO CARRIER",
    ])
    write_log("MAR.LOG", before + b1_lines + between + b2_lines + after,
              "\r\n")


if __name__ == "__main__":
    jan()
    feb()
    mar()
