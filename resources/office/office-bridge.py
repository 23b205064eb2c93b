# Vorel's link to the office suite. Vorel starts this once per session with the path
# of a private folder (mode 0700) that it made; this starts the suite there without a
# display, with a profile of its own in that folder, listening on a pipe of its own (whose
# name Vorel gives), and then
# answers one request per line on its standard input (JSON), one answer per line on its
# standard output. It ends, with the suite, when its input closes (Vorel quit or let it
# go) or after a long idle time, and removes the private folder.
import difflib
import json
import os
import pwd
import re
import select
import shutil
import signal
import subprocess
import sys
import time
import zipfile
from xml.sax.saxutils import escape

sys.path.append('/usr/lib/python3/dist-packages')
sys.path.append('/usr/lib/libreoffice/program')

import uno  # noqa: E402
from com.sun.star.beans import PropertyValue  # noqa: E402

SOFFICE = '/usr/bin/soffice'
IDLE_SECONDS = 600
START_SECONDS = 90

# Linked pictures stay out (a server would learn that a file was opened, a local file's
# bytes would be copied in), and no macro of a document ever runs.
PROFILE_SETTINGS = b'''<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="BlockUntrustedRefererLinks" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="MacroSecurityLevel" oor:op="fuse"><value>3</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="DisableMacrosExecution" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="UseLocking" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Save/Document"><prop oor:name="CreateBackup" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Save/Document"><prop oor:name="AutoSave" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Recovery/AutoSave"><prop oor:name="Enabled" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Recovery/RecoveryInfo"><prop oor:name="Enabled" oor:op="fuse"><value>false</value></prop></item>
</oor:items>
'''

# Who saves: the suite writes it as the document's "last modified by". In a profile of
# its own that name is empty, so it is the account's full name (the first field of its
# GECOS entry, "&" standing for the login name capitalised), else the login name.
USER_NAME_SETTING = '''<item oor:path="/org.openoffice.UserProfile/Data"><prop oor:name="givenname" oor:op="fuse"><value>%s</value></prop></item>
'''


def user_name():
    try:
        entry = pwd.getpwuid(os.getuid())
    except KeyError:
        return os.environ.get('USER', '')
    login = entry.pw_name
    full = entry.pw_gecos.split(',', 1)[0].replace('&', login[:1].upper() + login[1:]).strip()
    return full or login


def profile_settings(name):
    # Control characters have no place in the suite's XML: they end the name.
    name = re.split(r'[\x00-\x08\x0b\x0c\x0e-\x1f]', name, maxsplit=1)[0]
    items = USER_NAME_SETTING % escape(name) if name else ''
    return PROFILE_SETTINGS.replace(b'</oor:items>', items.encode('utf-8') + b'</oor:items>')


def props(**values):
    result = []
    for name, value in values.items():
        p = PropertyValue()
        p.Name = name
        p.Value = value
        result.append(p)
    return tuple(result)


