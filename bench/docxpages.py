#!/usr/bin/env python3
"""Page counts of Word to PDF beside LibreOffice's, for benchmarking only.

    bench/docxpages.py [--keep DIR] [--engine PATH]

Writes Word documents with python-docx (prose in English and Japanese at several sizes and
line spacings, paragraph spacing, lists, headings, tables of short and of wrapped cells with
cell padding, page breaks, margins), makes each into PDF through the engine's "to.pdf"
(bench_engine --run, or the engine given) and with `soffice --headless --convert-to pdf`,
and prints both page counts, how far they differ and on how many pages the number of lines
differs. Needs python3-docx, soffice, pdfinfo, pdftotext and build/release/bench/bench_engine
(bench/README.md).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

from docx import Document
from docx.enum.text import WD_LINE_SPACING
from docx.oxml import OxmlElement
from docx.oxml.ns import qn
from docx.shared import Cm, Pt

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ENGINE = os.path.join(ROOT, "build", "release", "bench", "bench_engine")

EN = ("The committee met on the first Monday of the month to review the figures of every office. "
      "Where an office reported late, the previous month was carried forward and marked as an estimate, "
      "and the difference was settled once the ledger closed. ")
JA = ("本章では各部門の数字をまとめ、前年と比べた動きを示したうえで、次の期に向けた課題を整理する。"
      "数字はすべて速報値であり、確定値とは多少異なることがある。")


def margins(doc, cm):
    for section in doc.sections:
        section.left_margin = section.right_margin = section.top_margin = section.bottom_margin = Cm(cm)


def cell_padding(table, twips):
    props = table._tbl.tblPr
    mar = OxmlElement("w:tblCellMar")
    for side in ("top", "left", "bottom", "right"):
        el = OxmlElement(f"w:{side}")
        el.set(qn("w:w"), str(twips))
        el.set(qn("w:type"), "dxa")
        mar.append(el)
    props.append(mar)


def prose(size, spacing=None, after=None, japanese=False, paragraphs=120, font=None):
    doc = Document()
    style = doc.styles["Normal"]
    style.font.size = Pt(size)
    if font:
        style.font.name = font
    for i in range(paragraphs):
        p = doc.add_paragraph((JA if japanese and i % 2 else EN) * (1 + i % 3))
        if spacing is not None:
            p.paragraph_format.line_spacing = spacing
        if after is not None:
            p.paragraph_format.space_after = Pt(after)
    return doc


def exact_lines(size, exact):
    doc = prose(size, paragraphs=100)
    for p in doc.paragraphs:
        p.paragraph_format.line_spacing_rule = WD_LINE_SPACING.EXACTLY
        p.paragraph_format.line_spacing = Pt(exact)
    return doc


def headed(levels=3):
    doc = Document()
    for chapter in range(1, 25):
        doc.add_heading(f"Chapter {chapter}", 1)
        for section in range(1, levels + 1):
            doc.add_heading(f"Section {chapter}.{section}", 2)
            doc.add_paragraph(EN * 2)
            for k in range(3):
                doc.add_paragraph(f"Point {k + 1}: {EN[:90]}", style="List Bullet")
            for k in range(3):
                doc.add_paragraph(f"Step {k + 1} of the plan", style="List Number")
    return doc


def tables(rows, wrapped, padding=None):
    doc = Document()
    for t in range(6):
        doc.add_paragraph(f"Table {t + 1}. " + EN)
        table = doc.add_table(rows=rows, cols=4)
        table.style = "Table Grid"
        if padding is not None:
            cell_padding(table, padding)
        for r, row in enumerate(table.rows):
            for c, cell in enumerate(row.cells):
                cell.text = (EN[: 40 + (r * 13 + c * 29) % 160]) if wrapped else f"{r * 4 + c}"
    return doc


def breaks():
    doc = Document()
    for i in range(40):
        doc.add_paragraph(f"Part {i + 1}. " + EN * (i % 4 + 1))
        if i % 3 == 2:
            doc.add_page_break()
    return doc


def cases():
    yield "prose-11", prose(11)
    yield "prose-9-tight", prose(9, spacing=1.0, after=0)
    yield "prose-12-double", prose(12, spacing=2.0)
    yield "prose-10.5-ja", prose(10.5, japanese=True)
    yield "prose-14-after12", prose(14, after=12, paragraphs=60)
    yield "exact-11-on-14pt", exact_lines(11, 14)
    yield "headings-lists", headed()
    yield "tables-short", tables(30, False)
    yield "tables-wrapped", tables(12, True)
    yield "tables-padded", tables(20, False, padding=200)
    yield "page-breaks", breaks()
    narrow = prose(11, paragraphs=80)
    margins(narrow, 4.0)
    yield "margins-4cm", narrow


def pages(pdf):
    out = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
    return next(int(line.split()[1]) for line in out.splitlines() if line.startswith("Pages:"))


def page_lines(pdf):
    """The number of text lines on each page, as pdftotext -layout sets them out."""
    text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True, check=True).stdout
    return [sum(1 for line in page.splitlines() if line.strip()) for page in text.split("\f")[:-1]]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--keep")
    parser.add_argument("--engine", default=ENGINE)
    args = parser.parse_args()
    work = args.keep or tempfile.mkdtemp(prefix="docxpages-")
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ, XDG_RUNTIME_DIR=os.path.join(work, "runtime"))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    rows, differ = [], 0
    try:
        for name, doc in cases():
            folder = os.path.join(work, name)
            os.makedirs(os.path.join(folder, "lo"), exist_ok=True)
            src = os.path.join(folder, name + ".docx")
            doc.save(src)
            subprocess.run(["soffice", f"-env:UserInstallation=file://{work}/profile", "--headless", "--convert-to",
                            "pdf", "--outdir", os.path.join(folder, "lo"), src], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run([args.engine, "--run", "to.pdf", src], check=True, env=env, stdout=subprocess.DEVNULL)
            ours = [f for f in os.listdir(folder) if f.endswith(".pdf")]
            mine, theirs = os.path.join(folder, ours[0]), os.path.join(folder, "lo", name + ".pdf")
            a, b = pages(mine), pages(theirs)
            differ += a != b
            # Pages, of those both have, whose number of lines differs.
            lines = sum(x != y for x, y in zip(page_lines(mine), page_lines(theirs)))
            rows.append((name, a, b, lines))
        print(f"{'document':<20} {'ours':>5} {'soffice':>8} {'diff':>7} {'pages of other lines':>21}")
        for name, a, b, lines in rows:
            print(f"{name:<20} {a:>5} {b:>8} {100.0 * (a - b) / b:>+6.1f}% {lines:>21}")
        print(f"{differ} of {len(rows)} differ in page count")
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
