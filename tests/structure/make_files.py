#!/usr/bin/env python3
"""Makes the files the file-structure tests walk, with Debian's own tools where one writes the
format and by hand from the format's published layout where none does (RAR, OLE2, PDF, the
EXIF and MPF JPEGs). Writes FOLDER/manifest: one line per file made, "name type"; and one
line "missing tool" per tool that was not found, whose files are left out.
    make_files.py FOLDER
"""
import os
import shutil
import sqlite3
import struct
import subprocess
import sys
import zlib

out = sys.argv[1]
manifest = []
missing = set()


def path(name):
    return os.path.join(out, name)


def run(tool, *args, stdin=None, stdout=None):
    if shutil.which(tool) is None:
        missing.add(tool)
        return False
    result = subprocess.run([tool, *args], cwd=out, stdin=stdin, stdout=stdout or subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    return result.returncode == 0


def made(name, kind):
    if os.path.exists(path(name)) and os.path.getsize(path(name)) > 0:
        manifest.append(f"{name} {kind}")


def write(name, data, kind):
    with open(path(name), "wb") as f:
        f.write(data)
    made(name, kind)


def read(name):
    with open(path(name), "rb") as f:
        return f.read()


# Plain contents for the archives: text that compresses, and bytes that do not.
with open(path("text.txt"), "w") as f:
    f.write("".join(f"line {i} of the text that the archives hold\n" for i in range(300)))
with open(path("noise.bin"), "wb") as f:
    state = 12345
    noise = bytearray()
    for _ in range(3000):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        noise.append(state >> 16 & 0xFF)
    f.write(noise)

# --- images (ImageMagick, ffmpeg) ---
if run("convert", "-size", "96x64", "gradient:red-blue", "-quality", "85", "photo.jpg"):
    made("photo.jpg", "JPEG")
if run("convert", "-size", "80x60", "gradient:green-yellow", "-interlace", "Plane", "progressive.jpg"):
    made("progressive.jpg", "JPEG")
if run("convert", "-size", "16x12", "gradient:white-black", "thumb.jpg"):
    pass
if run("convert", "-size", "40x30", "gradient:red-white", "image.png"):
    made("image.png", "PNG")
if run("convert", "-delay", "10", "-size", "20x20", "xc:red", "xc:blue", "-loop", "0", "anim.gif"):
    made("anim.gif", "GIF")
if run("convert", "-size", "33x17", "gradient:blue-white", "image.bmp"):
    made("image.bmp", "BMP")
if run("convert", "-size", "30x20", "gradient:red-black", "-compress", "lzw", "image.tif"):
    made("image.tif", "TIFF")
if run("convert", "-size", "30x20", "gradient:red-black", "-endian", "MSB", "-compress", "none", "big-endian.tif"):
    made("big-endian.tif", "TIFF")
lavfi = ["-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi"]
if run("ffmpeg", *lavfi, "-i", "testsrc=size=32x24:rate=4", "-frames:v", "3", "-f", "apng", "anim.png"):
    made("anim.png", "APNG")
if run("ffmpeg", *lavfi, "-i", "color=red:s=16x16", "-frames:v", "1", "-c:v", "libwebp", "image.webp"):
    made("image.webp", "WebP")

# --- audio and video (ffmpeg) ---
video = ["-i", "testsrc=size=32x24:rate=5", "-t", "1"]
if run("ffmpeg", *lavfi, *video, "-c:v", "mpeg4", "video.mp4"):
    made("video.mp4", "MP4")
if run("ffmpeg", *lavfi, *video, "-c:v", "mpeg4", "-f", "mov", "video.mov"):
    made("video.mov", "MOV")
if run("ffmpeg", *lavfi, "-i", "testsrc=size=176x144:rate=5", "-t", "1", "-c:v", "h263", "video.3gp"):
    made("video.3gp", "3GP")
if run("ffmpeg", *lavfi, *video, "-c:v", "mpeg4", "video.avi"):
    made("video.avi", "AVI")
if run("ffmpeg", *lavfi, *video, "-c:v", "mpeg4", "video.mkv"):
    made("video.mkv", "Matroska")
if run("ffmpeg", *lavfi, *video, "-c:v", "libvpx", "video.webm"):
    made("video.webm", "WebM")
tone = ["-i", "sine=frequency=440:duration=0.3", "-ar", "8000", "-ac", "1"]
if run("ffmpeg", *lavfi, *tone, "audio.wav"):
    made("audio.wav", "WAV")
if run("ffmpeg", *lavfi, *tone, "-c:a", "libvorbis", "audio.ogg"):
    made("audio.ogg", "Ogg")
if run("ffmpeg", *lavfi, "-i", "sine=frequency=440:duration=0.3", "-c:a", "libmp3lame", "-write_id3v1", "1",
       "audio.mp3"):
    made("audio.mp3", "MP3")
if run("ffmpeg", *lavfi, "-i", "sine=frequency=440:duration=0.3", "-c:a", "libmp3lame", "-write_xing", "0",
       "-id3v2_version", "0", "-f", "mp3", "bare.mp3"):
    made("bare.mp3", "MP3")

# --- archives (zip, 7z, gzip) ---
if run("zip", "-q", "-X", "archive.zip", "text.txt", "noise.bin"):
    made("archive.zip", "ZIP")
if run("zip", "-q", "-X", "-fz", "zip64.zip", "text.txt"):
    made("zip64.zip", "ZIP")
if shutil.which("zip"):
    # Written into a pipe, zip cannot go back to the local headers: data descriptors follow the data.
    subprocess.run("zip -q -X - text.txt noise.bin | cat > streamed.zip", shell=True, cwd=out)
    made("streamed.zip", "ZIP")
    os.makedirs(path("word"), exist_ok=True)
    with open(path("[Content_Types].xml"), "w") as f:
        f.write('<?xml version="1.0"?><Types/>')
    with open(path("word/document.xml"), "w") as f:
        f.write('<?xml version="1.0"?><w:document/>')
    if run("zip", "-q", "-X", "document.docx", "[Content_Types].xml", "word/document.xml"):
        made("document.docx", "DOCX")
    with open(path("mimetype"), "w") as f:
        f.write("application/vnd.oasis.opendocument.text")
    if run("zip", "-q", "-X", "-0", "document.odt", "mimetype") and run("zip", "-q", "-X", "document.odt", "text.txt"):
        made("document.odt", "ODT")
if run("7z", "a", "-bd", "archive.7z", "text.txt", "noise.bin"):
    made("archive.7z", "7z")
if shutil.which("gzip"):
    with open(path("text.gz"), "wb") as target:
        run("gzip", "-c", "-9", "text.txt", stdout=target)
    made("text.gz", "gzip")

# --- SQLite (Python's sqlite3) ---
db = sqlite3.connect(path("database.sqlite"))
db.execute("create table t (k integer primary key, v text)")
db.executemany("insert into t (v) values (?)", [("row %d" % i * 5,) for i in range(400)])
db.commit()
db.close()
made("database.sqlite", "SQLite")


# --- RAR 4: marker, archive header, one stored file, end of archive ---
def rar4_block(kind, flags, body, data=b""):
    if data:
        flags |= 0x8000
    header = struct.pack("<BHH", kind, flags, 7 + len(body)) + body
    return struct.pack("<H", zlib.crc32(header) & 0xFFFF) + header + data


content = read("text.txt")
name = b"text.txt"
file_body = struct.pack("<IIBIIBBHI", len(content), len(content), 2, zlib.crc32(content), 0, 29, 0x30,
                        len(name), 0x20) + name
rar4 = (b"Rar!\x1a\x07\x00" + rar4_block(0x73, 0, b"\x00" * 6) + rar4_block(0x74, 0, file_body, content) +
        rar4_block(0x7B, 0x4000, b""))
write("archive4.rar", rar4, "RAR")


# --- RAR 5: signature, main header, one stored file, end of archive ---
def vint(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        out.append(byte | (0x80 if value else 0))
        if not value:
            return bytes(out)


def rar5_block(kind, flags, fields, data=b""):
    if data:
        flags |= 0x02
    body = vint(kind) + vint(flags) + (vint(len(data)) if data else b"") + fields
    header = vint(len(body)) + body
    return struct.pack("<I", zlib.crc32(header)) + header + data


file_fields = (vint(0x04) + vint(len(content)) + vint(0x20) + struct.pack("<I", zlib.crc32(content)) + vint(0) +
               vint(0) + vint(len(name)) + name)
rar5 = (b"Rar!\x1a\x07\x01\x00" + rar5_block(1, 0, vint(0)) + rar5_block(2, 0, file_fields, content) +
        rar5_block(5, 0, vint(0)))
write("archive5.rar", rar5, "RAR5")


# --- OLE2 (MS-CFB, version 3): header, one FAT sector, one directory sector, one stream ---
def ole2(stream_name):
    sector = 512
    fat = [0xFFFFFFFD, 0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE] + [0xFFFFFFFF] * 124
    header = bytearray(512)
    header[0:8] = b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"
    struct.pack_into("<HHHHH", header, 0x18, 0x3E, 3, 0xFFFE, 9, 6)
    struct.pack_into("<IIIIIIIII", header, 0x28, 0, 1, 1, 0, 4096, 0xFFFFFFFE, 0, 0xFFFFFFFE, 0)
    struct.pack_into("<I", header, 0x4C, 0)
    for i in range(1, 109):
        struct.pack_into("<I", header, 0x4C + 4 * i, 0xFFFFFFFF)

    def entry(name, kind, start, size, child=0xFFFFFFFF):
        e = bytearray(128)
        encoded = name.encode("utf-16-le") + b"\0\0"
        e[0:len(encoded)] = encoded
        struct.pack_into("<HBB", e, 64, len(encoded), kind, 1)
        struct.pack_into("<III", e, 68, 0xFFFFFFFF, 0xFFFFFFFF, child)
        struct.pack_into("<II", e, 116, start, size)
        return bytes(e)

    directory = entry("Root Entry", 5, 0xFFFFFFFE, 0, 1) + entry(stream_name, 2, 2, 1024) + b"\0" * 256
    data = (b"\x11" * 1024)
    return bytes(header) + struct.pack("<128I", *fat) + directory + data


write("compound.doc", ole2("WordDocument"), "DOC")
write("compound.xls", ole2("Workbook"), "XLS")


# --- PDF: objects, a cross-reference table, its trailer; then an incremental update ---
def pdf(update):
    parts = [b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"]
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"]
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(sum(map(len, parts)))
        parts.append(b"%d 0 obj\n%s\nendobj\n" % (number, body))
    xref = sum(map(len, parts))
    parts.append(b"xref\n0 4\n0000000000 65535 f \n" + b"".join(b"%010d 00000 n \n" % o for o in offsets))
    parts.append(b"trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref)
    if update:
        at = sum(map(len, parts))
        parts.append(b"4 0 obj\n<< /Producer (update) >>\nendobj\n")
        xref2 = sum(map(len, parts))
        parts.append(b"xref\n4 1\n%010d 00000 n \ntrailer\n<< /Size 5 /Root 1 0 R /Prev %d >>\n" % (at, xref))
        parts.append(b"startxref\n%d\n%%%%EOF\n" % xref2)
    return b"".join(parts)


write("document.pdf", pdf(False), "PDF")
write("updated.pdf", pdf(True), "PDF")


# --- JPEG with an EXIF thumbnail in APP1, and an MPF file of two images (APP2 index) ---
def exif_with_thumbnail(photo, thumb):
    ifd0 = struct.pack("<H", 1) + struct.pack("<HHII", 0x0112, 3, 1, 1) + struct.pack("<I", 26)
    ifd1_at = 8 + len(ifd0)
    thumb_at = ifd1_at + 2 + 2 * 12 + 4
    ifd1 = (struct.pack("<H", 2) + struct.pack("<HHII", 0x0201, 4, 1, thumb_at) +
            struct.pack("<HHII", 0x0202, 4, 1, len(thumb)) + struct.pack("<I", 0))
    tiff = b"II*\0" + struct.pack("<I", 8) + ifd0 + ifd1 + thumb
    tiff = tiff[:8 + 2 + 12] + struct.pack("<I", ifd1_at) + tiff[8 + 2 + 12 + 4:]
    app1 = b"Exif\0\0" + tiff
    return photo[:2] + b"\xFF\xE1" + struct.pack(">H", len(app1) + 2) + app1 + photo[2:]


def mpf(first, second):
    # The index's offsets count from the TIFF header inside APP2; its own length is fixed, so
    # the first image's size is known before the offsets are written.
    def app2(first_size, second_offset):
        entries = (struct.pack("<IIIHH", 0x20030000, first_size, 0, 0, 0) +
                   struct.pack("<IIIHH", 0x00020002, len(second), second_offset, 0, 0))
        ifd = (struct.pack("<H", 3) + struct.pack("<HHI4s", 0xB000, 7, 4, b"0100") +
               struct.pack("<HHII", 0xB001, 4, 1, 2) + struct.pack("<HHII", 0xB002, 7, 32, 8 + 2 + 36 + 4) +
               struct.pack("<I", 0))
        body = b"MPF\0" + b"II*\0" + struct.pack("<I", 8) + ifd + entries
        return b"\xFF\xE2" + struct.pack(">H", len(body) + 2) + body

    length = len(first) + len(app2(0, 0))
    tiff_at = 2 + 4 + 4  # SOI, marker and length, "MPF\0"
    segment = app2(length, length - tiff_at)
    return first[:2] + segment + first[2:] + second


if os.path.exists(path("photo.jpg")) and os.path.exists(path("thumb.jpg")):
    write("thumbnail.jpg", exif_with_thumbnail(read("photo.jpg"), read("thumb.jpg")), "JPEG")
    write("pair.mpo", mpf(read("photo.jpg"), read("thumb.jpg")), "JPEG")

# --- PE (MinGW-w64's compiler) ---
compiler = next((c for c in ("x86_64-w64-mingw32-gcc-posix", "x86_64-w64-mingw32-gcc") if shutil.which(c)), None)
if compiler is None:
    missing.add("x86_64-w64-mingw32-gcc")
else:
    with open(path("hello.c"), "w") as f:
        f.write("#include <stdio.h>\nint main(void) { puts(\"hello\"); return 0; }\n")
    if run(compiler, "-O1", "-o", "hello.exe", "hello.c"):
        made("hello.exe", "PE")

with open(path("manifest"), "w") as f:
    for line in manifest:
        f.write(line + "\n")
    for tool in sorted(missing):
        f.write(f"missing {tool}\n")
