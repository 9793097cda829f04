#!/usr/bin/env python3
"""A long born-digital PDF with pictures and charts, for benchmarking only.

    bench/longpdf.py PAGES OUT.pdf

Writes an HTML document of PAGES pages (a numbered heading, Japanese and English prose, a
vector bar chart with its axis labels and legend on every page, a line chart every fourth
page, a photograph-like picture every third page, one of twelve, so that pictures repeat),
and LibreOffice prints it as PDF. Charts stay drawings in the PDF (paths and text), which
is what the figure step of PDF to Markdown, Word and HTML renders; the photographs stay
images. Needs soffice.
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib


def png(width, height, seed):
    """A photograph-like RGB picture: a smooth gradient with noise."""
    rnd = random.Random(seed)
    r0, g0, b0 = rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            n = rnd.randrange(24)
            rows += bytes(((r0 + x // 2 + n) & 255, (g0 + y // 2 + n) & 255, (b0 + (x + y) // 4 + n) & 255))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 6)) +
            chunk(b"IEND", b""))


def bar_chart(page):
    bars = []
    for i in range(8):
        h = 20 + (page * 37 + i * 53) % 140
        colour = "#%02x%02x%02x" % ((page * 29 + i * 40) % 200 + 40, (page * 13 + i * 70) % 200 + 40, (i * 90) % 200 + 40)
        bars.append(f'<rect x="{40 + i * 40}" y="{170 - h}" width="28" height="{h}" '
                    f'fill="{colour}" stroke="#333" stroke-width="0.5"/>'
                    f'<text x="{44 + i * 40}" y="186" font-size="10">Q{i + 1}</text>')
    ticks = "".join(f'<line x1="34" y1="{170 - t}" x2="380" y2="{170 - t}" stroke="#ccc" stroke-width="0.5"/>'
                    f'<text x="8" y="{174 - t}" font-size="9">{t * 10}</text>' for t in range(0, 160, 40))
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="400" height="200" viewBox="0 0 400 200">'
            f'{ticks}<line x1="34" y1="170" x2="380" y2="170" stroke="#000"/>{"".join(bars)}'
            f'<text x="300" y="20" font-size="11">Sales {page}</text></svg>')


def line_chart(page):
    rnd = random.Random(page)
    series = []
    for s, colour in enumerate(("#c33", "#36c", "#393")):
        points = " ".join(f"{30 + i * 18},{150 - rnd.randrange(120)}" for i in range(20))
        series.append(f'<polyline points="{points}" fill="none" stroke="{colour}" stroke-width="1.5"/>'
                      f'<text x="{300 + s * 30}" y="14" font-size="9" fill="{colour}">S{s + 1}</text>')
    grid = "".join(f'<line x1="{30 + i * 36}" y1="20" x2="{30 + i * 36}" y2="150" stroke="#ddd"/>'
                   for i in range(11))
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="400" height="170" viewBox="0 0 400 170">'
            f'{grid}<rect x="30" y="20" width="342" height="130" fill="none" stroke="#000"/>{"".join(series)}'
            f'<text x="30" y="165" font-size="9">2025</text><text x="340" y="165" font-size="9">2026</text></svg>')


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    pages, out = int(sys.argv[1]), os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="longpdf-")
    try:
        for k in range(12):
            with open(os.path.join(work, f"photo{k}.png"), "wb") as f:
                f.write(png(320, 200, k))
        body = []
        for page in range(1, pages + 1):
            with open(os.path.join(work, f"bar{page}.svg"), "w") as f:
                f.write(bar_chart(page))
            brk = ' style="page-break-before: always"' if page > 1 else ""
            body.append(f"<h1{brk}>{page}. 第{page}章の報告</h1>")
            body.append(f"<p>本章では第{page}四半期の結果を述べる。各部門の数字をまとめ、前年と比べた動きを示したうえで、"
                        "次の期に向けた課題を整理する。数字はすべて速報値であり、確定値とは多少異なることがある。</p>")
            body.append(f"<p>The figures for section {page} were collected from every office and checked against "
                        "the ledger. Where an office reported late, the previous month was carried forward.</p>")
            body.append(f'<p><img src="bar{page}.svg" width="400" height="200"></p>')
            if page % 4 == 0:
                with open(os.path.join(work, f"line{page}.svg"), "w") as f:
                    f.write(line_chart(page))
                body.append(f'<p><img src="line{page}.svg" width="400" height="170"></p>')
            if page % 3 == 0:
                body.append(f'<p><img src="photo{page % 12}.png" width="240" height="150"></p>')
            body.append("<p>Each chart shows the quarter beside the same quarter of the year before.</p>")
        with open(os.path.join(work, "long.html"), "w") as f:
            f.write('<!DOCTYPE html><html><head><meta charset="utf-8"><title>Report</title></head><body>' +
                    "\n".join(body) + "</body></html>")
        subprocess.run(["soffice", f"-env:UserInstallation=file://{work}/profile", "--headless", "--convert-to",
                        "pdf:writer_pdf_Export", "--outdir", work, os.path.join(work, "long.html")],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.move(os.path.join(work, "long.pdf"), out)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
