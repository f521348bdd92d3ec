"""The man pages as a user reads them: rendered by man (man-db and groff)
or mandoc on a UTF-8 terminal, and the commands of their EXAMPLES."""

import itertools
import os
import re
import subprocess

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PAGES = os.path.join(SOURCE, "docs", "man")


def rendered(renderer, page):
    """The man page as the renderer shows it on a UTF-8 terminal, one
    paragraph a line, bold and underline taken off (as copied from the
    screen)."""
    commands = {
        "man": ["man", "-l", page],
        "mandoc": ["mandoc", "-T", "utf8", "-O", "width=1000", page],
    }
    run = subprocess.run(commands[renderer], capture_output=True, text=True, check=True,
                         env=dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="1000", MANPAGER="cat",
                                  PAGER="cat"), timeout=60)
    return re.sub(".\b", "", run.stdout)


def man_page_examples(text):
    """The EXAMPLES of a rendered page: each command (a line at the
    section's indent, followed by lines indented further) with what the page
    says of it."""
    lines = text.splitlines()
    start = lines.index("EXAMPLES") + 1 if "EXAMPLES" in lines else len(lines)
    section = list(itertools.takewhile(lambda line: not line or line.startswith(" "),
                                       lines[start:])) + [""]
    examples = []
    for line, after in zip(section, section[1:]):
        if re.match(r" {7}\S", line) and re.match(r" {8,}\S", after):
            examples.append([line.strip(), ""])
        elif re.match(r" {8,}\S", line) and examples:
            examples[-1][1] += line.strip() + " "
    return examples


def pages():
    """The man pages' sources."""
    return sorted(os.path.join(PAGES, name) for name in os.listdir(PAGES) if name.endswith(".1"))