class Office:
    def __init__(self, folder, pipe):
        self.folder = folder
        self.pipe = pipe
        self.process = None
        self.desktop = None
        self.context = None

    def start(self):
        profile = os.path.join(self.folder, 'profile')
        user = os.path.join(profile, 'user')
        os.makedirs(user, mode=0o700, exist_ok=True)
        with open(os.path.join(user, 'registrymodifications.xcu'), 'wb') as out:
            out.write(profile_settings(user_name()))
        temp = os.path.join(self.folder, 'tmp')
        os.makedirs(temp, mode=0o700, exist_ok=True)
        env = dict(os.environ)
        # The suite's own temporary files stay in the private folder. Its pipes go in the
        # private folder of pipes Vorel names (OSL_SOCKET_PATH), else where the suite
        # always puts them; under a name nobody can guess, and only this user may connect
        # to them (the umask).
        env['TMPDIR'] = temp
        env.pop('DISPLAY', None)
        env.pop('WAYLAND_DISPLAY', None)
        env['SAL_USE_VCLPLUGIN'] = 'svp'
        self.process = subprocess.Popen(
            [SOFFICE, '-env:UserInstallation=' + uno.systemPathToFileUrl(profile),
             '--headless', '--invisible', '--nologo', '--nodefault', '--norestore',
             '--nolockcheck', '--accept=pipe,name=%s;urp;StarOffice.ComponentContext' % self.pipe],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=env, cwd=self.folder)
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext(
            'com.sun.star.bridge.UnoUrlResolver', local)
        deadline = time.monotonic() + START_SECONDS
        # The pipe answers before the suite has made its desktop: until then the desktop
        # asked for is None, which a slow start (a busy machine) shows.
        while True:
            if self.process.poll() is not None:
                raise RuntimeError('The office suite stopped while starting.')
            try:
                context = resolver.resolve(
                    'uno:pipe,name=%s;urp;StarOffice.ComponentContext' % self.pipe)
                self.desktop = context.ServiceManager.createInstanceWithContext(
                    'com.sun.star.frame.Desktop', context)
                if self.desktop is not None:
                    self.context = context
                    break
            except Exception:
                pass
            if time.monotonic() > deadline:
                raise RuntimeError('The office suite did not start.')
            time.sleep(0.1)

    def ensure(self):
        if self.desktop is None or self.process is None or self.process.poll() is not None:
            self.stop()
            self.start()

    def stop(self):
        if self.desktop is not None:
            try:
                self.desktop.terminate()
            except Exception:
                pass
            self.desktop = None
            self.context = None
        if self.process is not None:
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            self.process = None

    def load(self, path):
        """The document at `path`, read as it is. A text document holding comments is
        read without a view: laid out in a view, the suite gives each comment a window
        of its own, which the suite without a display (libreoffice-writer-nogui) cannot
        make, and it stops. Every other document is read in a hidden view, so that what
        only a layout gives (a frame's grown height, page numbers) is written as it was; a
        package that holds no comment goes there at once."""
        url = uno.systemPathToFileUrl(path)
        settings = dict(ReadOnly=False, MacroExecutionMode=0, UpdateDocMode=0, Silent=True)
        model = self.load_model(url, settings) if may_hold_comments(path) else None
        if model is not None:
            if has_comments(model):
                return model
            close(model)
        document = self.desktop.loadComponentFromURL(
            url, '_blank', 0, props(Hidden=True, **settings))
        if document is None:
            raise RuntimeError('The office suite could not read the document.')
        return document

    def load_model(self, url, settings):
        """The text document at `url` read without a view; None when it is no text
        document the suite's type detection knows."""
        manager = self.context.ServiceManager
        detection = manager.createInstanceWithContext(
            'com.sun.star.document.TypeDetection', self.context)
        found = detection.queryTypeByDescriptor(props(URL=url), True)
        type_name = found[0] if isinstance(found, tuple) else found
        if not type_name:
            return None
        kind = {p.Name: p.Value for p in detection.getByName(type_name)}
        filter_name = kind.get('PreferredFilter', '')
        if not filter_name:
            return None
        filters = manager.createInstanceWithContext(
            'com.sun.star.document.FilterFactory', self.context)
        if not filters.hasByName(filter_name):
            return None
        described = {p.Name: p.Value for p in filters.getByName(filter_name)}
        if described.get('DocumentService') != 'com.sun.star.text.TextDocument':
            return None
        model = manager.createInstanceWithContext('com.sun.star.text.TextDocument',
                                                  self.context)
        try:
            model.load(props(URL=url, FilterName=filter_name, **settings))
        except Exception:
            close(model)
            raise
        return model


