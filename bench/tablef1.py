#!/usr/bin/env python3
"""Tables read from PDFs, scored by the adjacency of their cells, for benchmarking only.

    bench/tablef1.py [--keep DIR] [--only NAME] [--show NAME]

Writes spreadsheets and Writer documents whose tables are known cell by cell (ruled and
unruled, numbers with separators, empty cells, multi-line cells, a header over two columns,
a table between paragraphs, a long sheet over several pages), prints each to PDF with
LibreOffice, and reads the PDF twice:

- ours: "to.csv" through the engine (bench_reconstruction --run), the page's rows as cells;
- naive: `pdftotext -layout`, each line split at runs of two blanks or more.

Each is scored on the measure of the table competition of ICDAR 2013: the relations of each
non-empty cell to its nearest non-empty neighbour on its right and below, by their texts
(blanks collapsed, case kept), counted as multisets; precision and recall of the relations
found against those of the truth, F1 per document, and the mean over the documents. Cells
that are numbers are compared by value ("1,200.00" is "1200", "-75.6%" is "-0.756"), since the
spreadsheet outputs keep a number's value and not its formatting. The
text of a page outside its tables (titles, paragraphs) takes part on both sides alike: it is
in the truth as one-cell rows.

Needs soffice, pdftotext and build/release/bench/bench_reconstruction (bench/README.md).
"""
import argparse
import collections
import csv
import decimal
import html
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BENCH = os.path.join(ROOT, "build", "release", "bench", "bench_reconstruction")

# ---------------------------------------------------------------------------------------
# Documents with their truth: a list of pages, each a list of rows of cell texts.

FIRST = ["Aiko", "Ben", "Chen", "Dana", "Emil", "Fumi", "Greta", "Hiro", "Ines", "Jun", "Kofi", "Lena"]
LAST = ["Sato", "Miller", "Wang", "Novak", "Berg", "Tanaka", "Costa", "Ito", "Silva", "Mori", "Owusu", "Klein"]
DEPTS = ["Sales", "Research", "Finance", "Support", "Legal", "Logistics"]
ITEMS = ["Office rent", "Travel and lodging", "Software licences", "Equipment", "Training courses",
         "Consulting fees", "Insurance", "Utilities", "Marketing", "Maintenance"]


def money(rng, lo, hi):
    return f"{rng.randint(lo, hi):,}"


def payroll(rng, rows):
    head = ["Employee", "Department", "Hours", "Rate", "Gross pay", "Tax", "Net pay"]
    body = []
    for _ in range(rows):
        hours = rng.randint(80, 180)
        rate = rng.randint(18, 60)
        gross = hours * rate
        tax = gross * rng.randint(10, 30) // 100
        body.append([f"{rng.choice(FIRST)} {rng.choice(LAST)}", rng.choice(DEPTS), str(hours), f"{rate}.00",
                     f"{gross:,}", f"{tax:,}", f"{gross - tax:,}"])
    return [head] + body


def statement(rng, rows):
    head = ["Date", "Description", "Debit", "Credit", "Balance"]
    body, balance = [], rng.randint(1000, 9000)
    for i in range(rows):
        amount = rng.randint(5, 900)
        debit = rng.random() < 0.6
        balance += -amount if debit else amount
        body.append([f"2026-{1 + i // 28:02d}-{1 + i % 28:02d}", rng.choice(ITEMS), f"{amount:,}.00" if debit else "",
                     "" if debit else f"{amount:,}.00", f"{balance:,}.00"])
    return [head] + body


def budget(rng, rows):
    head = ["Item", "2024", "2025", "2026", "Change"]
    body = []
    for item in rng.sample(ITEMS, rows):
        a, b, c = (rng.randint(1000, 99000) for _ in range(3))
        body.append([item, f"{a:,}", f"{b:,}", f"{c:,}", f"{(c - b) * 100 / b:+.1f}%"])
    return [head] + body


# ---- Calc: a flat ODS whose cells print with or without borders.

