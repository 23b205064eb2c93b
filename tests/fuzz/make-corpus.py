#!/usr/bin/env python3
"""Writes the fuzz corpus: seeds of each format and the hostile inputs that once
crashed, stalled or blew up a parser (kept so that the suite replays them).

    make-corpus.py            rewrites the small files under tests/fuzz/corpus (committed)
    make-corpus.py --large D  writes the large ones (megabytes) under D, at configure time
"""
import ctypes
import ctypes.util
import gzip
import io
import json
import os
import struct
import sys
import tarfile
import tempfile
import zipfile
import zlib


def png_chunk(kind, data, crc=True):
    body = kind + data
    return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) if crc else 0)


def png(width, height, colour=(255, 0, 0, 255)):
    row = b'\0' + bytes(colour) * width
    return (b'\x89PNG\r\n\x1a\n'
            + png_chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
            + png_chunk(b'IDAT', zlib.compress(row * height))
            + png_chunk(b'IEND', b''))


def apng(width, height, frames):
    """frames: (width, height, x, y, colour) each."""
    out = (b'\x89PNG\r\n\x1a\n'
           + png_chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
           + png_chunk(b'acTL', struct.pack('>II', len(frames), 0)))
    sequence = 0
    for index, (w, h, x, y, colour) in enumerate(frames):
        out += png_chunk(b'fcTL', struct.pack('>IIIIIHHBB', sequence, w, h, x, y, 1, 10, 0, 0))
        sequence += 1
        data = zlib.compress((b'\0' + bytes(colour) * w) * h)
        if index == 0:
            out += png_chunk(b'IDAT', data)
        else:
            out += png_chunk(b'fdAT', struct.pack('>I', sequence) + data)
            sequence += 1
    return out + png_chunk(b'IEND', b'')


def gif(width, height, frame_width, frame_height, frames=1):
    out = b'GIF89a' + struct.pack('<HHBBB', width, height, 0x80, 0, 0) + b'\0\0\0\xff\xff\xff'
    for _ in range(frames):
        out += b'\x21\xf9\x04\x00\x0a\x00\x00\x00'
        out += b'\x2c' + struct.pack('<HHHHB', 0, 0, frame_width, frame_height, 0)
        out += b'\x02\x02\x44\x01\x00'
    return out + b'\x3b'


def webp(canvas_width, canvas_height, frame_width, frame_height):
    def le24(v):
        return struct.pack('<I', v)[:3]
    vp8x = b'VP8X' + struct.pack('<I', 10) + b'\x02\0\0\0' + le24(canvas_width - 1) + le24(canvas_height - 1)
    anmf = (b'ANMF' + struct.pack('<I', 16) + le24(0) + le24(0) + le24(frame_width - 1)
            + le24(frame_height - 1) + le24(100) + b'\0')
    body = b'WEBP' + vp8x + anmf
    return b'RIFF' + struct.pack('<I', len(body)) + body


def tar(members):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode='w', format=tarfile.GNU_FORMAT) as archive:
        for name, kind, mode, data, link in members:
            info = tarfile.TarInfo(name)
            info.type = kind
            info.mode = mode
            info.linkname = link
            if kind == tarfile.CHRTYPE:
                info.devmajor, info.devminor = 1, 3
            info.size = len(data) if kind == tarfile.REGTYPE else 0
            archive.addfile(info, io.BytesIO(data) if info.size else None)
    return buffer.getvalue()


def zipped(members):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, 'w') as archive:
        for name, data in members:
            # A fixed date, so that the committed files stay the same when rewritten.
            archive.writestr(zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0)), data)
    return buffer.getvalue()


def lottie(assets=()):
    return json.dumps({
        'v': '5.7.0', 'fr': 30, 'ip': 0, 'op': 30, 'w': 100, 'h': 100,
        'assets': list(assets),
        'layers': [{'ty': 4, 'ip': 0, 'op': 30, 'st': 0, 'ks': {},
                    'shapes': [{'ty': 'rc', 's': {'a': 0, 'k': [40, 40]}, 'p': {'a': 0, 'k': [50, 50]},
                                'r': {'a': 0, 'k': 0}}, {'ty': 'fl', 'c': {'a': 0, 'k': [1, 0, 0, 1]},
                                                          'o': {'a': 0, 'k': 100}}]}]}).encode()


def rtf_list(items):
    body = b''.join(b'item %d\\par ' % i for i in range(items))
    return (b'{\\rtf1{\\*\\listtable{\\list\\listid7{\\listlevel\\levelnfc0}}}'
            b'{\\*\\listoverridetable{\\listoverride\\listid7\\ls1}}\\pard\\ls1 ' + body + b'}')