def may_hold_comments(path):
    """False when the file is a Word or OpenDocument package that holds no comment; True
    for every other file, which is read to find out."""
    try:
        with zipfile.ZipFile(path) as archive:
            names = archive.namelist()
            if 'word/document.xml' in names:
                return any(n.lower().startswith('word/') and 'comments' in n.lower()
                           for n in names)
            if 'content.xml' not in names:
                return True
            with archive.open('content.xml') as content:
                tail = b''
                while True:
                    chunk = content.read(1 << 20)
                    if not chunk:
                        return False
                    if b'annotation' in tail + chunk:
                        return True
                    tail = chunk[-16:]
    except Exception:
        return True


def has_comments(document):
    fields = document.getTextFields().createEnumeration()
    while fields.hasMoreElements():
        if fields.nextElement().supportsService('com.sun.star.text.textfield.Annotation'):
            return True
    return False


def close(document):
    try:
        document.close(True)
    except Exception:
        try:
            document.dispose()
        except Exception:
            pass


WORD_FILTER = 'MS Word 2007 XML'


def store(document, path, filter_name):
    document.storeToURL(uno.systemPathToFileUrl(path),
                        props(FilterName=filter_name, Overwrite=True))
    if filter_name == WORD_FILTER:
        drop_unused_numbering(path)


# ---- Word numbering ----------------------------------------------------------------

NUMBERING_PART = 'word/numbering.xml'
NUM = re.compile(r'<w:num w:numId="(\d+)"[^>]*?(?:/>|>.*?</w:num>)', re.S)
ABSTRACT_NUM = re.compile(
    r'<w:abstractNum w:abstractNumId="(\d+)"[^>]*?(?:/>|>.*?</w:abstractNum>)', re.S)
NUM_ID_USE = re.compile(r'<w:numId w:val="(\d+)"')
ABSTRACT_NUM_USE = re.compile(r'<w:abstractNumId w:val="(\d+)"')


def drop_unused_numbering(path):
    """The suite writes its outline numbering into every Word file it saves, as a list
    definition of its own that no paragraph or style names when the document's headings
    are numbered by a list the file brought (as every Word file read back has): each
    save would add one. The written file keeps only the definitions something uses."""
    with zipfile.ZipFile(path) as archive:
        entries = archive.infolist()
        if NUMBERING_PART not in archive.namelist():
            return
        parts = {entry.filename: archive.read(entry) for entry in entries}
    numbering = parts[NUMBERING_PART].decode('utf-8')
    used = set()
    for name, data in parts.items():
        if name.startswith('word/') and name.endswith('.xml') and name != NUMBERING_PART:
            used.update(NUM_ID_USE.findall(data.decode('utf-8', 'replace')))
    kept = NUM.sub(lambda m: m.group(0) if m.group(1) in used else '', numbering)
    used_abstract = set()
    for num in NUM.finditer(kept):
        used_abstract.update(ABSTRACT_NUM_USE.findall(num.group(0)))
    kept = ABSTRACT_NUM.sub(lambda m: m.group(0) if m.group(1) in used_abstract else '', kept)
    if kept == numbering:
        return
    parts[NUMBERING_PART] = kept.encode('utf-8')
    with zipfile.ZipFile(path + '.part', 'w') as archive:
        for entry in entries:
            archive.writestr(entry, parts[entry.filename], compress_type=entry.compress_type)
    os.replace(path + '.part', path)


# ---- paragraphs ------------------------------------------------------------------

def paragraphs_of(text, out):
    """The paragraphs of a text in reading order, table cells row by row."""
    enum = text.createEnumeration()
    while enum.hasMoreElements():
        element = enum.nextElement()
        if element.supportsService('com.sun.star.text.Paragraph'):
            out.append(element)
        elif element.supportsService('com.sun.star.text.TextTable'):
            for name in table_cell_names(element):
                paragraphs_of(element.getCellByName(name), out)
    return out


def cell_key(name):
    letters = ''.join(c for c in name if c.isalpha())
    digits = ''.join(c for c in name if c.isdigit())
    column = 0
    for c in letters:
        column = column * 52 + (ord(c) - (ord('A') if c.isupper() else ord('a') - 26)) + 1
    return (int(digits or 0), column)