def fods(rows, ruled, landscape=False, width="3.2cm"):
    border = ' fo:border="0.5pt solid #000000"' if ruled else ""
    page = ('fo:page-width="29.7cm" fo:page-height="21cm" style:print-orientation="landscape"' if landscape else
            'fo:page-width="21cm" fo:page-height="29.7cm"')
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
           'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
           'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
           'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
           'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
           'office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">',
           '<office:automatic-styles>',
           f'<style:page-layout style:name="pm1"><style:page-layout-properties {page} fo:margin="1.5cm"/>'
           '<style:header-style><style:header-footer-properties fo:min-height="0cm"/></style:header-style>'
           '</style:page-layout>',
           f'<style:style style:name="ce1" style:family="table-cell"><style:table-cell-properties{border}/>'
           '</style:style>',
           '<style:style style:name="co1" style:family="table-column"><style:table-column-properties '
           f'style:column-width="{width}"/></style:style>',
           '</office:automatic-styles>',
           '<office:master-styles><style:master-page style:name="Default" style:page-layout-name="pm1">'
           '<style:header style:display="false"/><style:footer style:display="false"/></style:master-page>'
           '</office:master-styles>',
           '<office:body><office:spreadsheet><table:table table:name="Sheet1">',
           f'<table:table-column table:style-name="co1" table:number-columns-repeated="{len(rows[0])}"/>']
    for row in rows:
        out.append("<table:table-row>")
        for cell in row:
            out.append(f'<table:table-cell table:style-name="ce1" office:value-type="string">'
                       f'<text:p>{html.escape(cell)}</text:p></table:table-cell>')
        out.append("</table:table-row>")
    out.append("</table:table></office:spreadsheet></office:body></office:document>")
    return "\n".join(out)


# ---- Writer: tables with or without borders between paragraphs.

WRITER_HEAD = '''<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles>
<style:style style:name="Ruled" style:family="table-cell"><style:table-cell-properties fo:padding="0.1cm" fo:border="0.5pt solid #000000"/></style:style>
<style:style style:name="Bare" style:family="table-cell"><style:table-cell-properties fo:padding="0.1cm" fo:border="none"/></style:style>
<style:style style:name="Head" style:family="paragraph"><style:text-properties fo:font-size="16pt" fo:font-weight="bold"/></style:style>
</office:automatic-styles>
<office:body><office:text>
'''


def writer_table(rows, ruled, spans=None):
    """rows: cell texts, a cell given as (text, span) spans columns; texts may hold '\\n'."""
    style = "Ruled" if ruled else "Bare"
    cols = max(sum(c[1] if isinstance(c, tuple) else 1 for c in row) for row in rows)
    out = [f'<table:table table:name="T{random.randint(0, 1 << 30)}">',
           f'<table:table-column table:number-columns-repeated="{cols}"/>']
    for row in rows:
        out.append("<table:table-row>")
        for cell in row:
            text, span = cell if isinstance(cell, tuple) else (cell, 1)
            paragraphs = "".join(f"<text:p>{html.escape(p)}</text:p>" for p in text.split("\n")) if text else "<text:p/>"
            extra = f' table:number-columns-spanned="{span}"' if span > 1 else ""
            out.append(f'<table:table-cell table:style-name="{style}" office:value-type="string"{extra}>'
                       f'{paragraphs}</table:table-cell>')
            for _ in range(span - 1):
                out.append("<table:covered-table-cell/>")
        out.append("</table:table-row>")
    out.append("</table:table>")
    return "\n".join(out)


def truth_of(rows):
    """The truth grid of writer rows: a spanning cell at its first column, lines joined by a blank."""
    grid = []
    for row in rows:
        line = []
        for cell in row:
            text, span = cell if isinstance(cell, tuple) else (cell, 1)
            line.append(" ".join(text.split("\n")))
            line.extend([""] * (span - 1))
        grid.append(line)
    return grid


