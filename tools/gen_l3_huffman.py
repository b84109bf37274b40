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

Every table with codes also gets a two-pair form, 1024 words indexed by the next 10 bits: what
the first pair there is, signs applied, and the second pair behind it when it fits as well, for
pairs whose code needs one level of the tree above and takes no escape:
  bits 0..3 = the first pair's bits with its sign bits (0: the pair is not in the form),
  4..7 = the second pair's (0: none), 8..12 x, 13..17 y of the first, 18..22 x, 23..27 y of the
  second, each a 5-bit two's complement value

Count1 table A becomes a 64-entry direct look-up on 6 bits {code length, value bits}; table B is
the four value bits inverted and has no table. For the decoder table A also gets a signed form on
10 bits, the code and the sign bits behind it in one look-up: {four values with their signs, bits
used with the signs, value bits}.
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


DUAL_BITS = 10


def dual_words(t, codes):
    # Pairs with a value of 15 in the tables with linbits take escapes: not in the form.
    by_code = {c: (v[0], v[1]) for v, c in codes if t < 16 or (v[0] < 15 and v[1] < 15)}
    root = ROOT_WIDTH[t]

    def pair(bits):
        """(x, y, bits used) of the pair at the start of bits, signs applied, or None."""
        for n in range(1, min(len(bits), root) + 1):
            if bits[:n] in by_code:
                x, y = by_code[bits[:n]]
                used = n
                values = []
                for v in (x, y):
                    if v != 0:
                        if used >= len(bits):
                            return None
                        v = -v if bits[used] == "1" else v
                        used += 1
                    values.append(v)
                return values[0], values[1], used
        return None

    words = []
    for index in range(1 << DUAL_BITS):
        bits = format(index, f"0{DUAL_BITS}b")
        first = pair(bits)
        if first is None:
            words.append(0)
            continue
        x1, y1, used1 = first
        second = pair(bits[used1:]) if used1 < DUAL_BITS else None
        x2, y2, used2 = second if second is not None else (0, 0, 0)
        words.append(used1 | (used2 << 4) | ((x1 & 31) << 8) | ((y1 & 31) << 13) |
                     ((x2 & 31) << 18) | ((y2 & 31) << 23))
    return words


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


def signed_quads(width, quad):
    """The signed form on width bits; quad(bits) gives (code length, value bits) of the code at
    the start of bits."""
    out = []
    for index in range(1 << width):
        bits = format(index, f"0{width}b")
        length, value = quad(bits)
        used = length
        values = []
        for i in range(4):
            if (value >> (3 - i)) & 1:
                values.append(-1 if bits[used] == "1" else 1)
                used += 1
            else:
                values.append(0)
        out.append((values, used, value))
    return out


def check_count1_b(path, codes):
    for (value,), code in codes:
        if len(code) != 4 or int(code, 2) != value ^ 15:
            fail(path, f"table 33: code {code} of value {value} is not the value inverted")


def render(tables, lookups, duals, entries):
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
    for t in sorted(duals):
        words = duals[t]
        out.append(f"// Table {t}, two-pair form.")
        out.append(f"const uint32_t dual{t}[{len(words)}] = {{")
        for i in range(0, len(words), 8):
            out.append("    " + ", ".join(f"0x{w:08x}" for w in words[i:i + 8]) + ",")
        out.append("};")
        out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("// {lookup table, linbits, kind, two-pair form} by table_select.")
    out.append("const TMPG_HUFFTABLE huffmanTables[32] = {")
    for t in range(32):
        if t in EMPTY:
            out.append(f"    {{nullptr, 0, 0, nullptr}},  // {t}")
            continue
        code = tables[t]["reference"] or t
        if t >= 16:
            kind = 3
        elif t in SINGLE_LEVEL:
            kind = 1
        else:
            kind = 2
        dual = f"dual{code}" if code in duals else "nullptr"
        out.append(f"    {{lookup{code}, {tables[t]['linbits']}, {kind}, {dual}}},  // {t}")
    out.append("};")
    out.append("")
    out.append("// Count1 table A on the next 6 bits: {code length, value bits 8v + 4w + 2x + y}.")
    out.append("const TMPG_COUNT1ENTRY count1TableA[64] = {")
    for i in range(0, 64, 8):
        out.append("    " + ", ".join(f"{{{n}, {v}}}" for n, v in entries[i:i + 8]) + ",")
    out.append("};")
    signed = {
        "A": (10, signed_quads(10, lambda bits: entries[int(bits[:6], 2)])),
    }
    for name, (width, quads) in signed.items():
        out.append("")
        out.append(f"// Count1 table {name} on the next {width} bits, signs applied: {{values, bits "
                   "used with the signs, value bits}.")
        out.append(f"const TMPG_QUADENTRY count1Signed{name}[{1 << width}] = {{")
        for i in range(0, len(quads), 4):
            out.append("    " + ", ".join(
                "{{" + ", ".join(str(v) for v in values) + f"}}, {used}, {value}}}"
                for values, used, value in quads[i:i + 4]) + ",")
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
    duals = {t: dual_words(t, tables[t]["codes"]) for t in ROOT_WIDTH}
    text = render(tables, lookups, duals, entries)
    with open(argv[2], "w", encoding="ascii", newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    main(sys.argv)
