#!/usr/bin/env python3
"""Words kept: the share of the words of a reference text (pdftotext's) that a text holds.

    bench/pdfwords.py REFERENCE.txt OURS.txt [--missing N]

Words are runs of letters and digits, punctuation at their edges dropped and case folded;
each ideograph, kana or other CJK character counts as a word of its own, since neither text
marks word breaks there. A word broken at a line end with a hyphen in the reference counts
whole ("configura-" + "tion" is "configuration"), as the reconstruction joins it. Counted
as multisets: a word the reference holds three times must be there three times.
Prints "kept K of N (R)" and, with --missing, the first N missing words.
"""
import collections
import re
import sys
import unicodedata


def is_cjk(ch):
    o = ord(ch)
    return (0x3000 <= o <= 0x30FF or 0x3400 <= o <= 0x4DBF or 0x4E00 <= o <= 0x9FFF or 0xF900 <= o <= 0xFAFF
            or 0xFF00 <= o <= 0xFFEF or 0xAC00 <= o <= 0xD7AF or 0x20000 <= o <= 0x2FFFF)


def words(text):
    text = unicodedata.normalize("NFKC", text)
    # Hyphens at line ends join the two halves.
    text = re.sub(r"(\w)-\n\s*(\w)", r"\1\2", text)
    out = []
    for token in text.split():
        word = ""
        for ch in token:
            if is_cjk(ch):
                if word:
                    out.append(word)
                    word = ""
                if ch.isalnum():
                    out.append(ch)
            elif ch.isalnum():
                word += ch.casefold()
            else:
                if word:
                    out.append(word)
                    word = ""
        if word:
            out.append(word)
    return out


def kept(reference, ours):
    ref = collections.Counter(words(reference))
    got = collections.Counter(words(ours))
    total = sum(ref.values())
    found = sum(min(n, got[w]) for w, n in ref.items())
    missing = [w for w, n in ref.items() if got[w] < n]
    return found, total, missing


def main():
    args = sys.argv[1:]
    show = 0
    if "--missing" in args:
        i = args.index("--missing")
        show = int(args[i + 1])
        del args[i:i + 2]
    if len(args) != 2:
        sys.exit(__doc__)
    with open(args[0], encoding="utf-8", errors="replace") as f:
        reference = f.read()
    with open(args[1], encoding="utf-8", errors="replace") as f:
        ours = f.read()
    found, total, missing = kept(reference, ours)
    ratio = found / total if total else 1.0
    print(f"kept {found} of {total} ({ratio:.3f})")
    if show:
        print("missing:", " ".join(missing[:show]))


if __name__ == "__main__":
    main()