def documents(rng):
    docs = []
    # Sheets.
    for name, rows, ruled in (("calc-payroll-unruled", payroll(rng, 30), False),
                              ("calc-payroll-ruled", payroll(rng, 30), True),
                              ("calc-statement-unruled", statement(rng, 40), False),
                              ("calc-statement-ruled", statement(rng, 40), True),
                              ("calc-budget-unruled", budget(rng, 8), False)):
        docs.append((name, "fods", fods(rows, ruled, landscape=len(rows[0]) > 5), [rows]))
    # A long sheet over pages: the truth is split where LibreOffice breaks the pages, so it is
    # scored as one table per page after the run (see split_pages).
    long_rows = statement(rng, 120)
    docs.append(("calc-statement-long", "fods", fods(long_rows, False), [long_rows]))

    # Writer: ruled and unruled, a header over two columns, multi-line cells, text around.
    def multi(rng):
        head = [("Project", 1), ("Budget", 2), ("Owner", 1)]
        sub = ["", "Planned", "Spent", ""]
        body = []
        for _ in range(8):
            name = rng.choice(ITEMS)
            if rng.random() < 0.4:
                name += "\nphase " + str(rng.randint(2, 5))
            body.append([name, money(rng, 1000, 90000), money(rng, 1000, 90000),
                         f"{rng.choice(FIRST)} {rng.choice(LAST)}"])
        return [head, sub] + body

    for ruled in (True, False):
        rows = multi(rng)
        title = "Project budgets"
        para = "The table below lists the planned and spent budget of each project this year."
        body = (f'<text:p text:style-name="Head">{title}</text:p><text:p>{para}</text:p>' +
                writer_table(rows, ruled) + "<text:p>Figures are in euros.</text:p>")
        truth = [[title], [para]] + truth_of(rows) + [["Figures are in euros."]]
        docs.append((f"writer-spans-{'ruled' if ruled else 'unruled'}", "fodt",
                     WRITER_HEAD + body + "</office:text></office:body></office:document>", [truth]))
    for ruled in (True, False):
        rows = budget(rng, 9)
        body = writer_table(rows, ruled)
        docs.append((f"writer-budget-{'ruled' if ruled else 'unruled'}", "fodt",
                     WRITER_HEAD + body + "</office:text></office:body></office:document>", [rows]))

    # Japanese: a ruled table of offices, people and figures.
    offices = ["東京本社", "大阪支店", "名古屋支店", "福岡営業所", "札幌営業所", "仙台営業所", "広島支店"]
    people = ["佐藤花子", "鈴木一郎", "高橋健", "田中美咲", "伊藤翔", "渡辺陽子"]
    rows = [["拠点", "担当者", "売上（千円）", "前年比", "備考"]]
    for office in offices:
        rows.append([office, rng.choice(people), money(rng, 1000, 99000), f"{rng.randint(80, 130)}%",
                     rng.choice(["", "新規開拓", "改装中", "増員予定"])])
    docs.append(("writer-japanese-ruled", "fodt",
                 WRITER_HEAD + writer_table(rows, True) + "</office:text></office:body></office:document>", [rows]))

    # A wide sheet of eleven columns.
    head = ["Code", "Item"] + [f"M{m:02d}" for m in range(1, 10)]
    rows = [head] + [[f"A{100 + i}", rng.choice(DEPTS)] + [str(rng.randint(0, 999)) for _ in range(9)]
                     for i in range(25)]
    docs.append(("calc-wide-unruled", "fods", fods(rows, False, landscape=True, width="2.2cm"), [rows]))
    return docs


# ---------------------------------------------------------------------------------------
# Reading

def norm(text):
    return " ".join(text.split())


NUMBER = re.compile(r"^[-+(]?[$€¥]?\d[\d,]*(\.\d+)?%?\)?$")


def canonical(text):
    """A cell's text for comparing: a number by its value, other text with blanks collapsed."""
    text = norm(text)
    if NUMBER.match(text):
        negative = text.startswith("-") or (text.startswith("(") and text.endswith(")"))
        digits = re.sub(r"[^\d.]", "", text)
        try:
            value = decimal.Decimal(digits)
        except decimal.InvalidOperation:
            return text
        if text.rstrip(")").endswith("%"):
            value /= 100
        if negative:
            value = -value
        value = value.normalize()
        return format(value, "f") if value == value.to_integral() or abs(value.adjusted()) < 20 else str(value)
    return text


def naive(layout_text):
    pages = []
    for page in layout_text.split("\f"):
        rows = []
        for line in page.split("\n"):
            cells = [norm(c) for c in re.split(r"\s{2,}", line.strip())]
            cells = [c for c in cells if c]
            if cells:
                rows.append(cells)
        pages.append(rows)
    while pages and not pages[-1]:
        pages.pop()
    return pages


def read_csv(path):
    with open(path, encoding="utf-8-sig", newline="") as f:
        return [[norm(c) for c in row] for row in csv.reader(f)]


def ours(pdf, work):
    before = set(os.listdir(work))
    run = subprocess.run([BENCH, "--run", "to.csv", pdf], capture_output=True, text=True, cwd=work)
    outputs = [line for line in run.stdout.splitlines() if line.endswith(".csv")]
    if run.returncode != 0 or not outputs:
        return []
    # One file a page: "name.csv" for one page, "name (Page N).csv" / "name (ページN).csv" for more.
    def page_of(path):
        m = re.search(r"(\d+)\)\.csv$", path)
        return int(m.group(1)) if m else 1
    pages = [read_csv(p) for p in sorted(outputs, key=page_of)]
    for name in set(os.listdir(work)) - before:
        if name.endswith(".csv"):
            os.remove(os.path.join(work, name))
    return pages


