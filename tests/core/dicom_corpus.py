#!/usr/bin/env python3
"""A corpus of DICOM objects written by other toolkits, decoded by mirelo-cli and by GDCM.

Phantom CT, MR, XA (multi-frame) and US (colour) pictures are written with gdcmimg, then
converted to every transfer syntax and colour model the viewer reads with DCMTK (dcmconv,
dcmcrle, dcmcjpeg, dcmcjpls) and GDCM (gdcmconv). Each object goes through
`mirelo-cli dicom --values` and through `gdcmconv --raw` (GDCM's own decoder); the values are
compared one by one: exact for the lossless encodings, within a bound for the lossy ones (the
largest difference is printed). Colour is compared as RGB, GDCM's YCbCr converted with the
standard's full-range equations.

Usage: dicom_corpus.py MIRELO_CLI
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

W, H, FRAMES = 64, 48, 4


def run(*args):
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    if done.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (" ".join(args), done.returncode,
                                                   done.stderr.decode(errors="replace")[-400:]))
    return done.stdout


def phantoms(work):
    """Raw phantom values and the gdcmimg options that make objects of them."""
    ct, mr, xa, us = [], [], [], bytearray()
    for y in range(H):
        for x in range(W):
            body = ((x - 32) / 28) ** 2 + ((y - 24) / 20) ** 2 <= 1
            bone = (x - 20) ** 2 + (y - 24) ** 2 < 30
            lung = (x - 44) ** 2 + (y - 24) ** 2 < 40
            ct.append(-1000 if not body else 40 + 1000 * bone - 800 * lung + (x * y) % 7)
            mr.append((0 if not body else 900 + 40 * ((x + 2 * y) % 50) + 1500 * lung))
            us += bytes([(x * 4) % 256, (y * 5) % 256, ((x + y) * 3) % 256])
    for f in range(FRAMES):
        for y in range(H):
            for x in range(W):
                xa.append(min(255, 30 + 2 * x + y + 20 * f + (60 if abs(x - 10 - 8 * f) < 3 else 0)))
    files = {}
    for name, data, options in (
            ("ct", struct.pack("<%dh" % len(ct), *ct), ["--depth", "16", "--sign", "1", "--size", "%d,%d" % (W, H)]),
            ("mr", struct.pack("<%dH" % len(mr), *mr), ["--depth", "16", "--pf", "16,12,11", "--size", "%d,%d" % (W, H)]),
            ("xa", bytes(xa), ["--depth", "8", "--size", "%d,%d,%d" % (W, H, FRAMES)]),
            ("us", bytes(us), ["--depth", "8", "--spp", "3", "--pi", "RGB", "--size", "%d,%d" % (W, H)])):
        raw = os.path.join(work, name + ".raw")
        with open(raw, "wb") as out:
            out.write(data)
        dcm = os.path.join(work, name + ".dcm")
        run("gdcmimg", *options, "-i", raw, "-o", dcm)
        files[name] = dcm
    return files


# (name, commands from IN to OUT, tolerance: 0 for lossless)
GREY = [
    ("explicit", [], 0),
    ("implicit", [["dcmconv", "+ti", "IN", "OUT"]], 0),
    ("big-endian", [["dcmconv", "+tb", "IN", "OUT"]], 0),
    ("deflated", [["gdcmconv", "--deflated", "IN", "OUT"]], 0),
    ("rle-dcmtk", [["dcmcrle", "IN", "OUT"]], 0),
    ("rle-gdcm", [["gdcmconv", "--rle", "IN", "OUT"]], 0),
    ("jpeg-lossless", [["dcmcjpeg", "IN", "OUT"]], 0),
    ("jpeg-ls", [["dcmcjpls", "IN", "OUT"]], 0),
    ("jpeg-ls-near", [["dcmcjpls", "+en", "IN", "OUT"]], 2),
    ("j2k", [["gdcmconv", "--j2k", "IN", "OUT"]], 0),
    ("j2k-lossy", [["gdcmconv", "--j2k", "--lossy", "-q", "30", "IN", "OUT"]], None),
]
XA = [v for v in GREY if v[0] not in ("jpeg-ls-near",)] + [
    ("jpeg-baseline", [["dcmcjpeg", "+eb", "IN", "OUT"]], None),
]
COLOUR = [
    ("rgb", [], 0),
    ("rgb-planar", [["gdcmconv", "--planar-configuration", "1", "IN", "OUT"]], 0),
    ("rgb-implicit", [["dcmconv", "+ti", "IN", "OUT"]], 0),
    ("rgb-deflated", [["gdcmconv", "--deflated", "IN", "OUT"]], 0),
    ("rgb-rle", [["dcmcrle", "IN", "OUT"]], 0),
    ("rgb-jpeg-lossless", [["dcmcjpeg", "IN", "OUT"]], 0),
    ("rgb-jpeg-ls", [["dcmcjpls", "IN", "OUT"]], 0),
    ("rgb-j2k-rct", [["gdcmconv", "--j2k", "IN", "OUT"]], 0),
    ("rgb-j2k-ict", [["gdcmconv", "--j2k", "--lossy", "-q", "40", "IN", "OUT"]], None),
    ("ybr-full-422-jpeg", [["dcmcjpeg", "+eb", "IN", "OUT"]], 4),
    ("ybr-full", [["gdcmconv", "-P", "YBR_FULL", "IN", "OUT"]], 1),
    ("ybr-full-rle", [["gdcmconv", "-P", "YBR_FULL", "IN", "OUT"], ["dcmcrle", "IN", "OUT"]], 1),
]
# A JPEG 2000 object relabelled with the High-Throughput JPEG 2000 syntax (no encoder of it here):
# the decoder must read it through the same path.
HTJ2K_UID = b"1.2.840.10008.1.2.4.201"


def relabel(path, out, uid):
    data = bytearray(open(path, "rb").read())
    at = data.find(b"\x02\x00\x10\x00UI")
    old = struct.unpack_from("<H", data, at + 6)[0]
    value = uid + (b"\0" if len(uid) % 2 else b"")
    data[at + 6:at + 8 + old] = struct.pack("<H", len(value)) + value
    group = struct.unpack_from("<I", data, 140)[0] + len(value) - old
    struct.pack_into("<I", data, 140, group)
    open(out, "wb").write(bytes(data))


# Lossy encodings without a stated bound: the largest difference is printed and held to a tenth
# of the range of the values.
LOSSY_SHARE = 0.1


def pixel_bytes(path):
    """The bytes of the native Pixel Data of a little-endian explicit object, its photometric
    interpretation and planar configuration."""
    data = open(path, "rb").read()
    at = -1
    for vr in (b"OW", b"OB"):
        at = max(at, data.rfind(b"\xe0\x7f\x10\x00" + vr + b"\x00\x00"))
    if at < 0:
        raise RuntimeError("%s: no native pixel data" % path)
    length = struct.unpack_from("<I", data, at + 8)[0]
    values = data[at + 12:at + 12 + length]

    def element(tag, vr):
        i = data.find(tag + vr)
        if i < 0:
            return None
        n = struct.unpack_from("<H", data, i + 6)[0]
        return data[i + 8:i + 8 + n]
    photometric = (element(b"\x28\x00\x04\x00", b"CS") or b"").strip(b" \0").decode()
    planar = element(b"\x28\x00\x06\x00", b"US")
    return values, photometric, struct.unpack("<H", planar)[0] if planar else 0


def ybr_to_rgb(y, cb, cr):
    def clamp(v):
        return max(0, min(255, int(round(v))))
    return (clamp(y + 1.402 * (cr - 128)), clamp(y - 0.344136 * (cb - 128) - 0.714136 * (cr - 128)),
            clamp(y + 1.772 * (cb - 128)))


def reference(path, facts, work):
    """GDCM's decode of path: a list of frames, each a list of values (grey) or bytes (RGB)."""
    raw = os.path.join(work, "gdcm-raw.dcm")
    run("gdcmconv", "--raw", "--explicit", path, raw)
    values, photometric, planar = pixel_bytes(raw)
    frames, count = facts["frames"], facts["rows"] * facts["columns"]
    out = []
    if facts["samples_per_pixel"] == 3:
        for f in range(frames):
            chunk = values[f * count * 3:(f + 1) * count * 3]
            if planar == 1:
                chunk = bytes(b for i in range(count) for b in (chunk[i], chunk[count + i], chunk[2 * count + i]))
            if photometric.startswith("YBR"):
                chunk = bytes(b for i in range(count) for b in ybr_to_rgb(*chunk[3 * i:3 * i + 3]))
            out.append(chunk)
        return out
    bits, signed, allocated = facts["bits_stored"], facts["signed"], facts["bits_allocated"]
    fmt = ("<%d" % count) + ({8: "b", 16: "h"}[allocated] if signed else {8: "B", 16: "H"}[allocated])
    size = count * allocated // 8
    for f in range(frames):
        frame = []
        for v in struct.unpack_from(fmt, values, f * size):
            v &= (1 << bits) - 1
            if signed and v >= 1 << (bits - 1):
                v -= 1 << bits
            frame.append(v)
        out.append(frame)
    return out


