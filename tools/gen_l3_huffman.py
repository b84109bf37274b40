#!/usr/bin/env python3
"""Writes mpg/l3_huffman_tables.cpp, the Layer III Huffman lookup tables, from the standard's code
tables (ISO/IEC 11172-3, Table 3-B.7) given as plain data (layer3-huffman.txt).

Usage: gen_l3_huffman.py HUFFMAN_TEXT OUTPUT_CPP

Node format, in 32-bit words read as little-endian values:
  word 0        header; its low byte is the node's index width k
  words 1..2^k  entries, indexed by the next k bits of the stream (not consumed by the look-up)
    leaf  byte 1 = x, byte 2 = y, byte 3 = bits of the k that the code uses here (1..k)
    link  byte 3 = 0; the word is the distance in words from this node's header to the child's
A code is entered in every entry whose index begins with its remaining bits; following a link
consumes all k bits. Root widths are fixed per table (at most 9 bits); a deeper node is as wide as
the longest code left in its subtree, at most 6 bits.

Tables of several levels (kinds 2 and 3) also get a wide form for the fast decoder, which reads
from a 64-bit window and replays the checks of the tree above arithmetically:
  root          2^W entries, W = the longest code or 10 bits if that is less, indexed by the next W
  leaf          bits 0..4 = code length plus one sign bit per non-zero value, 5..8 = x,
                9..12 = y, 13 = an escape follows (a value of 15 in a table with linbits),
                14..17, 18..21, 22..26 = the code bits taken before the second, third and fourth
                level of the tree above (0 when the code ends before it)
  link          bit 31 set, bits 0..4 = the child's width, 8..30 = its position in words; the
                child is indexed by the code's bits after the root's W and its leaves are as above

Count1 table A becomes a 64-entry direct look-up on 6 bits {code length, value bits}; table B is
the four value bits inverted and has no table.
"""

import sys

ROOT_WIDTH = {1: 3, 2: 6, 3: 6, 7: 6, 9: 6, 13: 6, 6: 7, 12: 7,
              5: 8, 8: 8, 10: 8, 11: 8, 15: 8, 16: 8, 24: 9}
SUB_WIDTH_MAX = 6
LINBITS = {16: 1, 17: 2, 18: 3, 19: 4, 20: 6, 21: 8, 22: 10, 23: 13,
           24: 4, 25: 5, 26: 6, 27: 7, 28: 8, 29: 9, 30: 11, 31: 13}
EMPTY = (0, 4, 14)
SINGLE_LEVEL = (1, 2, 3, 5, 6)


def fail(path, message):
    sys.exit(f"{path}: {message}")


def read_tables(path):
    """Returns {table: {"linbits", "reference", "codes": [(value tuple, code text)]}}."""
    tables = {}
    current = None
    with open(path, encoding="ascii") as f:
        for number, line in enumerate(f, 1):
            fields = line.split()
            if not fields or fields[0].startswith("#"):
                continue
            where = f"line {number}"
            if fields[0] == ".table":
                t = int(fields[1])
                current = {"linbits": int(fields[4]), "reference": None, "codes": []}
                tables[t] = current
            elif fields[0] == ".reference":
                current["reference"] = int(fields[1])
            elif fields[0] == ".end":
                break
            else:
                if current is None:
                    fail(path, f"{where}: code before the first table")
                *values, length, code = fields
                if int(length) != len(code) or set(code) - {"0", "1"}:
                    fail(path, f"{where}: code {code} does not have {length} binary digits")
                current["codes"].append((tuple(int(v) for v in values), code))
    for t in range(34):
        if t not in tables:
            fail(path, f"table {t} missing")
    return tables


def check_complete(path, t, codes):
    """Refuses a table whose codes are not prefix-free or leave some bit string undecodable:
    every look-up entry must then hold a code."""
    total = 0
    longest = max(len(c) for _, c in codes)
    for _, c in codes:
        total += 1 << (longest - len(c))
    texts = sorted(c for _, c in codes)
    for a, b in zip(texts, texts[1:]):
        if b.startswith(a):
            fail(path, f"table {t}: code {a} is a prefix of {b}")
    if total != 1 << longest:
        fail(path, f"table {t}: the codes do not cover every bit string")