# ---------------------------------------------------------------------------------------
# The measure

def relations(grid):
    """Each non-empty cell with its nearest non-empty neighbour right and below."""
    out = collections.Counter()
    cells = {}
    for r, row in enumerate(grid):
        for c, text in enumerate(row):
            if norm(text):
                cells[(r, c)] = canonical(text)
    width = max((len(row) for row in grid), default=0)
    for (r, c), text in cells.items():
        for k in range(c + 1, width):
            if (r, k) in cells:
                out[(text, cells[(r, k)], "right")] += 1
                break
        for k in range(r + 1, len(grid)):
            if (k, c) in cells:
                out[(text, cells[(k, c)], "below")] += 1
                break
    return out


def page_truths(truth_pages, found_pages):
    """The truth as pages: a document whose one table runs over several pages is cut where
    the reading found the pages break (by each found page's row count of the truth's first
    column texts), so that each page is scored against its own part."""
    if len(truth_pages) >= len(found_pages):
        return truth_pages
    rows = truth_pages[0]
    out, at = [], 0
    for page in found_pages:
        firsts = [norm(r[0]) for r in page if r]
        # The part of the truth whose rows reach the last first-column text of this page.
        end = at
        for k in range(at, len(rows)):
            if rows[k] and norm(rows[k][0]) in firsts:
                end = k + 1
        if end == at:
            end = min(len(rows), at + len(page))
        out.append(rows[at:end])
        at = end
    if at < len(rows):
        out[-1] = out[-1] + rows[at:]
    return out


def score(truth_pages, found_pages, reference_pages):
    # The pages of a long table are cut by pdftotext's page breaks, the same for both readers.
    truths = page_truths(truth_pages, reference_pages)
    total_t, total_f, correct = 0, 0, 0
    for k, truth in enumerate(truths):
        found = found_pages[k] if k < len(found_pages) else []
        t, f = relations(truth), relations(found)
        correct += sum((t & f).values())
        total_t += sum(t.values())
        total_f += sum(f.values())
    p = correct / total_f if total_f else 0.0
    r = correct / total_t if total_t else 0.0
    return (2 * p * r / (p + r) if p + r else 0.0), p, r


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--keep", help="write the documents, PDFs and readings to this folder")
    parser.add_argument("--only", help="score only documents whose name holds this text")
    parser.add_argument("--show", help="print the rows each reader found for this document")
    args = parser.parse_args()
    for tool in ("soffice", "pdftotext"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is needed")
    if not os.access(BENCH, os.X_OK):
        sys.exit(f"build {BENCH} first (bench/README.md)")

    work = args.keep or tempfile.mkdtemp(prefix="tablef1-")
    os.makedirs(work, exist_ok=True)
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
    rng = random.Random(2013)
    docs = [d for d in documents(rng) if not args.only or args.only in d[0]]
    for name, ext, text, _ in docs:
        with open(os.path.join(work, f"{name}.{ext}"), "w", encoding="utf-8") as f:
            f.write(text)
    sources = [os.path.join(work, f"{name}.{ext}") for name, ext, _, _ in docs]
    subprocess.run(["soffice", f"-env:UserInstallation=file://{work}/lo-profile", "--headless", "--convert-to", "pdf",
                    "--outdir", work] + sources, check=True, capture_output=True, env=env)

    print(f"{'document':28} {'pages':>5} {'ours F1':>8} {'(P / R)':>13} {'naive F1':>9} {'(P / R)':>13}")
    ours_scores, naive_scores = [], []
    for name, _, _, truth in docs:
        pdf = os.path.join(work, f"{name}.pdf")
        layout = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True).stdout
        reference = naive(layout)
        found = ours(pdf, work)
        fo, po, ro = score(truth, found, reference)
        fn, pn, rn = score(truth, reference, reference)
        ours_scores.append(fo)
        naive_scores.append(fn)
        print(f"{name:28} {len(reference):5} {fo:8.3f} ({po:.3f} / {ro:.3f}) {fn:9.3f} ({pn:.3f} / {rn:.3f})")
        if args.show and args.show in name:
            for label, pages in (("ours", found), ("naive", reference)):
                for k, page in enumerate(pages):
                    print(f"--- {label}, page {k + 1}")
                    for row in page:
                        print(" | ".join(row))
    if ours_scores:
        print(f"{'mean':28} {'':5} {sum(ours_scores) / len(ours_scores):8.3f} {'':13} "
              f"{sum(naive_scores) / len(naive_scores):9.3f}")
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