def ours(path, values_dir, facts):
    name = os.path.basename(path)
    out = []
    for k in range(1, facts["frames"] + 1):
        data = open(os.path.join(values_dir, "%s.%d.raw" % (name, k)), "rb").read()
        if facts["samples_per_pixel"] == 3:
            out.append(data)
        else:
            out.append(list(struct.unpack("<%di" % (len(data) // 4), data)))
    return out


def main():
    cli = sys.argv[1]
    work = tempfile.mkdtemp(prefix="mirelo-dicom-corpus-")
    failures = 0
    try:
        bases = phantoms(work)
        # DCMTK writes near-lossless JPEG-LS of unsigned values only.
        cases = [(b, v) for b in ("ct", "mr") for v in GREY if (b, v[0]) != ("ct", "jpeg-ls-near")] + \
                [("xa", v) for v in XA] + [("us", v) for v in COLOUR]
        objects = []
        for base, (variant, commands, tolerance) in cases:
            current = bases[base]
            target = os.path.join(work, "%s-%s.dcm" % (base, variant))
            if not commands:
                shutil.copy(current, target)
            # Each command reads what the one before wrote.
            for i, command in enumerate(commands):
                out = target if i == len(commands) - 1 else os.path.join(work, "%s-%s.%d.dcm" % (base, variant, i))
                run(*[current if a == "IN" else out if a == "OUT" else a for a in command])
                current = out
            objects.append((target, tolerance, target))
            if variant in ("j2k", "rgb-j2k-rct"):
                # GDCM does not read the relabelled object: its reference is the one it came from.
                relabelled = os.path.join(work, "%s-%s-as-htj2k.dcm" % (base, variant))
                relabel(target, relabelled, HTJ2K_UID)
                objects.append((relabelled, tolerance, target))
        values_dir = os.path.join(work, "values")
        lines = subprocess.run([cli, "dicom", "--values", values_dir] + [o for o, _, _ in objects],
                               stdout=subprocess.PIPE, timeout=120).stdout.decode().splitlines()
        if len(lines) != len(objects):
            print("FAIL: %d JSON lines for %d objects" % (len(lines), len(objects)))
            return 1
        for (path, tolerance, source), line in zip(objects, lines):
            facts = json.loads(line)
            name = os.path.basename(path)
            if facts.get("outcome") != "shown":
                print("FAIL %s: refused: %s" % (name, facts.get("reason")))
                failures += 1
                continue
            expected, got = reference(source, facts, work), ours(path, values_dir, facts)
            if len(got) != len(expected) or any(len(a) != len(b) for a, b in zip(got, expected)):
                print("FAIL %s: %d frames of %s values, GDCM %d of %s" % (
                    name, len(got), [len(g) for g in got], len(expected), [len(e) for e in expected]))
                failures += 1
                continue
            error = max(abs(a - b) for g, e in zip(got, expected) for a, b in zip(g, e))
            flat = [v for e in expected for v in e]
            bound = tolerance if tolerance is not None else LOSSY_SHARE * (max(flat) - min(flat))
            verdict = "exact" if error == 0 else "largest difference %d" % error
            ok = error <= bound
            print("%s %s (%s, %s, %d frame(s)): %s" % ("ok  " if ok else "FAIL", name, facts["transfer_syntax"],
                                                       facts["photometric"], facts["frames"], verdict))
            failures += 0 if ok else 1
        # A file that is no DICOM object: refused with its reason, status 3, nothing written.
        bogus = os.path.join(work, "page.html")
        with open(bogus, "w") as out:
            out.write("<html>" + "x" * 200 + "</html>")
        done = subprocess.run([cli, "dicom", "--values", values_dir, bogus], stdout=subprocess.PIPE, timeout=30)
        facts = json.loads(done.stdout.decode())
        if done.returncode != 3 or facts.get("outcome") != "refused" or "not a DICOM file" not in facts.get("reason", ""):
            print("FAIL refusal: status %d, %s" % (done.returncode, facts))
            failures += 1
        elif os.path.exists(os.path.join(values_dir, "page.html.1.raw")):
            print("FAIL refusal: values written for a refused file")
            failures += 1
        else:
            print("ok   page.html: refused (%s)" % facts["reason"])
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