def table_cell_names(table):
    # Only plain cell names ("B3") are top-level cells; nested splits ("A1.1.1") are
    # read as part of their cell's text.
    names = [n for n in table.getCellNames() if '.' not in n]
    return sorted(names, key=cell_key)


def plain(text):
    # Line breaks inside a paragraph read as U+2028 in Vorel; pictures and fields as
    # U+FFFC or nothing.
    for mark in ('\ufffc', '\u200b', '\u00ad'):
        text = text.replace(mark, '')
    return text.replace('\u2028', '\n').replace('\r', '\n').strip()


def lcs_pairs(a, b):
    """Index pairs of a longest common subsequence of equal strings."""
    n, m = len(a), len(b)
    # Common head and tail first: most edits touch a few paragraphs.
    head = 0
    while head < n and head < m and a[head] == b[head]:
        head += 1
    tail = 0
    while tail < n - head and tail < m - head and a[n - 1 - tail] == b[m - 1 - tail]:
        tail += 1
    pairs = [(i, i) for i in range(head)]
    mid_a = a[head:n - tail]
    mid_b = b[head:m - tail]
    if mid_a and mid_b and len(mid_a) * len(mid_b) <= 4_000_000:
        rows = len(mid_a) + 1
        cols = len(mid_b) + 1
        table = [[0] * cols for _ in range(rows)]
        for i in range(len(mid_a) - 1, -1, -1):
            row = table[i]
            below = table[i + 1]
            for j in range(len(mid_b) - 1, -1, -1):
                row[j] = below[j + 1] + 1 if mid_a[i] == mid_b[j] else max(below[j], row[j + 1])
        i = j = 0
        while i < len(mid_a) and j < len(mid_b):
            if mid_a[i] == mid_b[j]:
                pairs.append((head + i, head + j))
                i += 1
                j += 1
            elif table[i + 1][j] >= table[i][j + 1]:
                i += 1
            else:
                j += 1
    pairs += [(n - tail + k, m - tail + k) for k in range(tail)]
    return pairs


WEIGHT_BOLD = 150.0
WEIGHT_NORMAL = 100.0


def apply_format(cursor, fmt):
    if 'bold' in fmt:
        cursor.setPropertyValue('CharWeight', WEIGHT_BOLD if fmt['bold'] else WEIGHT_NORMAL)
    if 'italic' in fmt:
        italic = uno.Enum('com.sun.star.awt.FontSlant', 'ITALIC' if fmt['italic'] else 'NONE')
        cursor.setPropertyValue('CharPosture', italic)
    if 'underline' in fmt:
        cursor.setPropertyValue('CharUnderline', 1 if fmt['underline'] else 0)
    if 'strike' in fmt:
        cursor.setPropertyValue('CharStrikeout', 1 if fmt['strike'] else 0)
    if 'family' in fmt:
        cursor.setPropertyValue('CharFontName', fmt['family'])
    if 'size' in fmt:
        cursor.setPropertyValue('CharHeight', float(fmt['size']))
    if 'color' in fmt:
        cursor.setPropertyValue('CharColor', int(fmt['color']))


def is_plain_run(paragraph):
    """Whether the paragraph's string and its cursor positions agree one to one."""
    portions = paragraph.createEnumeration()
    while portions.hasMoreElements():
        kind = portions.nextElement().TextPortionType
        if kind not in ('Text', 'Bookmark', 'SoftPageBreak', 'Redline', 'ReferenceMark',
                        'DocumentIndexMark', 'InContentMetadata'):
            return False
    return True


def units(text):
    """The text as UTF-16 code units, the suite's own character positions."""
    data = text.encode('utf-16-le', 'surrogatepass')
    return [data[k:k + 2] for k in range(0, len(data), 2)]


def from_units(parts):
    return b''.join(parts).decode('utf-16-le', 'surrogatepass')