def build_node(codes, width, words):
    """Appends the node for codes [(x, y, remaining code text)] at the end of words and returns
    its position."""
    at = len(words)
    words.append(width)
    words.extend([None] * (1 << width))
    children = {}
    for x, y, code in codes:
        if len(code) <= width:
            free = width - len(code)
            base = int(code, 2) << free
            for i in range(1 << free):
                words[at + 1 + base + i] = (len(code) << 24) | (y << 16) | (x << 8)
        else:
            children.setdefault(int(code[:width], 2), []).append((x, y, code[width:]))
    for index in sorted(children):
        sub = children[index]
        child = build_node(sub, min(SUB_WIDTH_MAX, max(len(c) for _, _, c in sub)), words)
        words[at + 1 + index] = child - at
    return at


WIDE_ROOT_MAX = 10


def level_offsets(codes, width, taken, offsets, out):
    """Fills out[(x, y)] with the code bits taken before each deeper level of the tree that
    build_node makes for the code."""
    children = {}
    for x, y, code in codes:
        if len(code) <= width:
            out[(x, y)] = offsets
        else:
            children.setdefault(code[:width], []).append((x, y, code[width:]))
    for prefix in sorted(children):
        sub = children[prefix]
        sub_width = min(SUB_WIDTH_MAX, max(len(c) for _, _, c in sub))
        level_offsets(sub, sub_width, taken + width, offsets + [taken + width], out)


def wide_words(t, codes):
    pairs = [(v[0], v[1], c) for v, c in codes]
    offsets = {}
    level_offsets(pairs, ROOT_WIDTH[t], 0, [], offsets)
    longest = max(len(c) for _, _, c in pairs)
    width = min(longest, WIDE_ROOT_MAX)
    words = [None] * (1 << width)
    groups = {}
    for x, y, code in pairs:
        offs = offsets[(x, y)] + [0] * 3
        if len(offs) > 6 or offs[0] > 15 or offs[1] > 15 or offs[2] > 31:
            sys.exit(f"table {t}: the tree's levels do not fit the wide entry")
        escape = 1 if t >= 16 and (x == 15 or y == 15) else 0
        leaf = ((len(code) + (x != 0) + (y != 0)) | (x << 5) | (y << 9) | (escape << 13) |
                (offs[0] << 14) | (offs[1] << 18) | (offs[2] << 22))
        if len(code) <= width:
            free = width - len(code)
            base = int(code, 2) << free
            for i in range(1 << free):
                words[base + i] = leaf
        else:
            groups.setdefault(int(code[:width], 2), []).append((leaf, code[width:]))
    for index in sorted(groups):
        sub = groups[index]
        sub_width = max(len(c) for _, c in sub)
        at = len(words)
        words.extend([None] * (1 << sub_width))
        for leaf, rest in sub:
            free = sub_width - len(rest)
            base = int(rest, 2) << free
            for i in range(1 << free):
                words[at + base + i] = leaf
        words[index] = (1 << 31) | (at << 8) | sub_width
    if None in words:
        sys.exit(f"table {t}: the wide form leaves entries empty")
    return width, words


def lookup_words(path, t, codes):
    check_complete(path, t, codes)
    pairs = [(v[0], v[1], c) for v, c in codes]
    longest = max(len(c) for _, _, c in pairs)
    if t in SINGLE_LEVEL and ROOT_WIDTH[t] != longest:
        fail(path, f"table {t}: one level of {ROOT_WIDTH[t]} bits does not hold codes of {longest}")
    words = []
    build_node(pairs, ROOT_WIDTH[t], words)
    return words


def count1_a(path, codes):
    check_complete(path, 32, codes)
    entries = [None] * 64
    for (value,), code in codes:
        free = 6 - len(code)
        base = int(code, 2) << free
        for i in range(1 << free):
            entries[base + i] = (len(code), value)
    return entries