def svg(reference, attribute=b'xlink:href', doctype=b''):
    return (doctype + b"<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'"
            b" width='10' height='10'><image width='10' height='10' " + attribute + b"='" + reference
            + b"'/></svg>")


def tiff(fields, exif=(), gps=(), big=True):
    """An EXIF block: header, the first directory (pointing to the Exif and GPS ones when
    they have fields), those directories, then the values longer than four bytes."""
    o = '>' if big else '<'
    main = list(fields)
    count = len(main) + bool(exif) + bool(gps)
    exif_at = 8 + 2 + 12 * count + 4
    gps_at = exif_at + (2 + 12 * len(exif) + 4 if exif else 0)
    if exif:
        main.append((0x8769, 4, 1, struct.pack(o + 'I', exif_at)))
    if gps:
        main.append((0x8825, 4, 1, struct.pack(o + 'I', gps_at)))
    data_at = gps_at + (2 + 12 * len(gps) + 4 if gps else 0)
    out = (b'MM\0*' if big else b'II*\0') + struct.pack(o + 'I', 8)
    data = b''
    for directory in (main, list(exif), list(gps)):
        if not directory:
            continue
        out += struct.pack(o + 'H', len(directory))
        for tag, kind, n, value in directory:
            out += struct.pack(o + 'HHI', tag, kind, n)
            if len(value) <= 4:
                out += value.ljust(4, b'\0')
            else:
                out += struct.pack(o + 'I', data_at + len(data))
                data += value + (b'\0' if len(value) % 2 else b'')
        out += struct.pack(o + 'I', 0)
    return out + data


def photo_exif(big=True):
    o = '>' if big else '<'
    ascii_ = lambda tag, text: (tag, 2, len(text) + 1, text + b'\0')
    dms = lambda tag, d, m, s: (tag, 5, 3, struct.pack(o + '6I', d, 1, m, 1, s, 100))
    return tiff([ascii_(0x010F, b'Canon'), ascii_(0x0110, b'EOS R5'),
                 (0x0112, 3, 1, struct.pack(o + 'H', 6)), ascii_(0x0132, b'2024:05:02 09:00:00')],
                [ascii_(0x9003, b'2024:05:01 18:30:15')],
                [ascii_(1, b'N'), dms(2, 48, 51, 3000), ascii_(3, b'E'), dms(4, 2, 17, 4020)], big)


def sftp_packet(kind, body):
    return struct.pack('>IB', len(body) + 1, kind) + body


def sftp_string(data):
    return struct.pack('>I', len(data)) + data


def sftp_names(request, items):
    body = struct.pack('>II', request, len(items))
    for name, attributes in items:
        body += sftp_string(name) + sftp_string(b'-rw-r--r-- 1 u g 0 Jan 1 00:00 ' + name) + attributes
    return sftp_packet(104, body)