def is_surrogate_pair_start(unit):
    return 0xD8 <= unit[1] <= 0xDB


# Portions whose text is the paragraph's own, one cursor position a UTF-16 unit (or
# none, as a bookmark's); every other portion (a field, a footnote's anchor, a comment, a
# picture as a character) is one position, whatever it reads as.
TEXT_PORTIONS = ('Text', 'Bookmark', 'SoftPageBreak', 'Redline', 'ReferenceMark',
                 'DocumentIndexMark', 'InContentMetadata')


def same_unit(a, b):
    line = ('\n'.encode('utf-16-le'), '\u2028'.encode('utf-16-le'), '\r'.encode('utf-16-le'))
    return a == b or (a in line and b in line)


def aligned_segments(paragraph, shown):
    """How the paragraph's portions lie in `shown`, the paragraph as Vorel reads it (UTF-16
    units): [(start, end, cursor, is_text)] in order, a text segment one position a unit,
    any other one position however many units it reads as in `shown` (a field's text, a
    picture's U+FFFC, nothing for a footnote's anchor or a comment). None when the two do
    not agree."""
    segments = []
    at = 0
    cursor = 0
    portions = paragraph.createEnumeration()
    while portions.hasMoreElements():
        portion = portions.nextElement()
        kind = portion.TextPortionType
        read = units(portion.getString())
        if kind in TEXT_PORTIONS:
            if len(read) > len(shown) - at or not all(
                    same_unit(read[k], shown[at + k]) for k in range(len(read))):
                return None
            if read:
                segments.append((at, at + len(read), cursor, True))
            at += len(read)
            cursor += len(read)
            continue
        width = 0
        if read and len(read) <= len(shown) - at and all(
                same_unit(read[k], shown[at + k]) for k in range(len(read))):
            width = len(read)
        elif at < len(shown) and shown[at] == '\ufffc'.encode('utf-16-le'):
            width = 1
        segments.append((at, at + width, cursor, False))
        at += width
        cursor += 1
    return segments if at == len(shown) else None


def cursor_at(segments, position):
    """The cursor position of `position` in the shown text: before a portion that is no
    text and starts there (a footnote's anchor right after a word stays after the word's
    new text too)."""
    total = 0
    for start, end, cursor, is_text in segments:
        if is_text and start <= position < end:
            return cursor + position - start
        if not is_text and start <= position < end or not is_text and position == start:
            return cursor
        total = cursor + (end - start if is_text else 1)
    return total


# Past this many UTF-16 units a paragraph's change is found as one span, its common head
# and tail aside, rather than span by span.
MAXIMUM_MATCHED_UNITS = 20000


def changed_spans(old, new):
    """The spans of `old` that `new` changes, in order: (start, end, new start, new end)."""
    if len(old) + len(new) > MAXIMUM_MATCHED_UNITS:
        prefix = 0
        while prefix < len(old) and prefix < len(new) and old[prefix] == new[prefix]:
            prefix += 1
        suffix = 0
        while (suffix < len(old) - prefix and suffix < len(new) - prefix
               and old[len(old) - 1 - suffix] == new[len(new) - 1 - suffix]):
            suffix += 1
        if prefix == len(old) - suffix and prefix == len(new) - suffix:
            return []
        return [(prefix, len(old) - suffix, prefix, len(new) - suffix)]
    matcher = difflib.SequenceMatcher(None, old, new, autojunk=False)
    return [(i1, i2, j1, j2) for tag, i1, i2, j1, j2 in matcher.get_opcodes() if tag != 'equal']


