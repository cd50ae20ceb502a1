"""The include rules of docs/architecture.md and where an include really lands.

scripts/check-layers and scripts/check-device read their rows from the page itself, so the
page and the checks cannot drift apart, and judge each include by the file the compiler
would open for it: either form (<...> or "..."), with or without `..`."""
import os
import pathlib
import re

root = pathlib.Path(__file__).resolve().parent.parent

_include = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"\n]+)[>"]', re.MULTILINE)
_folder_name = re.compile(r"`([a-z_/]+/)`")


def table_rows(heading):
    """The rows (folder, may-include cell) of the table under `heading`, in page order."""
    page = (root / "docs" / "architecture.md").read_text()
    if heading not in page:
        raise SystemExit(f"docs/architecture.md has no section {heading!r}")
    section = page.split(heading, 1)[1].split("\n## ", 1)[0]
    rows = []
    for row in section.splitlines():
        cells = [cell.strip() for cell in row.strip().strip("|").split("|")]
        if len(cells) == 3 and cells[0].startswith("`"):
            rows.append((cells[0].strip("`").rstrip("/"), cells[2]))
    return rows


def folders_named(cell):
    """The folders a may-include cell names in backticks, without their slash."""
    return [name.rstrip("/") for name in _folder_name.findall(cell)]


def includes(source):
    """Every include of `source` that names a file: (line number, form, name). A computed
    include (#include MACRO) names none and is left to the compiler."""
    text = source.read_text()
    for match in _include.finditer(text):
        yield text.count("\n", 0, match.start()) + 1, match.group(1), match.group(2).strip()


def resolve(source, form, name, search):
    """The file the compiler opens for the include: a quoted name is looked for beside the
    source first, then, as an angled one, in each folder of `search` in order. None when it
    is none of them (a system header, or a file the build makes)."""
    folders = ([source.parent] if form == '"' else []) + list(search)
    for folder in folders:
        candidate = folder / name
        if candidate.is_file():
            return pathlib.Path(os.path.normpath(candidate))
    return None


def shown(path):
    """A path as the checks print it: from the top of the tree."""
    try:
        return str(path.relative_to(root))
    except ValueError:
        return str(path)


def owner(path, folders):
    """The longest of `folders` (paths from the top of the tree) that holds `path`."""
    relative = shown(path)
    holders = [folder for folder in folders if relative.startswith(folder + "/")]
    return max(holders, key=len) if holders else None
