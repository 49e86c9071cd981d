#!/usr/bin/env python3
"""What the distances of zlib's own parse would cost in method 11's distance code.

  bench/method11/distance_cost.py FILE

Compresses FILE with zlib at level 9 and an 8 KB window (raw deflate, the stream that run.sh
compares method 11 against), reads the stream back into its literals and matches, and prices
every match's distance twice: as deflate coded it (its adaptive distance code plus extra bits)
and as method 11 must (the fixed code for the high part H, 3 to 8 bits, plus the low bits, up to
7, which grow with the output). The difference is a cost of the format, not of a parser: the same
matches cannot be sent more cheaply in method 11.
"""
import collections
import sys
import zlib

# Deflate's length and distance bases and their extra bits.
LENGTH_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83,
               99, 115, 131, 163, 195, 227, 258]
LENGTH_EXTRA = [0] * 8 + [1] * 4 + [2] * 4 + [3] * 4 + [4] * 4 + [5] * 4 + [0]
DIST_BASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025,
             1537, 2049, 3073, 4097, 6145]
DIST_EXTRA = [0, 0, 0, 0] + [k // 2 for k in range(2, 24)]
CODE_LENGTH_ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]

# Method 11: bits of the distance code for each high part H, and the low-bit count.
H_BITS = [3] + [4] * 3 + [5] * 8 + [6] * 12 + [7] * 24 + [8] * 16


def low_bit_count(written):
    p = min(written + 60, 65535)
    return 0 if p < 64 else min(7, p.bit_length() - 6)


class BitReader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def bits(self, n):
        v = 0
        for i in range(n):
            v |= ((self.data[self.pos >> 3] >> (self.pos & 7)) & 1) << i
            self.pos += 1
        return v


def canonical(lengths):
    """(code length, code) -> symbol for a canonical prefix code."""
    count = collections.Counter(l for l in lengths if l)
    code, first = 0, {}
    for n in range(1, max(lengths) + 1):
        code = (code + count.get(n - 1, 0)) << 1
        first[n] = code
    table = {}
    for s, n in enumerate(lengths):
        if n:
            table[(n, first[n])] = s
            first[n] += 1
    return table


def symbol(reader, table):
    code, n = 0, 0
    while (n, code) not in table:
        code = (code << 1) | reader.bits(1)
        n += 1
    return table[(n, code)], n


def tokens(stream):
    """Yields ('lit', bits) and ('match', length, distance, distance bits)."""
    r = BitReader(stream)
    while True:
        final, kind = r.bits(1), r.bits(2)
        if kind == 0:
            r.pos = (r.pos + 7) & ~7
            n = r.bits(16)
            r.bits(16)
            for _ in range(n):
                r.bits(8)
                yield ('lit', 8)
        else:
            if kind == 1:
                lit_lengths, dist_lengths = [8] * 144 + [9] * 112 + [7] * 24 + [8] * 8, [5] * 30
            else:
                hlit, hdist, hclen = r.bits(5) + 257, r.bits(5) + 1, r.bits(4) + 4
                cl = [0] * 19
                for i in range(hclen):
                    cl[CODE_LENGTH_ORDER[i]] = r.bits(3)
                cl_table, lengths = canonical(cl), []
                while len(lengths) < hlit + hdist:
                    s, _ = symbol(r, cl_table)
                    if s < 16:
                        lengths.append(s)
                    elif s == 16:
                        lengths += [lengths[-1]] * (3 + r.bits(2))
                    elif s == 17:
                        lengths += [0] * (3 + r.bits(3))
                    else:
                        lengths += [0] * (11 + r.bits(7))
                lit_lengths, dist_lengths = lengths[:hlit], lengths[hlit:]
            lit_table, dist_table = canonical(lit_lengths), canonical(dist_lengths)
            while True:
                s, n = symbol(r, lit_table)
                if s < 256:
                    yield ('lit', n)
                elif s == 256:
                    break
                else:
                    i = s - 257
                    length = LENGTH_BASE[i] + r.bits(LENGTH_EXTRA[i])
                    d, dn = symbol(r, dist_table)
                    distance = DIST_BASE[d] + r.bits(DIST_EXTRA[d])
                    yield ('match', length, distance, dn + DIST_EXTRA[d])
        if final:
            return


def main():
    data = open(sys.argv[1], 'rb').read()
    c = zlib.compressobj(9, zlib.DEFLATED, -13)
    stream = c.compress(data) + c.flush()
    written = matches = deflate_bits = ours = 0
    for t in tokens(stream):
        if t[0] == 'lit':
            written += 1
            continue
        _, length, distance, bits = t
        nb = low_bit_count(written)
        ours += H_BITS[(distance - 1) >> nb] + nb
        deflate_bits += bits
        matches += 1
        written += length
    assert written == len(data)
    print(f'{sys.argv[1]}: {len(data)} bytes, deflate stream {len(stream)} bytes, '
          f'{matches} matches')
    print(f'  distance bits as deflate codes them: {deflate_bits} '
          f'({deflate_bits / max(1, matches):.2f} a match)')
    print(f'  the same distances in method 11:     {ours} ({ours / max(1, matches):.2f} a match)')
    print(f'  difference: {(ours - deflate_bits) // 8} bytes, '
          f'{(ours - deflate_bits) / 8 * 100 / len(stream):+.1f}% of the deflate stream')


if __name__ == '__main__':
    main()