def replace_kept(paragraph, edit, shown):
    """Changes a paragraph holding fields, footnotes, comments or pictures to edit['text']
    span by span, each span being what differs from `shown` (what Vorel read), so that
    what lies outside them is kept; a footnote's anchor or a comment inside a span, which
    Vorel does not show, is kept too. False when the paragraph and `shown` do not agree."""
    old = units(shown)
    segments = aligned_segments(paragraph, old)
    if segments is None:
        return False
    new = units(edit['text'])
    spans = []
    for start, end, new_start, new_end in changed_spans(old, new):
        # A field or picture cut by the span goes whole: the user changed its text. The
        # text taken in with it is the same on both sides.
        for s, e, _, is_text in segments:
            if not is_text and s < start < e:
                new_start -= start - s
                start = s
            if not is_text and s < end < e:
                new_end += e - end
                end = e
        if spans and start <= spans[-1][1]:
            previous = spans.pop()
            start, new_start = previous[0], previous[2]
        spans.append((start, end, new_start, new_end))
    text = paragraph.getText()
    picture = '\ufffc'.encode('utf-16-le')
    # From the last span back, so that the positions before each stay where they are.
    for start, end, new_start, new_end in reversed(spans):
        # A picture is no text: typed as a character it is left out.
        replacement = [u for u in new[new_start:new_end] if u != picture]
        first = cursor_at(segments, start)
        last = cursor_at(segments, end)
        # The hidden ones inside the span (shown as nothing) stay: the text around each
        # is replaced, the new text going before the first.
        hidden = [c for s, e, c, is_text in segments
                  if not is_text and s == e and start < s < end]
        pieces = []
        at = first
        for c in hidden:
            pieces.append((at, c))
            at = c + 1
        pieces.append((at, last))
        for index in range(len(pieces) - 1, -1, -1):
            piece_start, piece_end = pieces[index]
            if piece_start == piece_end and (index > 0 or not replacement):
                continue
            cursor = text.createTextCursorByRange(paragraph.getStart())
            cursor.goRight(piece_start, False)
            cursor.goRight(piece_end - piece_start, True)
            cursor.setString(from_units(replacement) if index == 0 else '')
    return True


def unmatched(text):
    return ('The paragraph "%s" holds fields, notes, comments or pictures that could not be '
            'told apart from its text, so it was not changed.' % text[:80])


def format_spans(paragraph, edit):
    """The edit's spans, positions in its text, set on the paragraph's characters."""
    text = paragraph.getText()
    segments = None
    if not is_plain_run(paragraph) and edit.get('spans'):
        segments = aligned_segments(paragraph, units(edit['text']))
        if segments is None:
            raise RuntimeError(unmatched(edit['text']))
    for span in edit.get('spans', []):
        first, last = span['start'], span['end']
        if segments is not None:
            first = cursor_at(segments, first)
            last = cursor_at(segments, last)
        c = text.createTextCursorByRange(paragraph.getStart())
        c.goRight(first, False)
        c.goRight(last - first, True)
        apply_format(c, span['format'])


# The editor's alignments, and its list styles as the suite's own list styles.
ADJUSTMENTS = {'left': 'LEFT', 'right': 'RIGHT', 'center': 'CENTER', 'justify': 'BLOCK'}
LIST_STYLES = {'bullet': 'List 1', 'decimal': 'Numbering 123', 'lower-alpha': 'Numbering abc',
               'upper-alpha': 'Numbering ABC', 'lower-roman': 'Numbering ivx',
               'upper-roman': 'Numbering IVX'}


def apply_paragraph(paragraph, edit):
    """The alignment and list the edit gives the paragraph, where it gives them."""
    if 'align' in edit and edit['align'] in ADJUSTMENTS:
        paragraph.setPropertyValue(
            'ParaAdjust', uno.Enum('com.sun.star.style.ParagraphAdjust',
                                   ADJUSTMENTS[edit['align']]))
    if 'list' in edit:
        wanted = edit['list']
        if wanted is None:
            paragraph.setPropertyValue('NumberingStyleName', '')
        elif wanted.get('style') in LIST_STYLES:
            paragraph.setPropertyValue('NumberingStyleName', LIST_STYLES[wanted['style']])
            level = wanted.get('level', 0)
            if isinstance(level, int) and 0 <= level < 10:
                paragraph.setPropertyValue('NumberingLevel', level)


