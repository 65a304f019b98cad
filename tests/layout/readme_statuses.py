"""Every status line of the picture's stream and of the touch link is one that README.md's
"When things go wrong" explains.

    readme_statuses.py REPO

The status texts are the constants the screen receiver and the input daemon client write to the
status line. A text counts as explained when a code span of that section is the text, or begins
with it and goes on after a blank (a text ending in a blank is the first part of a line the program
completes: an address, adb's words). Texts a player never meets stand in EXCEPTIONS with the
reason; an exception the section explains after all fails too. Exits 1 and names each text that is
neither.
"""
import os
import re
import sys

from readme_quotes import report, stale_exceptions

SECTION = "## When things go wrong"
# (source, pattern of the status constants in it): the text is the pattern's last group.
STATUS_SOURCES = [
    ("mirror/screen_receiver.h", re.compile(r'constexpr char16_t kStatus\w*\[\] = u"([^"]*)"')),
    ("mapping/daemonlink/input_daemon_client.h",
     re.compile(r'constexpr std::u16string_view k\w+ = u"(tessil[^"]*)"')),
]

EXCEPTIONS = {
    "socket host parse failed": "adb mode connects to the fixed loopback address, which always parses",
    "tessil未连接": "the link's text before its first try; the status line takes the link's text only after a try",
    "tessil：WSAStartup失败": "networking that fails ends the program at start-up with its own box first",
    "tessil：连接参数无效 ": "the link's port, socket name and phone path are the program's own fixed, valid ones",
}

SPAN = re.compile(r"`([^`\n]+)`")


def section(text, title):
    start = text.index(title + "\n") + len(title) + 1
    end = re.search(r"^#{1,2} ", text[start:], re.M)
    return text[start:start + end.start()] if end else text[start:]


def status_texts(repo):
    texts = []
    for source, pattern in STATUS_SOURCES:
        with open(os.path.join(repo, source), encoding="utf-8") as f:
            texts += pattern.findall(f.read())
    return texts


def explained(text, quotes):
    head = text if text.endswith(" ") else text + " "
    return any(quote == text.rstrip() or quote.startswith(head) for quote in quotes)


def main():
    repo = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    with open(os.path.join(repo, "README.md"), encoding="utf-8") as f:
        quotes = [span.replace("\\|", "|") for span in SPAN.findall(section(f.read(), SECTION))]
    texts = status_texts(repo)
    if len(texts) < 20 or not quotes:
        print("readme_statuses: too few status texts (%d) or quotes (%d) found" % (len(texts), len(quotes)))
        return 1
    failures = []
    for text in texts:
        if explained(text, quotes):
            if text in EXCEPTIONS:
                failures.append("`%s` is explained in the README now: drop it from the exceptions" % text)
        elif text not in EXCEPTIONS:
            failures.append("the program can show `%s`, which \"%s\" does not explain" % (text, SECTION[3:]))
    failures += stale_exceptions(EXCEPTIONS, texts, "no program status now")
    return report("readme_statuses: %d status texts" % len(texts), failures)


if __name__ == "__main__":
    sys.exit(main())
