#!/usr/bin/env python3
"""Reference model of the scene format's integer coders.

Test tooling only: it is not part of the product and no build or CI step runs it.
It exists so that the golden vectors in tests/core/coder_golden_test.cpp come from a
second, deliberately plain implementation written apart from the C++ coders: a
round trip through one implementation cannot catch a misreading that both its
encoder and decoder share.

Everything is spelled out bit by bit, with Python integers, no cleverness:

  * BitWriter / BitReader: bit i of a stream is bit (i mod 8) of byte (i div 8),
    fields are little-endian (the field's bit 0 comes first);
  * the universal unsigned integer;
  * the adaptive arithmetic integer coder (frequency model with rescale, 16-bit
    window, pending bits, flush), its header variants, the interleaved layout that
    the encoder's emit step produces, bounded and non-adaptive coding;
  * the split-tree value coder (tree building with costs, header, values);
  * the 32-class prefix code, the direction index of unit normals;
  * the transmitted Huffman tree and its value decoding.

Run it to check the model against the worked examples it knows and to print the
golden vectors:   python3 tests/support/models/coder_model.py
"""

import math
import random
import sys


# ---------------------------------------------------------------------------
# Bits
# ---------------------------------------------------------------------------

class BitWriter:
    def __init__(self):
        self.bits = []

    def bit(self, b):
        self.bits.append(1 if b else 0)

    def field(self, value, n):
        for k in range(n):
            self.bit((value >> k) & 1)

    def uint(self, v):
        assert 0 <= v < 2 ** 31
        w = v.bit_length()
        self.field(w, 5)
        if w > 1:
            self.field(v & ((1 << (w - 1)) - 1), w - 1)

    def signed(self, v):
        self.bit(1 if v < 0 else 0)
        self.uint(-v if v < 0 else v)

    def extend(self, bits):
        self.bits.extend(bits)

    def __len__(self):
        return len(self.bits)

    def to_bytes(self):
        out = bytearray((len(self.bits) + 7) // 8)
        for i, b in enumerate(self.bits):
            if b:
                out[i // 8] |= 1 << (i % 8)
        return bytes(out)


class EndOfBits(Exception):
    pass


class BitReader:
    def __init__(self, data, nbits=None):
        if isinstance(data, (bytes, bytearray)):
            nbits = len(data) * 8 if nbits is None else nbits
            self.bits = [(data[i // 8] >> (i % 8)) & 1 for i in range(nbits)]
        else:
            self.bits = list(data)
        self.pos = 0

    def bit(self):
        if self.pos >= len(self.bits):
            raise EndOfBits()
        b = self.bits[self.pos]
        self.pos += 1
        return b

    def field(self, n):
        v = 0
        for k in range(n):
            v |= self.bit() << k
        return v

    def uint(self):
        w = self.field(5)
        if w == 0:
            return 0
        return (1 << (w - 1)) | self.field(w - 1)

    def signed(self):
        neg = self.bit()
        m = self.uint()
        return -m if neg else m


def hexs(data):
    return data.hex()


# ---------------------------------------------------------------------------
# Adaptive arithmetic integer coder
# ---------------------------------------------------------------------------

INC_SHIFT = 7
RESCALE_SHIFT = 7
TOTAL_LIMIT = 16383


class FreqModel:
    """cum[s] = sum of counts of symbols s..N-1; cum[0] is the total, cum[N] = 0."""

    def __init__(self, n):
        self.n = n
        self.count = [1] * n + [0]
        self.cum = [n - s for s in range(n + 1)]
        self.rescales = 0

    def total(self):
        return self.cum[0]

    def update(self, s):
        inc = (self.cum[0] >> INC_SHIFT) + 1
        self.count[s] += inc
        for i in range(s + 1):
            self.cum[i] += inc
        if self.cum[0] > TOTAL_LIMIT:
            self.rescale()

    def rescale(self):
        self.rescales += 1
        half = 1 << (RESCALE_SHIFT - 1)
        for s in range(self.n - 1, -1, -1):
            c = (self.count[s] + half) >> RESCALE_SHIFT
            if self.count[s] != 0 and c == 0:
                c = 1
            self.count[s] = c
        self.cum[self.n] = 0
        for s in range(self.n - 1, -1, -1):
            self.cum[s] = self.cum[s + 1] + self.count[s]

    def find(self, target):
        if self.n < 2:
            return 0
        # linear on purpose: the model must not share a binary search's corner cases
        for s in range(self.n):
            if self.cum[s + 1] <= target < self.cum[s]:
                return s
        raise AssertionError("target %d outside the model (total %d)" % (target, self.cum[0]))


class ArithEncoderModel:
    """Encoding registers carried across sequences, like the real encoder object."""

    def __init__(self):
        self.low = 0
        self.width = 0xFFFF
        self.pending = 0
        # registers of the emitting decoder (the re-decode of the own code)
        self.dec = ArithDecoderModel()

    def _out(self, bits, b):
        bits.append(b)
        for _ in range(self.pending):
            bits.append(1 - b)
        self.pending = 0

    def _code_symbol(self, bits, model, s, bound):
        n = model.n
        b = n if bound is None else min(n, bound)
        base = model.cum[b]
        t = model.cum[0] - base
        r = self.width + 1
        hi_c = model.cum[s] - base
        lo_c = model.cum[s + 1] - base
        self.width = ((hi_c - lo_c) * r) // t - 1
        self.low = self.low + (lo_c * r) // t
        assert self.width >= 0
        while True:
            if self.low + self.width < 0x8000:
                self._out(bits, 0)
            elif self.low >= 0x8000:
                self._out(bits, 1)
                self.low -= 0x8000
            elif self.low >= 0x4000 and self.low + self.width < 0xC000:
                self.pending += 1
                self.low -= 0x4000
            else:
                break
            self.low = 2 * self.low
            self.width = 2 * self.width + 1
            assert self.low + self.width <= 0xFFFF

    def code(self, symbols, n, bounds=None, adaptive=True):
        """Codes the symbols (0..n-1); returns the C code bits (flush included)."""
        model = FreqModel(n)
        bits = []
        for i, s in enumerate(symbols):
            bound = None if bounds is None else bounds[i]
            assert 0 <= s < (n if bound is None else min(n, bound))
            self._code_symbol(bits, model, s, bound)
            if adaptive:
                model.update(s)
        b = (self.low >> 14) & 1
        bits.append(b)
        for _ in range(self.pending + 1):
            bits.append(1 - b)
        self.pending = 0
        return bits


class ArithDecoderModel:
    def __init__(self):
        self.low = 0
        self.width = 0xFFFF
        self.code = 0
        self.remaining = 0
        self.model = None

    def _next_bit(self, rd):
        if self.remaining > 0:
            self.remaining -= 1
            return rd.bit()
        return 0

    def start_code(self, rd, c, n):
        """Loads the code register: C known, the 16 first bits read MSB first."""
        self.remaining = c
        self.code = 0
        for _ in range(16):
            self.code = (self.code << 1) | self._next_bit(rd)
        self.model = FreqModel(n)

    def decode_symbol(self, rd, bound=None, adaptive=True):
        m = self.model
        b = m.n if bound is None else min(m.n, bound)
        base = m.cum[b]
        t = m.cum[0] - base
        r = self.width + 1
        target = ((self.code - self.low + 1) * t - 1) // r
        s = m.find(target + base)
        hi_c = m.cum[s] - base
        lo_c = m.cum[s + 1] - base
        self.width = (hi_c - lo_c) * r // t - 1
        self.low = self.low + lo_c * r // t
        while True:
            if self.low + self.width < 0x8000:
                pass
            elif self.low >= 0x8000:
                self.low -= 0x8000
            elif self.low >= 0x4000 and self.low + self.width < 0xC000:
                self.code ^= 0x4000
                self.low -= 0x4000
            else:
                break
            self.low = 2 * self.low
            self.width = 2 * self.width + 1
            self.code = ((self.code & 0x7FFF) << 1) | self._next_bit(rd)
        if adaptive:
            m.update(s)
        return s


def arith_header(out, vmin, vmax, c, min_fixed, max_fixed):
    if not min_fixed:
        out.signed(vmin)
    if not max_fixed:
        out.uint(vmax - vmin)
    out.uint(c)


def arith_encode(enc, values, out, min_fixed=False, max_fixed=False, fixed_min=0,
                 fixed_max=2, bounds=None, adaptive=True, between=None):
    """Writes a whole coded sequence to out as the real encoder lays it out: header,
    the first min(16, C) code bits, then for each value (after the optional
    `between(i, out)` fields) exactly the code bits its decode consumes.
    Returns (min, max, C)."""
    if min_fixed:
        vmin = fixed_min
    else:
        vmin = min(values) if values else 0
    if max_fixed:
        vmax = fixed_max
    else:
        vmax = (max(values) + 1) if values else 2
    n = vmax - vmin
    syms = [v - vmin for v in values]
    code = enc.code(syms, n, bounds, adaptive)
    c = len(code)
    arith_header(out, vmin, vmax, c, min_fixed, max_fixed)
    # the emitting decoder reads the own code and copies what it consumes
    rd = BitReader(code)
    enc.dec.start_code(rd, c, n)
    out.extend(code[:rd.pos])
    for i in range(len(values)):
        if between is not None:
            between(i, out)
        p = rd.pos
        bound = None if bounds is None else bounds[i]
        s = enc.dec.decode_symbol(rd, bound, adaptive)
        assert s == syms[i]
        out.extend(code[p:rd.pos])
    return vmin, vmax, c


def arith_decode(dec, rd, count, min_fixed=False, max_fixed=False, fixed_min=0,
                 fixed_max=2, bounds=None, adaptive=True, between=None):
    vmin = fixed_min if min_fixed else rd.signed()
    vmax = fixed_max if max_fixed else vmin + rd.uint()
    c = rd.uint()
    dec.start_code(rd, c, vmax - vmin)
    vals = []
    for i in range(count):
        if between is not None:
            between(i, rd)
        bound = None if bounds is None else bounds[i]
        vals.append(vmin + dec.decode_symbol(rd, bound, adaptive))
    return vals


# ---------------------------------------------------------------------------
# Split-tree value coder
# ---------------------------------------------------------------------------

class VNode:
    def __init__(self, a, b):
        self.a = a
        self.b = b
        self.lower = None
        self.upper = None


def bisect_bits(v, lo, hi):
    bits = []
    while hi - lo > 1:
        mid = (lo + hi) >> 1
        if v >= mid:
            bits.append(1)
            lo = mid
        else:
            bits.append(0)
            hi = mid
    return bits


def bisect_read(rd, lo, hi):
    while hi - lo > 1:
        mid = (lo + hi) >> 1
        if rd.bit():
            lo = mid
        else:
            hi = mid
    return lo


def split_position(vals):
    """Split index p (lower = vals[:p]): from the middle, outward, up first."""
    n = len(vals)
    m = (n + 1) // 2
    for d in range(n):
        for p in (m + d, m - d):
            if 1 <= p <= n - 1 and vals[p - 1] != vals[p]:
                return p
    raise AssertionError("no split in %r" % (vals,))


def build_tree(vals, lo, hi):
    """Returns (node or None, cost in bits of the tree part and the values)."""
    w = hi - lo
    if w <= 1:
        return None, 0
    if w == 2:
        return None, len(vals)
    plain = sum(len(bisect_bits(v, lo, hi)) for v in vals) + 1
    p = split_position(vals)
    a = vals[p - 1] + 1
    b = vals[p]
    lower, cl = build_tree(vals[:p], lo, a)
    upper, cu = build_tree(vals[p:], b, hi)
    with_node = (len(bisect_bits(a, lo, hi)) + len(bisect_bits(b, a, hi))
                 + len(vals) + 1 + cl + cu)
    if with_node < plain:
        node = VNode(a, b)
        node.lower = lower
        node.upper = upper
        return node, with_node
    return None, plain


def write_tree(out, node, lo, hi):
    while hi - lo > 2:
        if node is None:
            out.bit(0)
            return
        out.bit(1)
        out.extend(bisect_bits(node.a, lo, hi))
        out.extend(bisect_bits(node.b, node.a, hi))
        write_tree(out, node.lower, lo, node.a)
        lo = node.b
        node = node.upper


def read_tree(rd, lo, hi):
    root = None
    parent = None
    while hi - lo > 2:
        if not rd.bit():
            break
        a = bisect_read(rd, lo, hi)
        b = bisect_read(rd, a, hi)
        node = VNode(a, b)
        if parent is None:
            root = node
        else:
            parent.upper = node
        node.lower = read_tree(rd, lo, a)
        parent = node
        lo = b
    return root


class ValueCoderModel:
    def __init__(self, values):
        vals = sorted(values)
        if vals:
            self.vmin, self.vmax = vals[0], vals[-1] + 1
            self.root, self.cost = build_tree(vals, self.vmin, self.vmax)
        else:
            self.vmin, self.vmax, self.root, self.cost = 0, 1, None, 0

    def write_header(self, out):
        start = len(out)
        out.signed(self.vmin)
        out.uint(self.vmax - self.vmin)
        write_tree(out, self.root, self.vmin, self.vmax)
        return len(out) - start

    def encode(self, out, v):
        lo, hi, node = self.vmin, self.vmax, self.root
        while lo < hi - 1 and node is not None:
            if v >= node.b:
                out.bit(1)
                lo, node = node.b, node.upper
            else:
                out.bit(0)
                hi, node = node.a, node.lower
        out.extend(bisect_bits(v, lo, hi))


class ValueDecoderModel:
    def read_header(self, rd):
        self.vmin = rd.signed()
        self.vmax = self.vmin + rd.uint()
        self.root = read_tree(rd, self.vmin, self.vmax)

    def decode(self, rd):
        lo, hi, node = self.vmin, self.vmax, self.root
        while lo < hi - 1 and node is not None:
            if rd.bit():
                lo, node = node.b, node.upper
            else:
                hi, node = node.a, node.lower
        return bisect_read(rd, lo, hi)


# ---------------------------------------------------------------------------
# 32-class prefix code
# ---------------------------------------------------------------------------

class ClassCodeModel:
    def __init__(self, lengths, codes):
        assert len(lengths) == 32 and len(codes) == 32
        self.lengths = list(lengths)
        self.codes = list(codes)

    def write_table(self, out):
        for k in range(32):
            out.field(self.lengths[k], 5)
            out.field(self.codes[k], self.lengths[k])

    @staticmethod
    def read_table(rd):
        lengths, codes = [], []
        for _ in range(32):
            n = rd.field(5)
            lengths.append(n)
            codes.append(rd.field(n))
        return ClassCodeModel(lengths, codes)

    @staticmethod
    def zigzag(v):
        return 2 * v if v >= 0 else -2 * v - 1

    @staticmethod
    def unzigzag(u):
        return u // 2 if u % 2 == 0 else -(u // 2) - 1

    def encode(self, out, v):
        u = self.zigzag(v)
        if u < 2:
            k, raw, nraw = 0, u, 1
        else:
            k = u.bit_length() - 1
            raw, nraw = u - (1 << k), k
        assert self.lengths[k] > 0, "class %d has no code" % k
        out.field(self.codes[k], self.lengths[k])
        out.field(raw, nraw)

    def decode(self, rd):
        x = 0
        j = 0
        while True:
            x |= rd.bit() << j
            j += 1
            found = None
            for k in range(32):
                n = self.lengths[k]
                if n == 0:
                    continue
                if (self.codes[k] & ((1 << j) - 1)) == x and n == j:
                    found = k
                    break
            if found is not None:
                break
            if j >= 31:
                raise ValueError("no class matches")
        k = found
        u = rd.bit() if k == 0 else (1 << k) + rd.field(k)
        return self.unzigzag(u)


# ---------------------------------------------------------------------------
# Direction index of unit normals
# ---------------------------------------------------------------------------

def _norm(v):
    l = math.sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])
    return (v[0] / l, v[1] / l, v[2] / l)


def _add(a, b):
    return (a[0] + b[0], a[1] + b[1], a[2] + b[2])


def normal_levels(bits):
    return max(1, (bits - 3) // 2)


def normal_from_index(index, bits):
    a, b, c = (1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (0.0, 0.0, 1.0)
    for level in range(normal_levels(bits)):
        q = (index >> (3 + 2 * level)) & 3
        if q == 0:
            a, b, c = _norm(_add(a, c)), _norm(_add(b, c)), c
        elif q == 1:
            a, b, c = a, _norm(_add(a, b)), _norm(_add(a, c))
        elif q == 2:
            a, b, c = _norm(_add(a, b)), b, _norm(_add(b, c))
        else:
            a, b, c = _norm(_add(b, c)), _norm(_add(a, c)), _norm(_add(a, b))
    d = _norm(_add(_add(a, b), c))
    x, y, z = d
    if index & 1:
        x = -x
    if index & 2:
        y = -y
    if index & 4:
        z = -z
    return (x, y, z)


def _cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def _dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def _inside(d, tri):
    """Smallest signed angle-like distance of d from the triangle's three edge planes
    (> 0 inside)."""
    p, q, r = tri
    orient = 1.0 if _dot(r, _cross(p, q)) > 0 else -1.0
    return min(orient * _dot(d, _norm(_cross(p, q))), orient * _dot(d, _norm(_cross(q, r))),
               orient * _dot(d, _norm(_cross(r, p))))


def normal_index(normal, bits):
    """The writer's side: octant bits from the signs, then per level the sub-triangle that
    holds the mirrored direction. Returns (index, smallest margin met on the way), so a
    caller can keep to directions that lie clear of every edge."""
    index = (1 if normal[0] < 0 else 0) | (2 if normal[1] < 0 else 0) | (4 if normal[2] < 0 else 0)
    d = _norm((abs(normal[0]), abs(normal[1]), abs(normal[2])))
    a, b, c = (1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (0.0, 0.0, 1.0)
    margin = 1.0
    for level in range(normal_levels(bits)):
        ab, ac, bc = _norm(_add(a, b)), _norm(_add(a, c)), _norm(_add(b, c))
        subs = [(ac, bc, c), (a, ab, ac), (ab, b, bc), (bc, ac, ab)]
        best = max(range(4), key=lambda q: _inside(d, subs[q]))
        margin = min(margin, _inside(d, subs[best]))
        index |= best << (3 + 2 * level)
        a, b, c = subs[best]
    return index, margin


# ---------------------------------------------------------------------------
# Quantised prediction offsets
# ---------------------------------------------------------------------------

def encode_predicted(a, b, c, point, step):
    """Returns (the three integers, the point the reader will compute); q is truncated
    toward zero and limited to +-2e9."""
    ints = []
    out = []
    for i in range(3):
        pred = (a[i] + b[i] + c[i]) / 3
        q = (point[i] - pred) / step
        q = max(-2e9, min(2e9, q))
        q = int(q)  # toward zero
        ints.append(q)
        out.append(pred + q * step)
    return ints, out


# ---------------------------------------------------------------------------
# Huffman coder
# ---------------------------------------------------------------------------

class HLeaf:
    def __init__(self, sym):
        self.sym = sym


class HInner:
    def __init__(self, zero, one):
        self.zero = zero
        self.one = one


def huff_write_tree(out, node, w):
    if isinstance(node, HLeaf):
        out.bit(0)
        out.field(node.sym, w)
    else:
        out.bit(1)
        huff_write_tree(out, node.zero, w)
        huff_write_tree(out, node.one, w)


def huff_codes(node, prefix=()):
    if isinstance(node, HLeaf):
        return {node.sym: list(prefix)}
    d = huff_codes(node.zero, prefix + (0,))
    d.update(huff_codes(node.one, prefix + (1,)))
    return d


def huff_read_tree(rd, w):
    if rd.bit():
        zero = huff_read_tree(rd, w)
        one = huff_read_tree(rd, w)
        return HInner(zero, one)
    return HLeaf(rd.field(w))


class HuffmanDecoderModel:
    def __init__(self, unsigned):
        self.unsigned = unsigned
        self.root = None
        self.n = 0

    def read_header(self, rd):
        if not rd.bit():
            return
        n = rd.field(4)
        if n > 10:
            raise ValueError("huffman coder: bad N")
        self.n = n
        self.w = rd.field(5)
        self.root = huff_read_tree(rd, self.w)

    def decode(self, rd):
        node = self.root
        while isinstance(node, HInner):
            node = node.one if rd.bit() else node.zero
        s = node.sym
        n = self.n
        if s < (1 << n):
            v = s
        else:
            e = (s >> (n - 1)) - 1
            r = rd.field(e)
            v = r + ((s % (1 << (n - 1))) + (1 << (n - 1))) * (1 << e)
        if self.unsigned:
            return v
        return v // 2 if v % 2 == 0 else -(v // 2) - 1


# ---------------------------------------------------------------------------
# Self-checks against the worked examples, and random round trips
# ---------------------------------------------------------------------------

def check(cond, what):
    if not cond:
        raise AssertionError(what)


def self_checks():
    # bit order: a 5-bit field of 22 at bit 3 is bits 3..7 of byte 0 = 0,1,1,0,1
    w = BitWriter()
    w.field(0, 3)
    w.field(22, 5)
    check(w.bits[3:8] == [0, 1, 1, 0, 1] and w.to_bytes() == bytes([22 << 3]), "bit order")
    # universal integer sizes
    for v, n in ((0, 5), (1, 5), (2, 6), (3, 6), (5, 7), (2 ** 31 - 1, 35)):
        w = BitWriter()
        w.uint(v)
        check(len(w) == n and BitReader(w.bits).uint() == v, "uint %d" % v)
    w = BitWriter()
    w.uint(5)
    check(w.bits == [1, 1, 0, 0, 0, 1, 0], "uint 5 = w 3 then 01")

    # value coder example
    vc = ValueCoderModel([0, 1, 2, 1000, 1001])
    check(vc.root is not None and vc.root.a == 3 and vc.root.b == 1000, "value coder root A/B")
    check(vc.root.lower is None and vc.root.upper is None, "value coder single node")
    out = BitWriter()
    vc.write_header(out)
    for v in (0, 1, 2, 1000, 1001):
        p = len(out)
        vc.encode(out, v)
        check(len(out) - p < 10, "value cheaper than a plain bisection")
    rd = BitReader(out.bits)
    dec = ValueDecoderModel()
    dec.read_header(rd)
    check([dec.decode(rd) for _ in range(5)] == [0, 1, 2, 1000, 1001], "value coder decode")
    check(rd.pos == len(out), "value coder consumes all")
    for vals, per in (([7, 7, 7], 0), ([4, 5, 4, 5], 1)):
        vc = ValueCoderModel(vals)
        out = BitWriter()
        vc.write_header(out)
        for v in vals:
            p = len(out)
            vc.encode(out, v)
            check(len(out) - p == per, "value coder width %d" % (vc.vmax - vc.vmin))

    # class code: 0, -1, 1, -2 are class 0 bit 0, class 0 bit 1, class 1 bit 0, class 1 bit 1
    cc = demo_class_table()
    for v, k, raw in ((0, 0, [0]), (-1, 0, [1]), (1, 1, [0]), (-2, 1, [1])):
        out = BitWriter()
        cc.encode(out, v)
        code = [(cc.codes[k] >> i) & 1 for i in range(cc.lengths[k])]
        check(out.bits == code + raw, "class code %d" % v)
        check(cc.decode(BitReader(out.bits)) == v, "class decode %d" % v)

    # normal index: (0, 3) is norm(norm(A+C) + norm(B+C) + C); 7 negates all
    s = 1 / math.sqrt(2)
    e = _norm((s, s, s * 2 + 1))
    n0 = normal_from_index(0, 3)
    check(all(abs(n0[i] - e[i]) < 1e-12 for i in range(3)), "normal 0")
    n7 = normal_from_index(7, 3)
    check(all(abs(n7[i] + e[i]) < 1e-12 for i in range(3)), "normal 7")

    # Huffman: N = 4, symbol 5 -> 5 / -3, symbol 20 + raw bit r -> r + 24
    hu = HuffmanDecoderModel(True)
    hs = HuffmanDecoderModel(False)
    tree = demo_huffman_tree()
    hdr = BitWriter()
    hdr.bit(1)
    hdr.field(4, 4)
    hdr.field(5, 5)
    huff_write_tree(hdr, tree, 5)
    codes = huff_codes(tree)
    for h in (hu, hs):
        h.read_header(BitReader(hdr.bits))
    check(hu.decode(BitReader(codes[5])) == 5 and hs.decode(BitReader(codes[5])) == -3, "huff 5")
    for r in (0, 1):
        check(hu.decode(BitReader(codes[20] + [r])) == r + 24, "huff 20")
    bad = BitWriter()
    bad.bit(1)
    bad.field(11, 4)
    try:
        HuffmanDecoderModel(True).read_header(BitReader(bad.bits))
        check(False, "huff N 11 accepted")
    except ValueError as x:
        check(str(x) == "huffman coder: bad N", "huff bad N text")
    keep = HuffmanDecoderModel(True)
    keep.read_header(BitReader(hdr.bits))
    keep.read_header(BitReader([0]))
    check(keep.decode(BitReader(codes[5])) == 5, "huff keeps tree")

    # arithmetic coder
    check(ArithEncoderModel().code([], 2) == [0, 1], "empty flush")
    # 1000 equal values in 2 symbols: a few dozen bits, and the model rescales
    enc = ArithEncoderModel()
    out = BitWriter()
    arith_encode(enc, [0] * 1000, out, True, True, 0, 2)
    m = FreqModel(2)
    for _ in range(1000):
        m.update(0)
    check(m.rescales >= 1, "1000 equal values rescale")
    check(len(out) < 100, "1000 equal values take few bits (%d)" % len(out))
    check(arith_decode(ArithDecoderModel(), BitReader(out.bits), 1000, True, True, 0, 2)
          == [0] * 1000, "1000 equal values decode")
    # one symbol: decodes min without reading
    enc = ArithEncoderModel()
    out = BitWriter()
    arith_encode(enc, [4, 4, 4], out)
    check(arith_decode(ArithDecoderModel(), BitReader(out.bits), 3) == [4, 4, 4], "one symbol")


def demo_class_table():
    """A complete prefix code over classes 0..17 (as read, first bit first):
    00, 10 | 010, 011 | 1100, 1101 | 1110xx (6..9) | 1111xxx (10..17); class 20
    repeats the code of class 1 (the earlier class wins); the rest are unused."""
    words = ["00", "10", "010", "011", "1100", "1101"]
    words += ["1110" + format(i, "02b") for i in range(4)]
    words += ["1111" + format(i, "03b") for i in range(8)]
    lengths = [0] * 32
    codes = [0] * 32
    for k, word in enumerate(words):
        lengths[k] = len(word)
        codes[k] = sum(int(ch) << i for i, ch in enumerate(word))
    lengths[20], codes[20] = lengths[1], codes[1]
    return ClassCodeModel(lengths, codes)


def demo_huffman_tree():
    # symbols 5 (code 0), 20 (10), 3 (110), 26 (111) with N = 4, W = 5
    return HInner(HLeaf(5), HInner(HLeaf(20), HInner(HLeaf(3), HLeaf(26))))


def random_round_trips(seed=1, rounds=400):
    rng = random.Random(seed)
    enc = ArithEncoderModel()
    dec = ArithDecoderModel()
    stream = BitWriter()
    plan = []
    for _ in range(rounds):
        n = rng.choice([1, 2, 3, 7, 16, 200, 1000])
        cnt = rng.randint(0, 60)
        vmin = rng.randint(-50, 50)
        skew = rng.random()
        vals = [vmin + (0 if rng.random() < skew else rng.randrange(n)) for _ in range(cnt)]
        bounded = rng.random() < 0.3 and n > 1
        adaptive = rng.random() < 0.8
        bounds = None
        if bounded:
            bounds = [rng.randint(1, n + 3) for _ in range(cnt)]
            vals = [vmin + rng.randrange(min(n, b)) for b in bounds]
        marks = [rng.randrange(8) for _ in range(cnt)]

        def put(i, out, marks=marks):
            out.field(marks[i], 3)
        arith_encode(enc, vals, stream, True, True, vmin, vmin + n, bounds, adaptive, put)
        plan.append((vals, vmin, n, bounds, adaptive, marks))
    rd = BitReader(stream.bits)
    for vals, vmin, n, bounds, adaptive, marks in plan:
        seen = []

        def get(i, r, seen=seen):
            seen.append(r.field(3))
        got = arith_decode(dec, rd, len(vals), True, True, vmin, vmin + n, bounds, adaptive, get)
        check(got == vals and seen == marks, "random round trip")
    check(rd.pos == len(stream), "round trips consume the whole stream")

    for _ in range(200):
        k = rng.randint(0, 40)
        lo = rng.randint(-3000, 3000)
        span = rng.choice([1, 2, 3, 10, 5000, 100000])
        vals = [lo + rng.randrange(span) for _ in range(k)]
        if rng.random() < 0.5:
            vals += [rng.choice(vals)] * rng.randint(0, 5) if vals else []
        vc = ValueCoderModel(vals)
        out = BitWriter()
        vc.write_header(out)
        for v in vals:
            vc.encode(out, v)
        range_bits = len(BitWriter_signed(vc.vmin)) + uint_len(vc.vmax - vc.vmin)
        check(len(out) - range_bits == vc.cost,
              "value coder cost %d vs %d" % (len(out) - range_bits, vc.cost))
        rd = BitReader(out.bits)
        d = ValueDecoderModel()
        d.read_header(rd)
        check([d.decode(rd) for _ in vals] == vals and rd.pos == len(out), "value round trip")

    cc = demo_class_table()
    out = BitWriter()
    ints = [rng.randint(-120, 120) for _ in range(300)]
    for v in ints:
        cc.encode(out, v)
    rd = BitReader(out.bits)
    check([cc.decode(rd) for _ in ints] == ints, "class round trip")


def BitWriter_signed(v):
    w = BitWriter()
    w.signed(v)
    return w


def uint_len(v):
    w = BitWriter()
    w.uint(v)
    return len(w)


# ---------------------------------------------------------------------------
# Golden vectors
# ---------------------------------------------------------------------------

def cpp_list(xs):
    return "{" + ", ".join(str(x) for x in xs) + "}"


def golden_arith():
    print("== arithmetic coder ==")
    cases = []

    def case(name, values, min_fixed=False, max_fixed=False, fmin=0, fmax=2,
             bounds=None, adaptive=True):
        enc = ArithEncoderModel()
        out = BitWriter()
        vmin, vmax, c = arith_encode(enc, values, out, min_fixed, max_fixed, fmin, fmax,
                                     bounds, adaptive)
        got = arith_decode(ArithDecoderModel(), BitReader(out.bits), len(values), min_fixed,
                           max_fixed, fmin, fmax, bounds, adaptive)
        check(got == values, name)
        print("%-22s min=%d max=%d C=%d bits=%d hex=%s" % (name, vmin, vmax, c, len(out),
                                                          hexs(out.to_bytes())))
        if len(values) <= 40:
            print("    values=%s" % cpp_list(values))
        if bounds:
            print("    bounds=%s" % cpp_list(bounds))
        cases.append((name, values, vmin, vmax, c, len(out), out.to_bytes()))
        return out

    case("two_symbols_fixed", [0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1], True, True, 0, 2)
    case("free_min_max", [-3, 5, 0, 12, 5, 5, -3, 7, 12, 0])
    case("fixed_min_range", [3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5], True, False, 0, 10)
    case("wide_alphabet", [200, 17, 255, 0, 17, 17, 128, 64, 200, 17], True, True, 0, 256)
    case("short_code", [1], True, True, 0, 2)
    case("one_symbol", [4, 4, 4])
    case("empty_list", [])
    resc = [0] * 800 + [1, 0, 1, 1, 0, 0, 0, 1]
    print("    (800 zeros, then 1 0 1 1 0 0 0 1)")
    case("rescale_800_then_mix", resc, True, True, 0, 2)
    b_vals = [2, 7, 0, 4, 1, 0, 5, 3]
    b_bnds = [3, 8, 1, 5, 2, 12, 6, 4]
    case("bounded_adaptive", b_vals, True, False, 0, 8, b_bnds, True)
    case("bounded_static", b_vals, True, False, 0, 8, b_bnds, False)
    case("unbounded_static", [3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5], True, False, 0, 10, None, False)
    # bounds of N or more code like no bound at all
    big = [10, 13, 10, 10, 11, 10, 10, 10, 40, 10, 10]
    enc1, enc2 = BitWriter(), BitWriter()
    vals = [3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5]
    arith_encode(ArithEncoderModel(), vals, enc1, True, False, 0, 10, big)
    arith_encode(ArithEncoderModel(), vals, enc2, True, False, 0, 10, None)
    check(enc1.bits == enc2.bits, "bound at N = no bound")

    # registers carried over: two sequences through one encoder and one decoder,
    # with 3-bit fields between the values of the second
    print("-- two sequences, one encoder object; 3-bit mark i before value i of the 2nd --")
    enc = ArithEncoderModel()
    out = BitWriter()
    s1 = [0, 1, 1, 1, 0, 1]
    s2 = [2, 0, 6, 6, 1]
    arith_encode(enc, s1, out)
    split = len(out)
    arith_encode(enc, s2, out, between=lambda i, o: o.field(i, 3))
    dec = ArithDecoderModel()
    rd = BitReader(out.bits)
    g1 = arith_decode(dec, rd, len(s1))
    marks = []
    g2 = arith_decode(dec, rd, len(s2), between=lambda i, r: marks.append(r.field(3)))
    check(g1 == s1 and g2 == s2 and marks == list(range(len(s2))), "two sequences")
    print("carried: first=%d bits total=%d hex=%s low=%d width=%d"
          % (split, len(out), hexs(out.to_bytes()), dec.low, dec.width))
    # the same second sequence from a fresh encoder differs: the registers matter
    o2 = BitWriter()
    arith_encode(ArithEncoderModel(), s2, o2, between=lambda i, o: o.field(i, 3))
    check(o2.bits != out.bits[split:], "carried registers change the second sequence")
    print("second alone: bits=%d hex=%s" % (len(o2), hexs(o2.to_bytes())))

    # the model after the rescale case
    dec = ArithDecoderModel()
    got = arith_decode(dec, BitReader(cases[7][6], cases[7][5]), len(resc), True, True, 0, 2)
    check(got == resc, "rescale decode")
    print("rescale model: counts=%s total=%d low=%d width=%d" % (dec.model.count[:2],
          dec.model.total(), dec.low, dec.width))
    return cases


def golden_value_coder():
    print("== value coder ==")
    for vals in ([0, 1, 2, 1000, 1001], [-20, -20, -19, 5, 6, 7, 7, 300, 301, 302, 303],
                 [7, 7, 7], [4, 5, 4, 5], [], [-1]):
        vc = ValueCoderModel(vals)
        out = BitWriter()
        h = vc.write_header(out)
        per = []
        for v in vals:
            p = len(out)
            vc.encode(out, v)
            per.append(len(out) - p)
        tree = []

        def walk(n, tag):
            if n is None:
                return
            tree.append("%s(A=%d,B=%d)" % (tag, n.a, n.b))
            walk(n.lower, tag + "L")
            walk(n.upper, tag + "U")
        walk(vc.root, "R")
        print("values=%s min=%d max=%d tree=%s header_bits=%d per_value=%s total=%d cost=%d"
              % (cpp_list(vals), vc.vmin, vc.vmax, tree, h, per, len(out),
                 h + sum(per)))
        print("    hex=%s" % hexs(out.to_bytes()))


def golden_class_code():
    print("== class code ==")
    cc = demo_class_table()
    out = BitWriter()
    cc.write_table(out)
    table_bits = len(out)
    step_q = 1000
    normal_bits = 9
    cc.encode(out, step_q)
    cc.encode(out, normal_bits)
    hdr_bits = len(out)
    # read back as: four DecodeInt, one more, a predicted offset (three ints), a normal
    # index for 9 bits, two more DecodeInt
    ints = [0, -1, 1, -2, -8, 2, -3, 7, 421, 100, -100]
    for v in ints:
        cc.encode(out, v)
    print("table_bits=%d header_bits=%d total_bits=%d step=1/%d normal_bits=%d"
          % (table_bits, hdr_bits, len(out), step_q, normal_bits))
    print("ints=%s" % cpp_list(ints))
    print("hex=%s" % hexs(out.to_bytes()))
    rd = BitReader(out.bits)
    t = ClassCodeModel.read_table(rd)
    check(t.lengths == cc.lengths and t.codes == cc.codes, "class table")
    check(t.decode(rd) == step_q and t.decode(rd) == normal_bits, "class header ints")
    check([t.decode(rd) for _ in ints] == ints, "class ints")
    step = 1.0 / step_q
    pred = [(1 + 4 + 7) / 3 + 2 * step, (2 + 5 + 8) / 3 - 3 * step, (3 + 6 - 3) / 3 + 7 * step]
    print("predicted from (1,2,3) (4,5,6) (7,8,-3): %.9f %.9f %.9f" % tuple(pred))
    print("normal 421/9: %.9f %.9f %.9f" % normal_from_index(421, normal_bits))


def golden_normals():
    print("== NormalFromIndex ==")
    for index, bits in ((0, 3), (7, 3), (1, 3), (2, 3), (4, 3), (8, 3), (16, 3), (24, 3),
                        (0, 9), (0b110100101, 9), (0b011011000, 9), (0b10111001110, 11),
                        (0b01 << 3, 5), (0b11 << 3, 4)):
        x, y, z = normal_from_index(index, bits)
        print("index=%d bits=%d -> %.9f %.9f %.9f" % (index, bits, x, y, z))
    print("-- NormalIndex (writer side) --")
    rng = random.Random(7)
    shown = 0
    while shown < 8:
        v = _norm((rng.uniform(-1, 1), rng.uniform(-1, 1), rng.uniform(-1, 1)))
        v = tuple(float("%.6f" % t) for t in v)  # exactly what the test passes in
        bits = (5, 9, 13, 17)[shown % 4]
        idx, margin = normal_index(v, bits)
        if margin < 2e-4 or min(abs(t) for t in v) < 1e-2:
            continue
        back = normal_from_index(idx, bits)
        check(_dot(back, v) > 0.5, "index lands near the normal")
        print("normal=(%.6f, %.6f, %.6f) bits=%d -> index=%d back=(%.9f, %.9f, %.9f)"
              % (v + (bits, idx) + back))
        shown += 1
    print("-- EncodePredicted, step 1e-3 and 1e-4 --")
    for a, b, c, p, step in (((1, 2, 3), (4, 5, 6), (7, 8, -3), (4.0023, 4.99655, 2.00736), 1e-3),
                             ((0, 0, 0), (3, 0, 0), (0, 3, 0), (1.25003, 0.50007, -0.00043), 1e-4),
                             ((0, 0, 0), (0, 0, 0), (0, 0, 0), (1e7, -1e7, 0.00017), 1e-4)):
        ints, out = encode_predicted(a, b, c, p, step)
        for i in range(3):
            pred = (a[i] + b[i] + c[i]) / 3
            f = abs((p[i] - pred) / step) % 1.0
            check(0.15 < f < 0.85 or abs((p[i] - pred) / step) >= 2e9,
                  "prediction case away from rounding edges")
        print("a=%s b=%s c=%s point=%s step=%g -> ints=%s point'=(%.9f, %.9f, %.9f)"
              % (a, b, c, p, step, ints, out[0], out[1], out[2]))


def golden_huffman():
    print("== Huffman ==")
    tree = demo_huffman_tree()
    codes = huff_codes(tree)
    out = BitWriter()
    out.bit(1)
    out.field(4, 4)
    out.field(5, 5)
    huff_write_tree(out, tree, 5)
    hdr = len(out)
    seq = [(5, []), (20, [1]), (3, []), (20, [0]), (26, [1, 0]), (5, [])]
    for s, raw in seq:
        out.extend(codes[s])
        out.extend(raw)
    # a second header that keeps the tree, then two more values
    out.bit(0)
    out.extend(codes[3])
    out.extend(codes[26])
    out.extend([0, 1])
    print("codes=%s header_bits=%d total_bits=%d hex=%s" % (codes, hdr, len(out),
                                                          hexs(out.to_bytes())))
    for unsigned in (True, False):
        h = HuffmanDecoderModel(unsigned)
        rd = BitReader(out.bits)
        h.read_header(rd)
        got = [h.decode(rd) for _ in seq]
        h.read_header(rd)
        got += [h.decode(rd), h.decode(rd)]
        check(rd.pos == len(out), "huffman consumed")
        print("unsigned=%s values=%s" % (unsigned, cpp_list(got)))
    # a leaf-only tree with N = 0: every value is symbol 0, no bits
    out = BitWriter()
    out.bit(1)
    out.field(0, 4)
    out.field(3, 5)
    huff_write_tree(out, HLeaf(0), 3)
    print("leaf-only N=0: bits=%d hex=%s" % (len(out), hexs(out.to_bytes())))


def main():
    self_checks()
    random_round_trips()
    print("model self-checks passed")
    golden_arith()
    golden_value_coder()
    golden_class_code()
    golden_normals()
    golden_huffman()
    return 0


if __name__ == "__main__":
    sys.exit(main())