def replace_in(paragraph, edit, shown=None):
    """Changes the text of one paragraph to edit['text']: only what differs is replaced,
    so that the rest keeps its formatting, fields and anchored objects. `shown` is the
    paragraph as Vorel read it."""
    text = paragraph.getText()
    old = units(paragraph.getString())
    new = units(edit['text'])
    cursor = text.createTextCursorByRange(paragraph.getStart())
    if not is_plain_run(paragraph):
        # Rewritten whole, the paragraph would lose its fields, notes, comments and
        # pictures: where what was shown can't be laid over it, nothing is saved.
        if shown is None or not replace_kept(paragraph, edit, shown):
            raise RuntimeError(unmatched(shown if shown is not None else edit['text']))
        format_spans(paragraph, edit)
        apply_paragraph(paragraph, edit)
        return
    prefix = 0
    while prefix < len(old) and prefix < len(new) and old[prefix] == new[prefix]:
        prefix += 1
    if prefix > 0 and is_surrogate_pair_start(old[prefix - 1]):
        prefix -= 1
    suffix = 0
    while (suffix < len(old) - prefix and suffix < len(new) - prefix
           and old[len(old) - 1 - suffix] == new[len(new) - 1 - suffix]):
        suffix += 1
    if suffix > 0 and not is_surrogate_pair_start(old[len(old) - suffix]) \
            and len(old) - suffix - 1 >= prefix \
            and is_surrogate_pair_start(old[len(old) - suffix - 1]):
        suffix -= 1
    if prefix < len(old) - suffix or prefix < len(new) - suffix:
        cursor.goRight(prefix, False)
        cursor.goRight(len(old) - suffix - prefix, True)
        cursor.setString(from_units(new[prefix:len(new) - suffix]))
    for span in edit.get('spans', []):
        c = text.createTextCursorByRange(paragraph.getStart())
        c.goRight(span['start'], False)
        c.goRight(span['end'] - span['start'], True)
        apply_format(c, span['format'])
    apply_paragraph(paragraph, edit)


def insert_after(anchor, edit, before=False):
    """A new paragraph after (or before) `anchor` in the same text, in its style; the new
    paragraph. Found through the cursor: splitting a paragraph may leave `anchor`
    naming either half."""
    text = anchor.getText()
    cursor = text.createTextCursorByRange(anchor.getStart() if before else anchor.getEnd())
    PARAGRAPH_BREAK = 0
    if before:
        text.insertControlCharacter(cursor, PARAGRAPH_BREAK, False)
        cursor.gotoPreviousParagraph(False)
    else:
        text.insertControlCharacter(cursor, PARAGRAPH_BREAK, False)
    cursor.gotoStartOfParagraph(False)
    cursor.gotoEndOfParagraph(True)
    cursor.setString(edit['text'])
    cursor.gotoStartOfParagraph(False)
    paragraph = cursor.createEnumeration().nextElement()
    for span in edit.get('spans', []):
        c = text.createTextCursorByRange(paragraph.getStart())
        c.goRight(span['start'], False)
        c.goRight(span['end'] - span['start'], True)
        apply_format(c, span['format'])
    apply_paragraph(paragraph, edit)
    return paragraph


def remove(paragraph):
    try:
        paragraph.dispose()
    except Exception:
        cursor = paragraph.getText().createTextCursorByRange(paragraph.getStart())
        cursor.gotoEndOfParagraph(True)
        cursor.setString('')