def small():
    corpus = {
        'rtf': {
            'plain': b'{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times;}}{\\colortbl;\\red255\\green0\\blue0;}'
                     b'\\f0\\fs24 Hello \\b bold\\b0 \\cf1 red\\par \\u8364? \\\'e9}',
            'list': rtf_list(30),
            'table': b'{\\rtf1\\trowd\\cellx1000\\cellx2000 a\\cell b\\cell\\row}',
            'cellx-extremes': b'{\\rtf1\\trowd\\cellx-2147483648\\cellx2147483647\\cellx0 a\\cell b\\cell c\\cell\\row}',
            'depth-256': b'{\\rtf1 ' + b'{' * 256 + b'x' + b'}' * 256 + b'}',
            'depth-257': b'{\\rtf1 ' + b'{' * 257 + b'x' + b'}' * 257 + b'}',
            'picture': b'{\\rtf1{\\pict\\pngblip\\picwgoal100\\pichgoal100 ' + png(2, 2).hex().encode() + b'}}',
            'field': b'{\\rtf1{\\field{\\*\\fldinst HYPERLINK "http://x"}{\\fldrslt link}}}',
            'bin': b'{\\rtf1{\\pict\\bin99999999 x}}',
        },
        'json': {
            'object': b'{"a": [1, 2, {"b": null}], "c": "x:y"}',
            'unclosed': b'["abc, {d',
            'deep-1100': b'[' * 1100,
            'closers': b']]}}1',
        },
        'syntax': {
            'javascript': bytes([0]) + b'let s = `a${`b${c}`}d`;\n/re/g.test(x) // c\n',
            'mixed': bytes([7]) + b'#include <x>\nint main() { return R"(raw)"; }\n/* open\n',
            'templates': bytes([0]) + b'`${' * 2000,
            'templates-closed': bytes([0]) + b'`a${' * 2000 + b'}`' * 2000,
            # Found by fuzzing: going back after each brace took exponential time.
            'templates-braces': b'\xff\xff_\xe0\x00\x00\x0b+\x00\xb6e\xff\xff\xff\xff\x00\xff\xff\xff\'\xfft1 s = `a\xb6e\xff\xff\xff\xff\x00\xff\xff\xff\'\xfft1"s = `a${`b$\x01\x00}${``${`${`${`${`${`${`${`${`${`${`{`${`${`${`${`${`${`${`${`${`_\xe0\x00\x00\x0b+\x00\xb6e\xff\xff\xff\xff\x00\xff\xff\xff\'\xfft1 s = `a\xb6e\xff\xff\xff\xff\x00\xffs = ha\xff\xff\'\xfft1 s \x8c `a${`b$\x01\x00}${``${`${`${`${`${`${`${`${`${`${`${`${`${`${`${`${`\x00}${``${`${`${`${`${`${`${\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xe4\xe4\xe4\xe4\xe4\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x012\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff`:{`${`${`${`${`${`${`${`${`${`${`${`_\xe0\x00\x00\x0b+\x00\xb6e\xff\xff\xff\xff\x00\xff\xff\xff\'\xfft1 s = `a\xb6e\xff\xff\xff\xff\x00\xffs = ha\xff\xff\'\xfft1 s \x8c `a${`b$\x01\x00}${``${`${`${`${`${`${`${`${`${`${`${`${`${`${`${`${`\x00}${``${`${`${`${`${`${`${\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\'\xfft1 s = `a\xb6e\xff\xff\xff\xff\x00\xff\xff\xff\'\xfft1"s = `a${`b$\x01\x00}${``${`${`${`${`${`${`${`${`${`${`{`${`${`${`${`${`${`${`${`${`_\xe0\x00\x00\x0b+\x00\xb6e\xff\xff\xff\xff\x00\xff\xff\xff\'\xfft1 s = `a\xb6e\xff\xff\xff\xff\x00\xffs = ha\xff\xff\'\xfft1 s \x8c `a${`b$\x01\x00}${``${`${`${`${`${`${`${`${`${`${`${`${`${`${`${`${`\x00}${``${`${`${`${`${`${`${\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xe4\xe4\xe4\xe4\xe4\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x012\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff`:{`${`${`${`${`${`${`${`${`${`${`${`_\xe0\x00\x00\x0b+\x00\xb6e\xff\xff\xff\xff\x00\xff\xff\xff\'\xfft1 s = `a\xb6e\xff\xff\xff\xff\x00\xffs = ha\xff\xff\'\xfft1 s \x8c `a${`b$\x01\x00}${``${`${`${`${`${`${`${`${`${`${`${`${`${`${`${`${`\x00}${``${`${`${`${`${`${`${\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xe4\xe4\xe4\xe4\xe4\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x012\xff\xff\xff\xff\xff\xff\xff\xff\xff\xe4\xe4\xe4\xe4\xe4\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x012\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff`:{`${`${`${`${`${`${`${`${`${`${d${`\x00\x00\x00\x00\x00\x00\x00\x00\x00}tx( ',
        },
        'csv': {
            'quoted': b'a,b,c\n"1,2","x""y",3\r\n4,5\n',
            'tabs': b'a\tb\n1\t2\n',
            'unclosed': b'"a,b\nc',
        },
        'text': {
            'utf8': 'Grüße 😀\n'.encode(),
            'latin1': 'café crème'.encode('latin-1'),
            'utf16': '\ufeffHello'.encode('utf-16-le'),
            'shift-jis': 'こんにちは'.encode('shift_jis'),
            'binary': bytes(range(256)),
        },
        'archive-listing': {
            'lines': b'-rw-r--r--  0 user   staff    1234 Jan  5 12:34 docs/readme.txt\n'
                     b'drwxr-xr-x  0 user   staff       0 Mar 10  2021 docs/\n'
                     b'lrwxr-xr-x  0 user   staff       0 Mar 10  2021 link -> target/dir/\n'
                     b'-rw-r--r--  0 u g 99999999999999999999 Feb 30 99:99 big\n',
            'deep-path': b'-rw-r--r--  0 u g 1 Jan  1  2020 ' + b'a/' * 20000 + b'x\n',
        },
        'archive': {
            'hostile.tar': tar([('setuid', tarfile.REGTYPE, 0o4755, b'tool', ''),
                                ('null', tarfile.CHRTYPE, 0o666, b'', ''),
                                ('pipe', tarfile.FIFOTYPE, 0o666, b'', ''),
                                ('same', tarfile.REGTYPE, 0o644, b'first', ''),
                                ('same', tarfile.REGTYPE, 0o644, b'second', ''),
                                ('soft', tarfile.SYMTYPE, 0o777, b'', 'setuid'),
                                ('hard', tarfile.LNKTYPE, 0o644, b'', 'setuid')]),
            'dotdot.tar': tar([('fine', tarfile.REGTYPE, 0o644, b'f', ''),
                               ('../x', tarfile.REGTYPE, 0o644, b'evil', '')]),
            'through-link.tar': tar([('l', tarfile.SYMTYPE, 0o777, b'', '/tmp'),
                                     ('l/x', tarfile.REGTYPE, 0o644, b'evil', '')]),
            'hard-out.tar': tar([('h', tarfile.LNKTYPE, 0o644, b'', '../../etc/passwd')]),
            'plain.zip': zipped([('a/b.txt', b'hello'), ('c.txt', b'world')]),
            'dotdot.zip': zipped([('../z', b'evil')]),
            'deep-path.tar': tar([('a/' * 4000 + 'x', tarfile.REGTYPE, 0o644, b'x', '')]),
        },
        'image': {
            'apng.png': apng(8, 8, [(8, 8, 0, 0, (255, 0, 0, 255)), (4, 4, 2, 2, (0, 0, 255, 255))]),
            'still.png': png(4, 4),
            'header-chunk-2gb.png': b'\x89PNG\r\n\x1a\n' + struct.pack('>I', 0x7FFFFFF0) + b'IHDR' + b'\1' * 17,
            'apng-canvas-400mp.png': apng(20000, 20000, [(1, 1, 0, 0, (1, 2, 3, 4))]),
            'apng-canvas-past-limit.png': apng(9000, 9000, [(1, 1, 0, 0, (1, 2, 3, 4))]),
            'apng-offset-overflow.png': apng(8, 8, [(8, 8, 0, 0, (1, 2, 3, 4)),
                                                    (8, 8, 0x7FFFFFFF, 0x7FFFFFFF, (5, 6, 7, 8))]),
            'gif.gif': gif(4, 4, 4, 4, 2),
            'gif-screen-4gp.gif': gif(65535, 65535, 1, 1),
            'gif-frame-4gp.gif': gif(4, 4, 65535, 65535),
            'webp-canvas.webp': webp(16384, 16384, 1, 1),
            'webp-frame.webp': webp(4, 4, 16384, 16384),
        },
        'subtitle': {
            'srt': b'1\n00:00:01,000 --> 00:00:02,500\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\n<i>World</i>\n',
            'vtt': b'WEBVTT\n\n00:01.000 --> 00:02.000\nCue\n\n99:99:99.999 --> 00:00.000\nbad\n',
        },
        'lottie': {
            'json': b'\0' + lottie(),
            'json-dotdot': b'\0' + lottie([{'id': 'i', 'w': 10, 'h': 10, 'u': '../', 'p': 'x.png', 'e': 0}]),
            'json-absolute': b'\0' + lottie([{'id': 'i', 'w': 10, 'h': 10, 'u': '/etc/', 'p': 'passwd', 'e': 0}]),
            'container': b'\1' + zipped([('manifest.json', b'{"animations":[{"id":"a"}]}'),
                                         ('animations/a.json', lottie([{'id': 'i', 'w': 2, 'h': 2,
                                                                       'u': '/images/', 'p': 'i.png'}])),
                                         ('images/i.png', png(2, 2))]),
            'container-dotdot': b'\1' + zipped([('animations/a.json', lottie([{'id': 'i', 'u': '../', 'p': 'x.png'}])),
                                                ('../x.png', png(1, 1))]),
        },
        'exif': {
            'block-be': photo_exif(True),
            'block-le': photo_exif(False),
            'jpeg': b'\xff\xd8\xff\xe1' + struct.pack('>H', len(photo_exif()) + 8) + b'Exif\0\0'
                    + photo_exif() + b'\xff\xd9',
            'png': b'\x89PNG\r\n\x1a\n' + png_chunk(b'eXIf', photo_exif(False)) + png_chunk(b'IEND', b''),
            'webp': b'RIFF' + struct.pack('<I', 4 + 8 + len(photo_exif())) + b'WEBPEXIF'
                    + struct.pack('<I', len(photo_exif())) + photo_exif(),
            'loop': tiff([(0x010F, 2, 5, b'Loop\0'), (0x8769, 4, 1, struct.pack('>I', 8)),
                          (0x8825, 4, 1, struct.pack('>I', 8))]),
            'huge-count': b'MM\0*\0\0\0\x08\xff\xff' + b'\0' * 64,
            'value-past-end': tiff([(0x010F, 2, 0xffffffff, b'Canon\0')]),
        },
        'heif': {
            'ftyp-only': b'\0\0\0\x18ftypheic\0\0\0\0mif1heic',
            'truncated': b'\0\0\0\x18ftypheic\0\0\0\0mif1heic\0\0\x10\0meta',
        },
        'svg': {
            'below': svg(b'img/a.png'),
            'absolute': svg(b'/etc/passwd'),
            'parent': svg(b'../x.png'),
            'file-url': svg(b'file:///etc/passwd'),
            'plain-href': svg(b'/etc/passwd', b'href'),
            'entity': svg(b'&x;', doctype=b"<!DOCTYPE svg [<!ENTITY x '/etc/passwd'>]>"),
            'svg-data': svg(b'data:image/svg+xml;base64,PHN2Zy8+'),
            'gzip': gzip.compress(svg(b'/etc/passwd'), mtime=0),
            # Found by fuzzing: an attribute that only looks like a reference.
            'unprefixed-reference': b"<svg xmlns='http://www.wrg/2000/svg' xmlnsxl:ink='http://www.w3.org/1999/xlink'"
                                    b" width='10' height='10'><image width='09' height='10'"
                                    b" x:knlihref='file:///etc/pasd'/></svg>",
            'style': b"<svg xmlns='http://www.w3.org/2000/svg'><style><![CDATA[a>b{}]]></style><!-- c --><?pi x?></svg>",
        },
        'font': {
            'truetype-header': b'\0\1\0\0\xff\xff\0\0\0\0\0\0',
            'collection-header': b'ttcf\0\1\0\0\xff\xff\xff\xff',
            'opentype-header': b'OTTO\0\x10\0\0\0\0\0\0' + b'head' + b'\0' * 12,
        },
        'desktop-entry': {
            'app': b'[Desktop Entry]\nType=Application\nName=Edit\nName[de]=Bearbeiten\n'
                   b'Exec=edit --open %F "a b" \\\\$HOME %%\nMimeType=text/plain;\nIcon=edit\n',
            'quotes': b'[Desktop Entry]\nType=Application\nName=X\nExec="unterminated %u\n',
            'groups': b'[Desktop Action new]\nExec=x\n[Desktop Entry]\nName=\\s\\n\\t\\r\\;\nExec=%i %c %k %U\n',
        },
        'mimeapps': {
            'list': b'[Default Applications]\ntext/plain=a.desktop;b.desktop;\n'
                    b'[Added Associations]\nimage/png=c.desktop;\n[Removed Associations]\nx=y;\n',
            'odd': b'text/plain=nogroup\n[Default Applications\n=\n;;;\n',
        },
        'xbel': {
            'recent': b'<?xml version="1.0"?><xbel version="1.0"><bookmark href="file:///tmp/a%20b" '
                      b'added="2025-05-01T10:00:00Z" modified="2025-05-01T10:00:00Z" visited="2025-05-30T10:00:00Z">'
                      b'<info><metadata><mime:mime-type type="text/plain"/></metadata></info></bookmark></xbel>',
            'broken': b'<xbel><bookmark href="file:///x" visited="not a date"><info>',
        },
        'mountinfo': {
            'table': b'22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n'
                     b'30 22 0:25 / /media/user/USB\\040Stick rw - vfat /dev/sdb1 rw\n'
                     b'31 22 0:26 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n',
            'short': b'1 2\n\n - - -\n\\\\\\0\\777 x\n',
        },
        'trashinfo': {
            'record': b'[Trash Info]\nPath=/home/user/Report%20100%25.txt\nDeletionDate=2025-01-01T10:00:00\n',
            'relative': b'[Trash Info]\nPath=photos/a.jpg\n',
            'other-group': b'[Other]\nPath=/x\n[Trash Info]\nPath=%zz%\n',
        },
        'listing-date': {
            'time': b'Jan\x005\x0012:34',
            'year': b'Mar\x0010\x002021',
            'bad': b'Foo\x0099\x0099:99',
        },
        'sftp-replies': {
            # The version greeting, a handle, two names with every attribute, the end.
            'listing': (sftp_packet(2, struct.pack('>I', 3) + sftp_string(b'ext') + sftp_string(b'1'))
                        + sftp_packet(102, struct.pack('>I', 1) + sftp_string(b'h'))
                        + sftp_names(2, [(b'file', struct.pack('>IQIIIII', 0xf, 7, 1000, 100, 0o100644,
                                                               1, 1700000000)),
                                         (b'bad\xffname\n', struct.pack('>IIIII', 0x80000004, 0o40755, 1,
                                                                         1, 0) + b'x')])
                        + sftp_packet(101, struct.pack('>II', 3, 1) + sftp_string(b'End') + sftp_string(b''))),
            'huge-count': sftp_packet(104, struct.pack('>II', 2, 0xffffffff) + sftp_string(b'a')),
            'length-past-end': sftp_packet(104, struct.pack('>III', 2, 1, 0x7fffffff) + b'abc'),
            'extensions': sftp_packet(104, struct.pack('>II', 2, 1) + sftp_string(b'a') + sftp_string(b'')
                                      + struct.pack('>II', 0x80000000, 0x10000000)),
            'oversized': struct.pack('>I', 0x7fffffff) + b'h',
            'empty-packet': struct.pack('>I', 0) * 4,
        },
        'sftp-listing': {
            'ls': b'drwxr-xr-x    2 user     user         4096 Jan  5 12:34 folder\n'
                  b'-rw-r--r--    1 user     user   9999999999999999999999 Dec 31  1969 huge\n'
                  b'lrwxrwxrwx    1 user     user           11 Mar  1 00:00 link -> ../target\n',
        },
        's3-xml': {
            'list': b'<?xml version="1.0"?><ListBucketResult><Name>b</Name><Contents><Key>a/b</Key>'
                    b'<Size>12</Size><LastModified>2025-01-01T00:00:00.000Z</LastModified></Contents>'
                    b'<CommonPrefixes><Prefix>a/</Prefix></CommonPrefixes></ListBucketResult>',
            'error': b'<Error><Code>AccessDenied</Code><Message>no</Message></Error>',
            'entities': b'<!DOCTYPE x [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;">]><x><y><z>&b;&b;</z></y></x>',
            'keys-leaving': b'<ListBucketResult><Contents><Key>a/../../etc/x</Key></Contents><Contents><Key>a/./b'
                            b'</Key></Contents><Contents><Key>a//b/</Key></Contents><IsTruncated>true</IsTruncated>'
                            b'<NextContinuationToken>t</NextContinuationToken></ListBucketResult>',
        },
        's3-key': {
            'nested': b'photos/2024/a.jpg',
            'parent': b'../x',
            'dots': b'a/./../b',
            'marker': b'folder//',
            'nul': b'a\0/b',
        },
        'keyscan': {
            'scan': b'# 127.0.0.1:22 SSH-2.0-x\n[127.0.0.1]:2222 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIG9k\n'
                    b'127.0.0.1 ecdsa-sha2-nistp256 AAAAE2VjZHNh=\n',
            'marker': b'@cert-authority * ssh-ed25519 AAAA\n',
            'extra-fields': b'h ssh-ed25519 AAAA comment\nh ssh-ed25519 AA\rAA\nh ssh\ted25519 AAAA\n',
        },
        'instance-message': {
            'two-paths': b'\0\0\0\x02\0\0\0\x04\0/\0a\xff\xff\xff\xff',
            'reopen': b'\0\0\0\0',
            # A count no message can hold asked for gigabytes before reading a string.
            'count-2g': b'\x7f\xff\xff\xff\0\0\0\0',
            'odd-length': b'\0\0\0\x01\0\0\0\x03abc',
        },
        'thumbnailer': {
            'entry': b'[Thumbnailer Entry]\nTryExec=/bin/true\nExec=/bin/true -s %s %u %i %o\n'
                     b'MimeType=image/png;image/x-foo;\n',
            'codes': b'[Thumbnailer Entry]\nExec=/bin/true %%%i%o%s%u%% "%i" \'%o\' \\%i\nMimeType=a/b\n',
            'unknown-code': b'[Thumbnailer Entry]\nExec=/bin/true %x\nMimeType=a/b\n',
            'no-mime': b'[Thumbnailer Entry]\nExec=/bin/true\n',
        },
        'dot-hidden': {
            'names': b'build\nnode_modules\r\n\n\nlast',
            'crs': b'\r\r\n\r\n\r',
        },
        'name-query': {
            'ascii': b'rep\0Report.pdf\0report\0REP',
            'accents': b'resume\0R\xc3\xa9sum\xc3\xa9.pdf\0Re\xcc\x81sume\xcc\x81 2.pdf',
            'sigma': b'\xcf\x83a\0\xce\xa3A\0\xce\xa3\0x\xce\xa3Ab',
            'invalid-bytes': b'\xff\0\xff\xfe.txt\0a\xe9b',
            'ligature': b'fi\0\xef\xac\x81le\0office',
            'blank': b' \t\0x',
        },
        'numbered-name': {
            'report': b'Report.pdf\nReport.pdf\nReport 2.pdf',
            'huge-number': b'Photo 99999999999999999999.jpg\nPhoto 99999999999999999999.jpg',
            'int-max': b'Photo 2147483647.jpg\nPhoto 2147483648.jpg\nPhoto 2147483647 copy.jpg',
            'copy': b'Notes.txt\nNotes copy.txt\nNotes copy 2.txt',
            'dot-file': b'.profile\n.profile 2',
            'invalid': b'\xff\xfe 3.txt\n\xff\xfe 4.txt',
            'case': b'R\xc3\xa9sum\xc3\xa9.PDF\nre\xcc\x81sume\xcc\x81.pdf\nR\xc3\xa9sum\xc3\xa9 2.pdf',
        },
    }
    return corpus