def check_count1_b(path, codes):
    for (value,), code in codes:
        if len(code) != 4 or int(code, 2) != value ^ 15:
            fail(path, f"table 33: code {code} of value {value} is not the value inverted")


def render(tables, lookups, wides, entries):
    out = [
        '// Generated by "python3 tools/gen_l3_huffman.py ../shared/tables/layer3-huffman.txt '
        'mpg/l3_huffman_tables.cpp" from the Huffman code tables of ISO/IEC 11172-3, Table 3-B.7;'
        " do not edit.",
        '#include "mpg/l3_huffman.h"',
        "",
        "// Node words: header = index width k; leaf = length << 24 | y << 16 | x << 8;",
        "// link = distance in words from the node's header to the child's header.",
        "namespace {",
        "",
    ]
    for t in sorted(lookups):
        words = lookups[t]
        out.append(f"// Table {t}: {len(tables[t]['codes'])} codes, root {ROOT_WIDTH[t]} bits, "
                   f"{len(words)} words.")
        out.append(f"const uint32_t lookup{t}[{len(words)}] = {{")
        for i in range(0, len(words), 8):
            out.append("    " + ", ".join(f"0x{w:08x}" for w in words[i:i + 8]) + ",")
        out.append("};")
        out.append("")
    for t in sorted(wides):
        width, words = wides[t]
        out.append(f"// Table {t}, wide form: root {width} bits, {len(words)} words.")
        out.append(f"const uint32_t wide{t}[{len(words)}] = {{")
        for i in range(0, len(words), 8):
            out.append("    " + ", ".join(f"0x{w:08x}" for w in words[i:i + 8]) + ",")
        out.append("};")
        out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("// {lookup table, linbits, kind, wide form, its root width} by table_select.")
    out.append("const TMPG_HUFFTABLE huffmanTables[32] = {")
    for t in range(32):
        if t in EMPTY:
            out.append(f"    {{nullptr, 0, 0, nullptr, 0}},  // {t}")
            continue
        code = tables[t]["reference"] or t
        if t >= 16:
            kind = 3
        elif t in SINGLE_LEVEL:
            kind = 1
        else:
            kind = 2
        wide = f"wide{code}, {wides[code][0]}" if code in wides else "nullptr, 0"
        out.append(f"    {{lookup{code}, {tables[t]['linbits']}, {kind}, {wide}}},  // {t}")
    out.append("};")
    out.append("")
    out.append("// Count1 table A on the next 6 bits: {code length, value bits 8v + 4w + 2x + y}.")
    out.append("const TMPG_COUNT1ENTRY count1TableA[64] = {")
    for i in range(0, 64, 8):
        out.append("    " + ", ".join(f"{{{n}, {v}}}" for n, v in entries[i:i + 8]) + ",")
    out.append("};")
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) != 3:
        sys.exit("usage: gen_l3_huffman.py HUFFMAN_TEXT OUTPUT_CPP")
    path = argv[1]
    tables = read_tables(path)
    for t in EMPTY:
        if tables[t]["codes"]:
            fail(path, f"table {t} should have no codes")
    for t, linbits in LINBITS.items():
        if tables[t]["linbits"] != linbits:
            fail(path, f"table {t}: linbits {tables[t]['linbits']}, expected {linbits}")
        reference = 16 if t < 24 else 24
        if t != reference and tables[t]["reference"] != reference:
            fail(path, f"table {t} should use the codes of table {reference}")
    lookups = {t: lookup_words(path, t, tables[t]["codes"]) for t in ROOT_WIDTH}
    entries = count1_a(path, tables[32]["codes"])
    check_count1_b(path, tables[33]["codes"])
    wides = {t: wide_words(t, tables[t]["codes"]) for t in ROOT_WIDTH if t not in SINGLE_LEVEL}
    text = render(tables, lookups, wides, entries)
    with open(argv[2], "w", encoding="ascii", newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    main(sys.argv)