def apply_edits(document, request):
    """request['original']: the paragraph texts Vorel read; request['ops']: in document
    order, each {'op': 'change'|'delete', 'index': i, ...} or {'op': 'insert', 'after': i
    (-1: before the first), ...} with i an index into 'original'."""
    found = paragraphs_of(document.getText(), [])
    ours = [plain(p.getString()) for p in found]
    theirs = [plain(t) for t in request['original']]
    mapping = {}
    pairs = lcs_pairs(theirs, ours)
    previous = (-1, -1)
    for i, j in pairs + [(len(theirs), len(ours))]:
        # Between two matches, as many paragraphs on each side: the same paragraphs,
        # read a little differently (a field's text, a tab).
        if i - previous[0] == j - previous[1]:
            for k in range(1, i - previous[0]):
                mapping[previous[0] + k] = found[previous[1] + k]
        if i < len(theirs):
            mapping[i] = found[j]
        previous = (i, j)
    # Paragraphs read by Vorel that have no counterpart (an empty line the conversion
    # added beside a table) take their edits to the nearest one before them.
    last_anchor = {}
    anchor = None
    for i in range(len(theirs)):
        if i in mapping:
            anchor = mapping[i]
        last_anchor[i] = anchor
    inserted_after = {}
    for op in request['ops']:
        kind = op['op']
        if kind == 'change':
            target = mapping.get(op['index'])
            if target is None:
                # An empty line the conversion added (beside a table) gets what was
                # typed into it as a new paragraph; text found nowhere in the document
                # (in a frame, say) is not guessed at.
                if theirs[op['index']]:
                    raise RuntimeError('The changed paragraph "%s" could not be found in the '
                                       'document.' % request['original'][op['index']][:80])
                kind = 'insert'
                op = dict(op, after=op['index'])
            else:
                replace_in(target, op, request['original'][op['index']])
                continue
        if kind == 'delete':
            target = mapping.get(op['index'])
            if target is not None:
                remove(target)
            continue
        if kind == 'insert':
            after = op['after']
            key = after
            if key in inserted_after:
                inserted_after[key] = insert_after(inserted_after[key], op)
                continue
            base = last_anchor.get(after) if after >= 0 else None
            if base is None:
                first = found[0] if found else None
                if first is None:
                    raise RuntimeError('The document has no paragraph to add to.')
                inserted_after[key] = insert_before_first(first, op)
            else:
                inserted_after[key] = insert_after(base, op)


def insert_before_first(first, op):
    return insert_after(first, op, before=True)


# ---- requests ----------------------------------------------------------------------

def handle(office, request):
    office.ensure()
    document = office.load(request['in'])
    try:
        if request['op'] == 'convert':
            store(document, request['out'], request['filter'])
        elif request['op'] == 'apply':
            with open(request['edits'], 'r', encoding='utf-8') as f:
                edits = json.load(f)
            apply_edits(document, edits)
            store(document, request['out'], request['filter'])
        else:
            raise RuntimeError('Unknown request.')
    finally:
        close(document)


def main():
    folder = sys.argv[1]
    os.umask(0o077)
    office = Office(folder, sys.argv[2])
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    stdin = sys.stdin.buffer
    try:
        buffer = b''
        while True:
            ready, _, _ = select.select([stdin], [], [], IDLE_SECONDS)
            if not ready:
                break
            chunk = os.read(stdin.fileno(), 65536)
            if not chunk:
                break
            buffer += chunk
            while b'\n' in buffer:
                line, buffer = buffer.split(b'\n', 1)
                try:
                    request = json.loads(line)
                    handle(office, request)
                    answer = {'ok': True}
                except Exception as error:  # every failure is an answer, never a crash
                    answer = {'ok': False, 'error': str(error)}
                    if office.process is not None and office.process.poll() is not None:
                        office.stop()
                os.write(sys.stdout.fileno(), (json.dumps(answer) + '\n').encode())
    finally:
        office.stop()
        shutil.rmtree(folder, ignore_errors=True)
        # The folder of the suite's pipes, which Vorel made for this script alone.
        pipes = os.environ.get('OSL_SOCKET_PATH', '')
        if os.path.basename(pipes).startswith('vorel-pipes-'):
            shutil.rmtree(pipes, ignore_errors=True)


if __name__ == '__main__':
    main()