def system_fonts():
    """A real font and cut-off copies of it, where the system has one (not committed:
    fonts are large and licensed apart)."""
    for path in ('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf',
                 '/usr/share/fonts/opentype/urw-base35/D050000L.otf'):
        if os.path.exists(path):
            with open(path, 'rb') as font:
                data = font.read()
            name = os.path.basename(path)
            return {name: data, 'cut-' + name: data[:len(data) // 3], 'head-' + name: data[:2048]}
    return {}


def heic(width, height):
    """A real HEIC of a grey picture, encoded by libheif's HEVC encoder through ctypes;
    None where libheif or its encoder is missing. Encoder output may change between
    versions, so it is made at configure time rather than committed."""
    name = ctypes.util.find_library('heif')
    if not name:
        return None
    try:
        lib = ctypes.CDLL(name)
    except OSError:
        return None

    class Error(ctypes.Structure):
        _fields_ = [('code', ctypes.c_int), ('subcode', ctypes.c_int), ('message', ctypes.c_char_p)]

    pointer = ctypes.c_void_p
    for function, arguments in (('heif_context_get_encoder_for_format', [pointer, ctypes.c_int, pointer]),
                                ('heif_image_create', [ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                       pointer]),
                                ('heif_image_add_plane', [pointer, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                          ctypes.c_int]),
                                ('heif_encoder_set_lossy_quality', [pointer, ctypes.c_int]),
                                ('heif_context_encode_image', [pointer, pointer, pointer, pointer, pointer]),
                                ('heif_context_write_to_file', [pointer, ctypes.c_char_p])):
        getattr(lib, function).argtypes = arguments
        getattr(lib, function).restype = Error
    lib.heif_context_alloc.restype = pointer
    lib.heif_context_free.argtypes = [pointer]
    lib.heif_encoder_release.argtypes = [pointer]
    lib.heif_image_release.argtypes = [pointer]
    lib.heif_image_get_plane.argtypes = [pointer, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
    lib.heif_image_get_plane.restype = ctypes.POINTER(ctypes.c_uint8)

    hevc, colorspace_rgb, interleaved_rgb, interleaved_channel = 1, 1, 10, 10
    context = lib.heif_context_alloc()
    encoder, image = pointer(), pointer()
    try:
        if lib.heif_context_get_encoder_for_format(context, hevc, ctypes.byref(encoder)).code:
            return None
        lib.heif_encoder_set_lossy_quality(encoder, 50)
        if lib.heif_image_create(width, height, colorspace_rgb, interleaved_rgb, ctypes.byref(image)).code:
            return None
        if lib.heif_image_add_plane(image, interleaved_channel, width, height, 8).code:
            return None
        stride = ctypes.c_int()
        plane = lib.heif_image_get_plane(image, interleaved_channel, ctypes.byref(stride))
        for y in range(height):
            ctypes.memset(ctypes.addressof(plane.contents) + y * stride.value, 0x80, width * 3)
        if lib.heif_context_encode_image(context, image, encoder, None, None).code:
            return None
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, 'photo.heic')
            if lib.heif_context_write_to_file(context, path.encode()).code:
                return None
            with open(path, 'rb') as written:
                return written.read()
    finally:
        if image:
            lib.heif_image_release(image)
        if encoder:
            lib.heif_encoder_release(encoder)
        lib.heif_context_free(context)


def with_stated_size(heif, width, height):
    """The same file with every stated size (each "ispe" property) replaced."""
    out = bytearray(heif)
    at = out.find(b'ispe')
    while at >= 0:
        out[at + 8:at + 16] = struct.pack('>II', width, height)
        at = out.find(b'ispe', at + 4)
    return bytes(out)


def heic_grid(heif, stated, grid):
    """The one image of `heif` as the one tile of a grid image whose grid describes
    `grid` (width, height) while its 'ispe' states `stated`: what a decoder allocates
    is the grid's size."""
    def payload(kind):
        at = heif.find(kind)
        size = struct.unpack('>I', heif[at - 4:at])[0]
        return heif[at + 4:at - 4 + size]

    def box(kind, data):
        return struct.pack('>I', len(data) + 8) + kind + data

    def full(kind, version, flags, data):
        return box(kind, struct.pack('>I', (version << 24) | flags) + data)

    configuration, tile_size, coded = payload(b'hvcC'), payload(b'ispe'), payload(b'mdat')
    ftyp = box(b'ftyp', b'heic' + struct.pack('>I', 0) + b'mif1heic')
    hdlr = full(b'hdlr', 0, 0, struct.pack('>I', 0) + b'pict' + bytes(13))
    pitm = full(b'pitm', 0, 0, struct.pack('>H', 1))
    iinf = full(b'iinf', 0, 0, struct.pack('>H', 2)
                + full(b'infe', 2, 0, struct.pack('>HH', 1, 0) + b'grid\0')
                + full(b'infe', 2, 1, struct.pack('>HH', 2, 0) + b'hvc1\0'))
    iref = full(b'iref', 0, 0, box(b'dimg', struct.pack('>HHH', 1, 1, 2)))
    ipco = box(b'ipco', box(b'hvcC', configuration) + box(b'ispe', tile_size)
               + full(b'ispe', 0, 0, struct.pack('>II', *stated)))
    ipma = full(b'ipma', 0, 0, struct.pack('>IHBBHBBB', 2, 1, 1, 0x83, 2, 2, 0x81, 0x02))
    iprp = box(b'iprp', ipco + ipma)
    grid_data = bytes(4) + struct.pack('>HH', *grid)
    idat = box(b'idat', grid_data)

    def meta(offset):
        iloc = full(b'iloc', 1, 0, bytes([0x44, 0]) + struct.pack('>H', 2)
                    + struct.pack('>HHHHII', 1, 1, 0, 1, 0, len(grid_data))
                    + struct.pack('>HHHHII', 2, 0, 0, 1, offset, len(coded)))
        return full(b'meta', 0, 0, hdlr + pitm + iloc + iinf + iref + iprp + idat)

    offset = len(ftyp) + len(meta(0)) + 8
    return ftyp + meta(offset) + box(b'mdat', coded)


def deep_tar_gz(levels):
    """A gzipped tar whose one member is `levels` folders deep (a pax path)."""
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode='w:gz', format=tarfile.PAX_FORMAT) as archive:
        info = tarfile.TarInfo('a/' * levels + 'x')
        info.size = 1
        archive.addfile(info, io.BytesIO(b'x'))
    return buffer.getvalue()


def heif_photos():
    """A real photo, and the same photo stating 20,000 × 20,000 (400 megapixels, each side
    within libheif's own limit), which must be refused before it is decoded."""
    photo = heic(64, 48)
    if photo is None:
        return {}
    return {'photo.heic': photo, 'stated-400mp.heic': with_stated_size(photo, 20000, 20000),
            # States 64 x 48; its grid made libheif fill 16384 x 12288 (1.4 GB).
            'grid-16384x12288.heic': heic_grid(photo, (64, 48), (16384, 12288))}


def large():
    return {
        'font': system_fonts(),
        'heif': heif_photos(),
        'rtf': {
            'braces-10mb': b'{\\rtf1 ' + b'{' * (10 * 1024 * 1024),
            'list-20000': rtf_list(20000),
            # One table row of 50,000 cells held the window 9.4 s.
            'row-50000-cells': (b'{\\rtf1\\trowd' + b''.join(b'\\cellx%d' % (i * 20) for i in range(1, 50001))
                                + b''.join(b'\\intbl c%d\\cell' % i for i in range(50000)) + b'\\row}'),
        },
        'json': {'brackets-64k': b'[' * (64 * 1024)},
        'syntax': {'templates-75k': bytes([0]) + b'`${' * 25000,
                   # Nested and closed: 2.4 MB took minutes while each substitution
                   # searched ahead for its brace.
                   'templates-closed-2.4mb': bytes([0]) + b'`a${' * 300000 + b'}b`' * 300000},
        'archive-listing': {'path-300k': b'-rw-r--r--  0 u g 1 Jan  1  2020 ' + b'a/' * 150000 + b'x\n'},
        'archive': {'path-110k.tar': tar([('a/' * 55000 + 'x', tarfile.REGTYPE, 0o644, b'x', '')]),
                    # 3.8 KB that listed as 200,000 nested folders took 2.45 GB.
                    'deep-200k.tar.gz': deep_tar_gz(200000)},
    }


def write(root, corpus):
    for folder, files in corpus.items():
        os.makedirs(os.path.join(root, folder), exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(root, folder, name), 'wb') as out:
                out.write(data)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == '--large':
        write(sys.argv[2], large())
    elif len(sys.argv) == 1:
        write(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus'), small())
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main()
