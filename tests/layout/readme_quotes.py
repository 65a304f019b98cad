"""Every Chinese text the README quotes is one the program can show.

    readme_quotes.py REPO

A quote is a backticked span of README.md with a Chinese character in it. The program's texts are
the string literals of its sources (app, devicelink, mapping, mirror, render, ui; not the tests).
Many quotes are composed at run time (a slot number, a serial, a port between fixed pieces), so a
quote counts as shown when each of its Chinese runs lies inside one literal, or is whole runs of
literals joined, as the program joins them. A run is a stretch of
Chinese characters and full-width punctuation, with the single blanks and middle dots that join
them in the program's own captions ("创 建 映 射", "滚轮滑动 · 开"). What the README quotes from
elsewhere stands in EXCEPTIONS with the reason; an exception the README no longer quotes fails too,
so the table cannot outlive its reasons. Exits 1 and names each quote that is neither.
"""
import os
import re
import sys

SOURCE_ROOMS = ["app", "devicelink", "mapping", "mirror", "render", "ui"]
SOURCE_SUFFIXES = (".cpp", ".h")

# Quotes that are not the program's own texts, each with why the README quotes it (none today:
# the README quotes the phone's and Windows' own words in double quotes, not as code).
EXCEPTIONS = {}

CJK = "\u3000-\u303f\u3400-\u4dbf\u4e00-\u9fff\uff00-\uffef"
RUN = re.compile("[%s]+(?:(?: · | ·|· | )?[%s]+)*" % (CJK, CJK))
HAS_CJK = re.compile("[%s]" % CJK)
# A C++ string literal with an optional encoding prefix; escapes are kept as written.
LITERAL = re.compile(r'(?:u8|u|U|L)?"((?:[^"\\\n]|\\.)*)"')
UNICODE_ESCAPE = re.compile(r"\\u([0-9A-Fa-f]{4})")
# README code spans; a table cell writes a bar inside one as \|.
SPAN = re.compile(r"`([^`\n]+)`")


def readme_quotes(readme_text):
    """The Chinese quotes of the README, in order, each once."""
    seen = []
    for span in SPAN.findall(readme_text):
        text = span.replace("\\|", "|")
        if HAS_CJK.search(text) and text not in seen:
            seen.append(text)
    return seen


def program_literals(repo):
    literals = []
    for room in SOURCE_ROOMS:
        for folder, _, files in os.walk(os.path.join(repo, room)):
            for name in files:
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                with open(os.path.join(folder, name), encoding="utf-8") as f:
                    for literal in LITERAL.findall(f.read()):
                        literals.append(UNICODE_ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), literal))
    return [literal for literal in literals if HAS_CJK.search(literal)]


def composed(run, literal_runs):
    """Whether the run is whole runs of literals joined, as the program joins its pieces (a title
    after "连接失败：", a line number between "；第" and "行")."""
    ends = [True] + [False] * len(run)  # ends[i]: run[:i] is such a chain
    for i in range(1, len(run) + 1):
        ends[i] = any(ends[j] and run[j:i] in literal_runs for j in range(i))
    return ends[len(run)]


def missing_runs(quote, literals, literal_runs):
    """The Chinese runs of the quote that no literal holds, whole or in the pieces the program joins."""
    return [run for run in RUN.findall(quote)
            if not any(run in literal for literal in literals) and not composed(run, literal_runs)]


def main():
    repo = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    with open(os.path.join(repo, "README.md"), encoding="utf-8") as f:
        quotes = readme_quotes(f.read())
    literals = program_literals(repo)
    literal_runs = {run for literal in literals for run in RUN.findall(literal)}
    if not quotes or not literals:
        print("readme_quotes: no quotes (%d) or no program texts (%d) found" % (len(quotes), len(literals)))
        return 1
    failures = []
    for quote in quotes:
        missing = missing_runs(quote, literals, literal_runs)
        if missing and quote not in EXCEPTIONS:
            failures.append("README quotes `%s`, but the program has no text with %s" %
                            (quote, ", ".join("\"%s\"" % run for run in missing)))
        elif not missing and quote in EXCEPTIONS:
            failures.append("`%s` is a program text now: drop it from the exceptions" % quote)
    failures += stale_exceptions(EXCEPTIONS, quotes, "no longer quoted by the README")
    return report("readme_quotes: %d Chinese quotes" % len(quotes), failures)


def stale_exceptions(exceptions, present, what):
    """A failure for each exception no longer among what is present."""
    return ["the exception `%s` is %s: drop it" % (item, what) for item in exceptions if item not in present]


def report(summary, failures):
    """Prints the failures and the summary; the exit code."""
    for failure in failures:
        print(failure)
    print("%s, %d failures" % (summary, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
